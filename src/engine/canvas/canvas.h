#pragma once

#include "engine/canvas/element.h"
#include "engine/canvas/graphic.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine::canvas {

/// A run of triangles of one texture under one clip rectangle.
struct DrawBatch {
    const Bitmap* texture = nullptr; // null: plain white
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    std::optional<Rect> clip; // in canvas units of the root's space
    Vec2 softness{};
};

/// Everything a canvas draws this frame, in the space of its root (units, origin at the root's
/// pivot, y up), in drawing order.
struct DrawList {
    std::vector<UIVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<DrawBatch> batches;
};

/// The root of a UI tree and how it meets the screen. A screen overlay is scaled from the
/// 1080 × 1920 reference matched on the width: one unit is screen width / 1080 pixels. A world-space
/// canvas has a size in units and is placed in the 3D scene by its node; a target canvas is drawn by
/// a camera into a render target.
class Canvas {
public:
    enum class Mode { ScreenOverlay, WorldSpace, Target };
    static constexpr float ReferenceWidth = 1080;
    static constexpr float ReferenceHeight = 1920;

    explicit Canvas(Mode mode = Mode::ScreenOverlay, std::string name = "Canvas");
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Element& Root() { return *_root; }
    Mode GetMode() const { return _mode; }
    /// Higher orders are drawn later and take taps first.
    int sortingOrder = 0;
    /// World-space and target canvases draw this many units beyond the root's rectangle on each side
    /// (x: left and right, y: top and bottom), for content that overhangs it.
    Vec2 bleed{};

    /// Screen overlays: the screen (or window) size in pixels.
    void SetScreenSize(int width, int height);
    Vec2 ScreenSize() const { return _screen; }
    /// Pixels per unit: screen width / 1080 for an overlay, as set for the others.
    float ScaleFactor() const { return _scale; }
    /// World-space and target canvases: the root's size in units and the raster density of text.
    void SetSize(Vec2 units, float pixelsPerUnit);

    /// Maps a screen pixel (origin lower-left) into the root's space; absent when the point does not
    /// meet the canvas. World-space canvases answer through `screenToRoot`, set by their owner.
    std::optional<Vec2> ScreenToRoot(Vec2 pixel) const;
    Vec2 RootToScreen(Vec2 point) const;
    std::function<std::optional<Vec2>(Vec2 pixel)> screenToRoot;
    /// Whether the canvas is in the picture at all; a world-space canvas is not while its node is
    /// inactive. Unset: always.
    std::function<bool()> inScene;
    bool InScene() const { return !inScene || inScene(); }

    /// Runs the layout passes over the tree.
    void UpdateLayout();
    /// Calls every component's per-frame update, parents first.
    void Update(float deltaSeconds);
    /// The triangles of every visible graphic, in drawing order.
    DrawList BuildDrawList();

    /// The live canvases, in the order taps see them (overlays first, higher sorting order first).
    static std::vector<Canvas*> ByTapOrder();

private:
    Mode _mode;
    std::shared_ptr<Element> _root;
    Vec2 _screen{ReferenceWidth, ReferenceHeight};
    float _scale = 1;
};

} // namespace engine::canvas
