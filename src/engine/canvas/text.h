#pragma once

#include "engine/canvas/graphic.h"
#include "engine/canvas/text_layout.h"

#include <memory>
#include <string>

namespace engine::canvas {

/// A text graphic. Its preferred width is the unwrapped width, its preferred height that of the
/// text wrapped at the element's current width.
class Text final : public Graphic {
public:
    Text() { raycastTarget = false; }

    std::string text;
    TextSettings settings;

    bool IsLayoutElement() const override { return true; }
    void CalculateLayoutInput(int axis) override;
    float MinSize(int /*axis*/) const override { return 0; }
    float PreferredSize(int axis) const override { return axis == 0 ? _preferredWidth : _preferredHeight; }

    void Populate(std::vector<UIMesh>& meshes, const PopulateContext& context) override;

    /// The text set in the element's rectangle as it is now.
    const TextLayout& CurrentLayout();
    float PreferredWidth();
    float PreferredHeight();

private:
    float _preferredWidth = 0;
    float _preferredHeight = 0;
    // Measurements are kept until the text, its settings or (for the height) its width change,
    // since the layout asks for them every frame.
    struct Measured {
        std::string text;
        TextSettings settings;
        float width = -1;
        float value = 0;
        bool valid = false;
    };
    Measured _measuredWidth;
    Measured _measuredHeight;
    // The last layout and what it was built from.
    TextLayout _layout;
    std::string _layoutText;
    TextSettings _layoutSettings;
    Vec2 _layoutExtents{-1, -1};
};

} // namespace engine::canvas
