#pragma once

#include "engine/canvas/button.h"
#include "engine/canvas/font.h"
#include "engine/canvas/image.h"
#include "engine/canvas/layout.h"
#include "engine/canvas/slider.h"
#include "engine/canvas/text.h"
#include "engine/net/web_image.h"
#include "kavero/ui/theme.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavero {

namespace canvas = engine::canvas;

enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };

/// The lowest layer of the interface: the app's typefaces, the one rounded sprite every card, pill
/// and button is drawn with, the defaults of text, and a few anchoring rules.
class UIFactory {
public:
    static constexpr float BakedRadius = 80;
    static constexpr float DefaultRadius = 40;
    static constexpr Color TextColor{0.96f, 0.97f, 0.94f, 1};
    static constexpr Color ButtonBg{0.90f, 0.93f, 0.88f, 1};

    // The five faces, loaded on first use from "Fonts/"; a missing face falls back to
    // "Fonts/NotoSans-Regular", then to the platform's built-in font.
    static std::shared_ptr<canvas::Font> Font();
    static std::shared_ptr<canvas::Font> FontMedium();
    static std::shared_ptr<canvas::Font> FontSemiBold();
    static std::shared_ptr<canvas::Font> Display();
    static std::shared_ptr<canvas::Font> DisplayMedium();

    /// The filled rounded sprite, made once.
    static std::shared_ptr<canvas::Sprite> Rounded();
    /// The rounded outline (a 6-pixel ring), made once.
    static std::shared_ptr<canvas::Sprite> RoundedOutline();
    /// A new 200 × 200 white nine-slice sprite with corners of 80 pixels; `stroke` 0 for filled.
    static std::shared_ptr<canvas::Sprite> MakeRounded(int stroke);

    static canvas::Element* Rect(std::string name, canvas::Element* parent);
    /// Anchors to all four edges of the parent with these insets.
    static canvas::Element* Stretch(canvas::Element* rt, float left, float right, float top, float bottom);
    /// A full-width strip along the top (or bottom) edge, `offset` inward from it.
    static canvas::Element* Band(canvas::Element* rt, bool top, float height, float offset, float sideMargin);
    /// A new rectangle with a solid image; rounded ones have corners of 40 units. It takes taps.
    static canvas::Image* Image(canvas::Element* parent, std::string name, Color color, bool rounded);
    /// Gives an image corners of `radius` units (at least 1).
    static canvas::Image* Radius(canvas::Image* img, float radius);
    static canvas::Text* Text(canvas::Element* parent, std::string name, std::string text, float size,
                              canvas::Alignment anchor, FontStyle style);
    /// Switches a text to the display face (bold or medium), normal style.
    static canvas::Text* AsDisplay(canvas::Text* t, bool bold);
    static canvas::Button* Button(canvas::Element* parent, std::string name, std::string label,
                                  float fontSize, std::function<void()> onClick,
                                  std::optional<Color> bg = std::nullopt);
    /// A downloaded picture as a sprite (rows turned so that row 0 is the bottom one); null when the
    /// picture holds no pixels.
    static std::shared_ptr<canvas::Sprite> PhotoSprite(const engine::WebImage& photo);
    static canvas::Slider* Slider(canvas::Element* parent, std::string name, float min, float max,
                                  std::function<void(float)> onChange);

    static void ResetForTests();
};

/// Keeps its rectangle on the screen's safe area (outside notches and system bars), re-anchoring it
/// whenever the safe area changes.
class SafeArea final : public canvas::Component {
public:
    /// Replaces the screen's safe area (pixels, origin lower-left) for tests; unset, `engine::Screen`
    /// answers.
    static inline std::function<canvas::Rect(canvas::Vec2 screen)> screenSafeArea;

    void Update(float deltaSeconds) override;
    canvas::Rect Last() const { return _last; }

private:
    canvas::Rect _last{};
};

} // namespace kavero
