#pragma once

#include "engine/canvas/button.h"
#include "engine/canvas/image.h"
#include "engine/canvas/layout.h"
#include "engine/canvas/text.h"
#include "kavero/assessment/additives.h"
#include "kavero/assessment/product_score.h"
#include "kavero/products/product_data.h"
#include "kavero/ui/icon_factory.h"
#include "kavero/ui/ui_factory.h"

#include <functional>
#include <string>
#include <vector>

namespace kavero {

/// The building blocks every screen and dialog is assembled from: stacks and scroll areas, labels
/// in the app's type styles, icons, tappable surfaces, pills, glass chips, grouped lists with rows,
/// switches, segmented controls and score tiles. Sizes are canvas units; colours come from the
/// caller (theme roles or fixed status colours). The kit keeps no state.
class Kit {
public:
    using Element = canvas::Element;
    using Alignment = canvas::Alignment;

    static constexpr Color White{1, 1, 1, 1};
    static constexpr float GroupRadius = 48;
    static constexpr float ButtonRadius = 36;

    /// What the kit calls for a back arrow and after a live setting changed (the shell sets them).
    static inline std::function<void()> onBack;
    static inline std::function<void()> onLiveSettingChanged;

    // Layout
    static Element* Rect(Element* parent, std::string name);
    static Element* VBox(Element* parent, std::string name, float padH, float padV, float spacing);
    static Element* HBox(Element* parent, std::string name, float spacing, Alignment align);
    /// A row whose children share its width equally (gap `spacing`); callers add the children.
    static Element* EqualRow(Element* parent, std::string name, float spacing);
    static void Pad(Element* c, float left, float right, float top, float bottom);
    static canvas::SizeWishes& Size(Element* c, float w, float h, float flexW);
    static void FitWidth(Element* box, canvas::Text* t, float max, float pad);
    static Element* Screen0(Element* parent, std::string name, std::optional<Color> bg);
    /// The content column of a new scroll area over the parent minus `top` and `bottom` units.
    static Element* Scroll(Element* parent, float top, float bottom, float padH);
    /// A scroll area of a fixed height inside a stack (dialog lists); returns its content column.
    static Element* ScrollBox(Element* parent, std::string name, float height, float spacing);
    /// A scroll area as tall as its content up to `maxHeight`, inside a stack; returns its content column.
    static Element* ListBox(Element* parent, std::string name, float maxHeight, float spacing);
    static Element* SurfaceBox(Element* parent, std::string name, Color color, float padding, float vertical,
                               float spacing, float radius);
    static canvas::Image* Fill(Element* c, Color color, float radius);
    static Element* TopBar(Element* parent, const std::string& title, bool back);

    // Graphics
    static canvas::Image* Img(Element* parent, std::string name, Color color, float radius);
    static canvas::Image* Icon(Element* parent, kavero::Icon icon, Color color, float size);
    static canvas::Image* CenterIcon(Element* parent, kavero::Icon icon, Color color, float size);

    // Text
    static canvas::Text* Label(Element* parent, const std::string& text, float size, Color color,
                               FontStyle style = FontStyle::Normal, Alignment align = Alignment::UpperLeft);
    static canvas::Text* Medium(Element* parent, const std::string& text, float size, Color color,
                                Alignment align = Alignment::UpperLeft);
    static canvas::Text* Display(Element* parent, const std::string& text, float size, Color color,
                                 Alignment align, bool bold);
    static canvas::Text* Caption(Element* parent, const std::string& text, float top);

    // Tappable surfaces and buttons
    static canvas::Button* Tap(Element* parent, std::string name, Color bg, float radius,
                               std::function<void()> onClick);
    static canvas::Button* Clickable(Element* go, std::function<void()> onClick);
    static canvas::Button* Pill(Element* parent, const std::string& text, float fontSize,
                                std::function<void()> onClick, Color bg, Color fg, float height);
    static canvas::Button* IconButton(Element* parent, kavero::Icon icon, const std::string& text,
                                      std::function<void()> onClick, Color bg, Color fg, float height);
    static Element* GlassChip(Element* parent, std::optional<kavero::Icon> icon, const std::string& text,
                              std::function<void()> onClick, canvas::Text** label, float height);
    static canvas::Button* LinkButton(Element* parent, kavero::Icon icon, const std::string& text,
                                      std::function<void()> onClick);

    // Grouped lists
    static Element* Group(Element* parent, std::string name);
    static bool HasRows(const Element* group);
    static Element* GroupRow(Element* group, const std::string& title, const std::string& sub = {},
                             const std::string& value = {}, std::optional<Color> dot = std::nullopt,
                             bool chevron = false, std::optional<Color> titleColor = std::nullopt,
                             bool strongValue = false);
    static Element* SettingRow(Element* group, const std::string& title, const std::string& value,
                               std::function<void()> onClick, bool chevron);
    static Element* IconRow(Element* group, kavero::Icon icon, const std::string& title,
                            std::function<void()> onClick);
    static Element* LinkRow(Element* group, const std::string& title, const std::string& sub, std::string url);
    static Element* ToggleRow(Element* group, const std::string& title, bool on, std::function<void()> onClick);
    static Element* LiveToggle(Element* group, const std::string& title, std::function<bool()> get,
                               std::function<void(bool)> set, const std::string& sub);
    /// A switch (track and knob) drawn for `on`, appended to `row`.
    static Element* Switch(Element* row, bool on);
    static void PaintSwitch(Element* track, bool on);

    // Segmented control
    static std::vector<canvas::Button*> Segmented(Element* parent, const std::vector<std::string>& labels,
                                                  std::function<void(int)> onClick,
                                                  std::vector<canvas::Button*>* into = nullptr);
    static void Highlight(canvas::Button* b, bool on);

    // Scores
    static Color OnScore(kavero::Rating r);
    static Color OnRisk(kavero::Risk r);
    static Color Of(StatusColor c) { return {c.r, c.g, c.b, c.a}; }
    static canvas::Image* ScoreTile(Element* parent, int score, kavero::Rating rating, float size, float fontSize);
    static void SetScore(canvas::Image* tile, canvas::Text* label, const ProductScore& s);

    static std::string PortionKey(Portion p);

    /// The opener links go through (the platform's, unless a test replaces it).
    static inline std::function<bool(const std::string&)> openUrl;
    static bool OpenLink(const std::string& url);
};

} // namespace kavero
