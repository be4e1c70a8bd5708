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
    float PreferredWidth() const { return TextLayout::PreferredWidth(text, settings); }
    float PreferredHeight() const { return TextLayout::PreferredHeight(text, settings, Owner().Size().x); }

private:
    float _preferredWidth = 0;
    float _preferredHeight = 0;
    // The last layout and what it was built from.
    TextLayout _layout;
    std::string _layoutText;
    TextSettings _layoutSettings;
    Vec2 _layoutExtents{-1, -1};
};

} // namespace engine::canvas
