// Grouped lists, switches and the segmented control of the kit.
#include "kavero/ui/kit/kit.h"

#include <algorithm>
#include <memory>

namespace kavero {

using namespace engine::canvas;

Element* Kit::Group(Element* parent, std::string name)
{
    Element* group = VBox(parent, std::move(name), 40, 4, 0);
    Fill(group, Theme::Card(), GroupRadius);
    return group;
}

bool Kit::HasRows(const Element* group)
{
    return std::any_of(group->Children().begin(), group->Children().end(),
                       [](const auto& child) { return child->Name() != "Bg"; });
}

Element* Kit::GroupRow(Element* group, const std::string& title, const std::string& sub, const std::string& value,
                       std::optional<Color> dot, bool chevron, std::optional<Color> titleColor, bool strongValue)
{
    if (HasRows(group)) {
        Image* line = UIFactory::Image(group, "Line", Theme::Line(), false);
        line->raycastTarget = false;
        Size(&line->Owner(), -1, 2, -1);
    }
    Element* row = HBox(group, "Row", 26, Alignment::MiddleLeft);
    const float padV = sub.empty() ? 34 : 26;
    Pad(row, 0, 0, padV, padV);
    if (dot) {
        Icon(row, kavero::Icon::Circle, *dot, 28);
    }
    Element* texts = VBox(row, "Texts", 0, 0, 4);
    auto& wishes = texts->Add<SizeWishes>();
    wishes.flexibleWidth = 1;
    wishes.minWidth = 300;
    Label(texts, title, 36, titleColor.value_or(Theme::Ink()), FontStyle::Normal, Alignment::UpperLeft);
    if (!sub.empty()) {
        Label(texts, sub, 29, Theme::Muted(), FontStyle::Normal, Alignment::UpperLeft);
    }
    if (!value.empty()) {
        Text* v = strongValue ? Label(row, value, 35, Theme::Ink(), FontStyle::Bold, Alignment::MiddleRight)
                              : Label(row, value, 33, Theme::Muted(), FontStyle::Normal, Alignment::MiddleRight);
        v->settings.wrap = false;
        v->Owner().SetName("Value");
        FitWidth(&v->Owner(), v, 560, 4);
    }
    if (chevron) {
        Icon(row, kavero::Icon::Chevron, Theme::Muted(), 42);
    }
    return row;
}

Element* Kit::SettingRow(Element* group, const std::string& title, const std::string& value,
                         std::function<void()> onClick, bool chevron)
{
    Element* row = GroupRow(group, title, {}, value, std::nullopt, chevron);
    Clickable(row, std::move(onClick));
    return row;
}

Element* Kit::IconRow(Element* group, kavero::Icon icon, const std::string& title, std::function<void()> onClick)
{
    Element* row = GroupRow(group, title, {}, {}, std::nullopt, true);
    Icon(row, icon, Theme::Ink(), 44)->Owner().SetAsFirstSibling();
    Clickable(row, std::move(onClick));
    return row;
}

Element* Kit::LinkRow(Element* group, const std::string& title, const std::string& sub, std::string url)
{
    Element* row = GroupRow(group, title, sub, {}, std::nullopt, true);
    Clickable(row, [url = std::move(url)] { OpenLink(url); });
    return row;
}

Element* Kit::Switch(Element* row, bool on)
{
    Image* track = Img(row, "Toggle", Theme::Line(), 32);
    Size(&track->Owner(), 104, 62, -1);
    Image* knob = Img(&track->Owner(), "Knob", White, 25);
    knob->Owner().SetSizeDelta({48, 48});
    PaintSwitch(&track->Owner(), on);
    return &track->Owner();
}

void Kit::PaintSwitch(Element* track, bool on)
{
    track->Get<Image>()->color = on ? Theme::Ink() : Theme::Line();
    Element* knob = track->Find("Knob");
    knob->Get<Image>()->color = on ? Theme::OnAccent() : White;
    const float edge = on ? 1.0f : 0.0f;
    knob->SetAnchors({edge, 0.5f}, {edge, 0.5f});
    knob->SetPivot({edge, 0.5f});
    knob->SetAnchoredPosition({on ? -7.0f : 7.0f, 0});
}

Element* Kit::ToggleRow(Element* group, const std::string& title, bool on, std::function<void()> onClick)
{
    Element* row = GroupRow(group, title);
    Pad(row, 0, 0, 24, 24);
    Switch(row, on);
    Clickable(row, std::move(onClick));
    return row;
}

Element* Kit::LiveToggle(Element* group, const std::string& title, std::function<bool()> get,
                         std::function<void(bool)> set, const std::string& sub)
{
    Element* row = GroupRow(group, title, sub);
    Pad(row, 0, 0, 22, 22);
    Element* track = Switch(row, get());
    std::weak_ptr<Element> weakTrack = track->Weak();
    Clickable(row, [get, set, weakTrack] {
        set(!get());
        if (auto t = weakTrack.lock()) {
            PaintSwitch(t.get(), get());
        }
        if (onLiveSettingChanged) {
            onLiveSettingChanged();
        }
    });
    return row;
}

std::vector<Button*> Kit::Segmented(Element* parent, const std::vector<std::string>& labels,
                                    std::function<void(int)> onClick, std::vector<Button*>* into)
{
    Element* row = EqualRow(parent, "Segmented", 6);
    Pad(row, 7, 7, 7, 7);
    Fill(row, Theme::Panel(), 44);
    std::vector<Button*> made;
    for (int i = 0; i < int(labels.size()); ++i) {
        Button* segment = Tap(row, "Segment", {0, 0, 0, 0}, 38, [onClick, i] {
            if (onClick) {
                onClick(i);
            }
        });
        Text* label = Medium(&segment->Owner(), labels[i], 30, Theme::Muted(), Alignment::MiddleCenter);
        UIFactory::Stretch(&label->Owner(), 8, 8, 0, 0);
        Size(&segment->Owner(), 0, 92, 1);
        made.push_back(segment);
        if (into) {
            into->push_back(segment);
        }
    }
    return into ? *into : made;
}

void Kit::Highlight(Button* b, bool on)
{
    if (auto* bg = dynamic_cast<Image*>(b->targetGraphic)) {
        bg->color = on ? (Theme::IsDark() ? Color{0.2275f, 0.2667f, 0.4f, 1} : Theme::Card()) : Color{0, 0, 0, 0};
    }
    Text* label = b->Owner().Find("Text") ? b->Owner().Find("Text")->Get<Text>() : nullptr;
    if (!label) {
        return;
    }
    label->settings.font = on ? UIFactory::FontSemiBold() : UIFactory::FontMedium();
    Color c = on ? Theme::Ink() : Theme::Muted();
    c.a = b->interactable ? 1.0f : 0.4f;
    label->color = c;
}

} // namespace kavero
