/*
 * Holds a UI tree's link to the screen and flattens the tree into triangles for a renderer. A
 * canvas converts between screen pixels and root units by its scale, and registers itself in a
 * shared list from which taps and overlay drawing take their order. Drawing walks the tree depth
 * first, passing fade, clip and softness down by value, and joins neighbouring meshes with equal
 * state into one batch. The layout has to be up to date before the draw list is built, since
 * positions are read as they stand.
 */
#include "engine/canvas/canvas.h"

#include "engine/canvas/fade_group.h"
#include "engine/canvas/layout.h"

#include <algorithm>

namespace engine::canvas {

namespace {

std::vector<Canvas*>& LiveCanvases()
{
    static std::vector<Canvas*> canvases;
    return canvases;
}

// Takes all four corners, because a turned element's extremes can lie at any of them. The result
// is the upright box around the element: a 100 × 100 square turned by 45° gives about 141 × 141.
Rect BoundsInRoot(const Element& element)
{
    const Rect local = element.LocalRect();
    const Affine2 toRoot = element.LocalToRoot();
    Vec2 min{1e30f, 1e30f}, max{-1e30f, -1e30f};
    for (const Vec2 corner : {local.Min(), local.Max(), Vec2{local.x, local.y + local.height},
                              Vec2{local.x + local.width, local.y}}) {
        const Vec2 p = toRoot.Apply(corner);
        min = {std::min(min.x, p.x), std::min(min.y, p.y)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y)};
    }
    return {min.x, min.y, max.x - min.x, max.y - min.y};
}

std::optional<Rect> Intersect(const std::optional<Rect>& a, const Rect& b)
{
    if (!a) {
        return b;
    }
    const float x0 = std::max(a->x, b.x), y0 = std::max(a->y, b.y);
    const float x1 = std::min(a->x + a->width, b.x + b.width),
                y1 = std::min(a->y + a->height, b.y + b.height);
    // Rectangles that do not meet give size zero instead of a negative one: spans 0…100 and
    // 150…200 give x0 = 150 and x1 = 100, so width 0, and `Visit` then skips the graphics.
    return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

struct Collector {
    DrawList& list;
    PopulateContext context;

    void Visit(Element& element, const Affine2& toRoot, float alpha, std::optional<Rect> clip, Vec2 softness)
    {
        if (!element.ActiveSelf()) {
            return;
        }
        // A pass of its own before the graphics are emitted, so that a fade group or mask counts
        // wherever it stands among the components.
        for (const auto& component : element.Components()) {
            if (const auto* group = dynamic_cast<const FadeGroup*>(component.get());
                group && group->Enabled()) {
                alpha *= group->alpha;
            }
            if (const auto* mask = dynamic_cast<const RectMask*>(component.get()); mask && mask->Enabled()) {
                clip = Intersect(clip, BoundsInRoot(element));
                softness = {std::max(softness.x, mask->softness.x), std::max(softness.y, mask->softness.y)};
            }
        }
        if (alpha > 0 && !(clip && (clip->width <= 0 || clip->height <= 0))) {
            for (const auto& component : element.Components()) {
                if (auto* graphic = dynamic_cast<Graphic*>(component.get()); graphic && graphic->Enabled()) {
                    Emit(*graphic, toRoot, alpha, clip, softness);
                }
            }
        }
        const auto children = element.Children();
        for (const auto& child : children) {
            Visit(*child, toRoot * child->LocalToParent(), alpha, clip, softness);
        }
    }

    void Emit(Graphic& graphic, const Affine2& toRoot, float alpha, const std::optional<Rect>& clip,
              Vec2 softness)
    {
        std::vector<UIMesh> meshes;
        graphic.Populate(meshes, context);
        for (UIMesh& mesh : meshes) {
            // Wholly transparent (an invisible tap area, a faded-out panel) it would change no pixel,
            // yet cost its whole area in blending.
            const bool invisible = std::all_of(mesh.vertices.begin(), mesh.vertices.end(),
                                               [&](const UIVertex& v) { return v.color.a * alpha <= 0; });
            if (mesh.indices.empty() || invisible) {
                continue;
            }
            const auto base = static_cast<std::uint32_t>(list.vertices.size());
            for (UIVertex v : mesh.vertices) {
                v.position = toRoot.Apply(v.position);
                v.color.a *= alpha;
                list.vertices.push_back(v);
            }
            const auto first = static_cast<std::uint32_t>(list.indices.size());
            for (std::uint32_t index : mesh.indices) {
                list.indices.push_back(base + index);
            }
            DrawBatch* last = list.batches.empty() ? nullptr : &list.batches.back();
            // Joins only with the last batch, which keeps the drawing order: textures A, B, A make
            // three batches. The new indices directly follow that batch's run, so raising its
            // count is enough.
            if (last && last->texture == mesh.texture && last->clip == clip && last->softness == softness) {
                last->indexCount += static_cast<std::uint32_t>(mesh.indices.size());
            } else {
                list.batches.push_back(
                    {mesh.texture, first, static_cast<std::uint32_t>(mesh.indices.size()), clip, softness});
            }
        }
    }
};

void UpdateTree(Element& element, float deltaSeconds)
{
    if (!element.ActiveSelf()) {
        return;
    }
    // Keeps the element alive should one of its components drop it from the tree.
    auto keep = element.shared_from_this();
    // Goes by index and asks for the size each time, so that an update may add components.
    for (std::size_t i = 0; i < element.Components().size(); ++i) {
        Component& component = *element.Components()[i];
        if (component.Enabled()) {
            component.Update(deltaSeconds);
        }
    }
    const auto children = element.Children();
    for (const auto& child : children) {
        UpdateTree(*child, deltaSeconds);
    }
}

} // namespace

Canvas::Canvas(Mode mode, std::string name) : _mode(mode), _root(Element::Create(std::move(name)))
{
    _root->_canvas = this;
    SetScreenSize(int(ReferenceWidth), int(ReferenceHeight));
    LiveCanvases().push_back(this);
}

Canvas::~Canvas()
{
    // The root is shared and may outlive the canvas, so its pointer back must not dangle.
    _root->_canvas = nullptr;
    std::erase(LiveCanvases(), this);
}

void Canvas::SetScreenSize(int width, int height)
{
    _screen = {float(std::max(width, 1)), float(std::max(height, 1))};
    if (_mode == Mode::ScreenOverlay) {
        // The width alone sets the scale. A 540 × 1200 screen gives 0.5 and a root of 1080 × 2400
        // units.
        _scale = _screen.x / ReferenceWidth;
        _root->SetSizeDelta(_screen / _scale);
    }
}

void Canvas::SetSize(Vec2 units, float pixelsPerUnit)
{
    _root->SetSizeDelta(units);
    _scale = pixelsPerUnit > 0 ? pixelsPerUnit : 1;
    if (_mode != Mode::ScreenOverlay) {
        _screen = units * _scale;
    }
}

std::optional<Vec2> Canvas::ScreenToRoot(Vec2 pixel) const
{
    if (_mode == Mode::WorldSpace) {
        return screenToRoot ? screenToRoot(pixel) : std::nullopt;
    }
    // The root fills the screen (or target) with its pivot at the centre.
    const Vec2 size = _root->Size();
    // Undoes the scale, then moves the origin from the lower-left corner to the pivot. With scale
    // 0.5, a root 1080 wide and pivot 0.5, pixel 270 becomes 540 − 540 = 0, the centre.
    return Vec2{pixel.x / _scale - size.x * _root->Pivot().x, pixel.y / _scale - size.y * _root->Pivot().y};
}

Vec2 Canvas::RootToScreen(Vec2 point) const
{
    const Vec2 size = _root->Size();
    return Vec2{(point.x + size.x * _root->Pivot().x) * _scale,
                (point.y + size.y * _root->Pivot().y) * _scale};
}

void Canvas::UpdateLayout()
{
    Layout::Rebuild(*_root);
}

void Canvas::Update(float deltaSeconds)
{
    UpdateTree(*_root, deltaSeconds);
}

DrawList Canvas::BuildDrawList()
{
    DrawList list;
    Collector collector{list, PopulateContext{_scale}};
    collector.Visit(*_root, {}, 1, std::nullopt, {});
    return list;
}

std::vector<Canvas*> Canvas::ByTapOrder()
{
    // Sorts a copy; the stable sort leaves canvases of equal rank in order of creation.
    std::vector<Canvas*> canvases = LiveCanvases();
    std::stable_sort(canvases.begin(), canvases.end(), [](const Canvas* a, const Canvas* b) {
        const bool aOverlay = a->_mode == Mode::ScreenOverlay, bOverlay = b->_mode == Mode::ScreenOverlay;
        if (aOverlay != bOverlay) {
            return aOverlay;
        }
        return a->sortingOrder > b->sortingOrder;
    });
    return canvases;
}

} // namespace engine::canvas
