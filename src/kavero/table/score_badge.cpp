#include "kavero/table/score_badge.h"

#include "engine/canvas/canvas_renderer.h"
#include "engine/core/clock.h"
#include "engine/core/text.h"
#include "engine/render/camera.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/alternatives.h"
#include "kavero/assessment/profile.h"
#include "kavero/ui/icon_factory.h"
#include "kavero/ui/theme.h"
#include "kavero/ui/ui_factory.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace kavero {

namespace canvas = engine::canvas;
using engine::Color;
using engine::Vec2;
using engine::Vec3;

namespace {

// Texture pixels per canvas unit of the badge.
constexpr float PixelsPerUnit = 2;

Color ToColor(StatusColor c)
{
    return {c.r, c.g, c.b, c.a};
}

Color WithAlpha(Color c, float alpha)
{
    c.a = alpha;
    return c;
}

// Lengths and cuts in UTF-16 units, as the phone's text type counts them.
std::size_t Units(std::string_view text)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

std::string CutUnits(std::string_view text, std::size_t max)
{
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        const std::size_t add = byte >= 0xF0 ? 2 : 1;
        if (units + add > max) {
            break;
        }
        units += add;
        i += length;
    }
    return std::string(text.substr(0, std::min(i, text.size())));
}

std::string TrimEnd(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text;
}

// Pivot and anchors at the parent's top-left corner, placed at (x, y) with size (w, h).
canvas::Element* Place(canvas::Element* rt, float x, float y, float w, float h)
{
    rt->SetPivot({0, 1});
    rt->SetAnchors({0, 1}, {0, 1});
    rt->SetAnchoredPosition({x, y});
    rt->SetSizeDelta({w, h});
    return rt;
}

// A badge text: empty, wrapping horizontally, running past its height.
canvas::Text* Txt(canvas::Element* parent, float size, FontStyle style, Color colour, canvas::Alignment alignment)
{
    canvas::Text* t = UIFactory::Text(parent, "Text", "", size, alignment, style);
    t->color = colour;
    t->settings.wrap = true;
    t->settings.horizontalOverflow = false;
    t->settings.verticalOverflow = true;
    return t;
}

void NoWrap(canvas::Text* t)
{
    t->settings.wrap = false;
    t->settings.horizontalOverflow = true;
}

canvas::Image* IconImage(canvas::Element* parent, std::string name, kavero::Icon icon, Color colour)
{
    canvas::Image* image = UIFactory::Image(parent, std::move(name), colour, false);
    image->sprite = IconFactory::Get(icon, 96);
    image->raycastTarget = false;
    return image;
}

void TopCentre(canvas::Element* rt)
{
    rt->SetPivot({0.5f, 1});
    rt->SetAnchors({0.5f, 1}, {0.5f, 1});
}

Color NutriColour(char letter)
{
    switch (letter) {
    case 'A': return {0.01f, 0.51f, 0.25f, 1};
    case 'B': return {0.52f, 0.73f, 0.18f, 1};
    case 'C': return {0.9f, 0.72f, 0.02f, 1};
    case 'D': return {0.93f, 0.51f, 0, 1};
    case 'E': return {0.9f, 0.24f, 0.07f, 1};
    default: return {0.6f, 0.62f, 0.64f, 1};
    }
}

std::string_view RiskKeyName(Risk risk)
{
    switch (risk) {
    case Risk::None: return "none";
    case Risk::Limited: return "limited";
    case Risk::Moderate: return "moderate";
    case Risk::High: return "high";
    case Risk::Unknown: return "unknown";
    }
    return "unknown";
}

} // namespace

ScoreBadge* ScoreBadge::Create(engine::Node& target, Vec2 targetSize)
{
    engine::Node& node = target.CreateChild("ScoreBadge");
    auto& world = node.AddComponent<canvas::WorldCanvas>(Vec2{W, 330}, PixelsPerUnit, 1.0f);
    world.GetCanvas().sortingOrder = 5;
    // The rank tag stands above the card and the pointer hangs below it.
    world.GetCanvas().bleed = {0, 64};
    node.SetLocalScale(Vec3::Zero());
    auto& badge = node.AddComponent<ScoreBadge>();
    badge._root = &world.GetCanvas().Root();
    badge._root->SetSizeDelta({W, 330});
    badge.Build(targetSize);
    return &badge;
}

void ScoreBadge::Build(Vec2 targetSize)
{
    _targetSize = targetSize;
    _metersPerPixel = std::clamp(1.1f * targetSize.x, 0.075f, 0.17f) / W;
    canvas::Element* root = _root;

    canvas::Image* pointer = UIFactory::Image(root, "Pointer", WithAlpha(Theme::Card(), 0.97f), false);
    _pointer = &pointer->Owner();
    TopCentre(_pointer);
    _pointer->SetSizeDelta({34, 34});
    _pointer->SetAnchoredPosition({0, -300});
    _pointer->SetRotation(45);

    _alarm = UIFactory::Radius(UIFactory::Image(root, "ProfileAlarm", ToColor(ProductScore::ColorFor(Rating::Bad)), true), 52);
    TopCentre(&_alarm->Owner());
    _alarm->Owner().SetSizeDelta({636, 316});
    _alarm->Owner().SetAnchoredPosition({0, 8});
    _alarm->Owner().SetActive(false);

    canvas::Image* card = UIFactory::Radius(UIFactory::Image(root, "Card", WithAlpha(Theme::Card(), 0.97f), true), 44);
    _card = &card->Owner();
    TopCentre(_card);
    _card->SetSizeDelta({W, 300});

    _circle = UIFactory::Radius(UIFactory::Image(_card, "Circle", Color::White(), true), 40);
    Place(&_circle->Owner(), 24, -24, 132, 132);
    _score = UIFactory::AsDisplay(Txt(&_circle->Owner(), 52, FontStyle::Bold, Color::White(), canvas::Alignment::MiddleCenter), true);
    UIFactory::Stretch(&_score->Owner(), 0, 0, 0, 18);
    _of = Txt(&_circle->Owner(), 18, FontStyle::Normal, WithAlpha(Color::White(), 0.85f), canvas::Alignment::LowerCenter);
    _of->text = "/100";
    UIFactory::Stretch(&_of->Owner(), 0, 0, 0, 14);

    _verdict = Txt(_card, 38, FontStyle::Bold, Theme::Ink(), canvas::Alignment::UpperLeft);
    Place(&_verdict->Owner(), 176, -30, 420, 50);
    _name = Txt(_card, 25, FontStyle::Normal, Theme::Muted(), canvas::Alignment::UpperLeft);
    NoWrap(_name);
    _name->settings.verticalOverflow = false;
    Place(&_name->Owner(), 176, -86, 420, 36);

    for (int i = 0; i < 3; ++i) {
        canvas::Image* chip = UIFactory::Radius(UIFactory::Image(_card, "Chip" + std::to_string(i), Theme::Panel(), true), 29);
        Place(&chip->Owner(), 24 + 194 * static_cast<float>(i), -168, 184, 58);
        canvas::Image* dot = IconImage(&chip->Owner(), "Dot", Icon::Circle, Color::White());
        dot->Owner().SetPivot({0, 0.5f});
        dot->Owner().SetAnchors({0, 0.5f}, {0, 0.5f});
        dot->Owner().SetAnchoredPosition({10, 0});
        dot->Owner().SetSizeDelta({18, 18});
        canvas::Text* text = Txt(&chip->Owner(), 22, FontStyle::Normal, Theme::Ink(), canvas::Alignment::MiddleLeft);
        NoWrap(text);
        UIFactory::Stretch(&text->Owner(), 34, 4, 0, 0);
        _chipDot[static_cast<std::size_t>(i)] = dot;
        _chipText[static_cast<std::size_t>(i)] = text;
    }

    _additiveDot = IconImage(_card, "AdditiveDot", Icon::Circle, Color::White());
    Place(&_additiveDot->Owner(), 30, -253, 20, 20);
    _additives = Txt(_card, 23, FontStyle::Normal, Theme::Ink(), canvas::Alignment::MiddleLeft);
    Place(&_additives->Owner(), 62, -238, 450, 50);

    _nutriBg = UIFactory::Radius(UIFactory::Image(_card, "Nutri", {0.5f, 0.5f, 0.5f, 1}, true), 14);
    _nutriBg->Owner().SetPivot({1, 1});
    _nutriBg->Owner().SetAnchors({1, 1}, {1, 1});
    _nutriBg->Owner().SetAnchoredPosition({-24, -236});
    _nutriBg->Owner().SetSizeDelta({64, 54});
    _nutri = UIFactory::AsDisplay(Txt(&_nutriBg->Owner(), 32, FontStyle::Bold, Color::White(), canvas::Alignment::MiddleCenter), true);
    UIFactory::Stretch(&_nutri->Owner(), 0, 0, 0, 0);

    const Color excellent = ToColor(ProductScore::ColorFor(Rating::Excellent));
    _betterDot = IconImage(_card, "BetterDot", Icon::Sparkle, excellent);
    Place(&_betterDot->Owner(), 26, -306, 28, 28);
    _better = Txt(_card, 23, FontStyle::Bold, Theme::Deep(excellent), canvas::Alignment::MiddleLeft);
    NoWrap(_better);
    Place(&_better->Owner(), 62, -296, 530, 48);

    _rankTag = Place(UIFactory::Rect("Rank", _card), 20, 58, 220, 52);
    _rankBg = UIFactory::Radius(UIFactory::Image(_rankTag, "Bg", Color::White(), true), 26);
    UIFactory::Stretch(&_rankBg->Owner(), 0, 0, 0, 0);
    _rankIcon = IconImage(_rankTag, "Icon", Icon::Sparkle, Color::White());
    _rankIcon->Owner().SetPivot({0, 0.5f});
    _rankIcon->Owner().SetAnchors({0, 0.5f}, {0, 0.5f});
    _rankIcon->Owner().SetAnchoredPosition({16, 0});
    _rankIcon->Owner().SetSizeDelta({30, 30});
    _rankText = Txt(_rankTag, 24, FontStyle::Bold, Color::White(), canvas::Alignment::MiddleLeft);
    NoWrap(_rankText);
    UIFactory::Stretch(&_rankText->Owner(), 54, 16, 0, 0);
    _rankTag->SetActive(false);

    _group = &root->Add<canvas::FadeGroup>();
    _cardHeightMeters = _metersPerPixel * 334;
}

void ScoreBadge::Chip(int i, const char* key, float value, int level)
{
    canvas::Text* text = _chipText[static_cast<std::size_t>(i)];
    canvas::Image* dot = _chipDot[static_cast<std::size_t>(i)];
    if (value < 0) {
        text->text = Loc::T(key) + " ?";
        dot->color = ToColor(ProductScore::ColorFor(Risk::Unknown));
    } else {
        text->text = Loc::T(key) + " " + Loc::Amount(value, value < 100 ? 1 : 0, "g");
        dot->color = ToColor(ProductScore::LevelColor(level));
    }
}

void ScoreBadge::Show(const ProductData& p, const ProductScore& s)
{
    _circle->color = ToColor(ProductScore::ColorFor(s.Rating));
    Color scoreColour = Color::White();
    if (s.Rating == Rating::Poor) {
        scoreColour = Theme::Hex(0x45250A);
    } else if (s.Rating == Rating::Good) {
        scoreColour = Theme::Hex(0x1D3608);
    }
    _score->color = scoreColour;
    _of->color = WithAlpha(scoreColour, 0.8f);
    _score->text = s.HasRating ? std::to_string(s.Total) : "?";
    _verdict->text = Loc::T(s.VerdictKey());

    std::string name = p.Brand.empty() || Units(p.Name) + Units(p.Brand) > 30 ? p.Name : p.Name + " · " + p.Brand;
    const Profile::Result check = Profile::Check(&p, &s);
    const bool unsuitable = check.Verdict == Profile::Verdict::Unsuitable;
    if (unsuitable) {
        name = check.Short();
    }
    if (Units(name) > 34) {
        name = TrimEnd(CutUnits(name, 33)) + "…";
    }
    _name->text = name;
    _name->color = unsuitable ? Theme::Danger() : Theme::Muted();
    _name->settings.font = unsuitable ? UIFactory::FontSemiBold() : UIFactory::Font();
    _name->settings.italic = false;
    _alarm->Owner().SetActive(unsuitable);

    Chip(0, "nutrient.sugar", p.Sugars, ProductScore::NutrientLevel(p, &s, 0));
    Chip(1, "nutrient.salt", p.Salt, ProductScore::NutrientLevel(p, &s, 1));
    Chip(2, "nutrient.fat", p.Fat, ProductScore::NutrientLevel(p, &s, 2));

    int risky = 0;
    Risk highest = Risk::None;
    for (const AdditiveInfo& a : s.AdditiveList) {
        if (a.Risk == Risk::Limited || a.Risk == Risk::Moderate || a.Risk == Risk::High) {
            ++risky;
            highest = std::max(highest, a.Risk);
        }
    }
    if (s.AdditivesUnknown) {
        _additiveDot->color = ToColor(ProductScore::ColorFor(Risk::Unknown));
        _additives->text = Loc::T("badge.additives_unknown");
    } else if (risky > 0) {
        _additiveDot->color = ToColor(ProductScore::ColorFor(highest));
        _additives->text = Loc::T("badge.additives_risky", risky, Loc::T("risk." + std::string(RiskKeyName(highest))));
    } else {
        _additiveDot->color = ToColor(ProductScore::ColorFor(Risk::None));
        _additives->text = Loc::T("badge.additives_ok");
    }

    char letter = '?';
    if (s.Nutri.Valid) {
        letter = static_cast<char>(s.Nutri.Grade);
    } else if (!p.OffNutriscoreGrade.empty()) {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(p.OffNutriscoreGrade.front())));
    }
    _nutri->text = std::string(1, letter);
    _nutriBg->color = NutriColour(letter);

    const auto suggestions = Alternatives::For(&p, &s, 1);
    const bool better = !suggestions.empty();
    if (better) {
        std::string alt = suggestions.front().Name;
        if (Units(alt) > 26) {
            alt = TrimEnd(CutUnits(alt, 25)) + "…";
        }
        _better->text = Loc::T("alt.badge", alt, suggestions.front().Score);
    }
    _better->Owner().SetActive(better);
    _betterDot->Owner().SetActive(better);

    const float h = better ? 352 : 300;
    _card->SetSizeDelta({W, h});
    _pointer->SetAnchoredPosition({0, -h});
    _alarm->Owner().SetSizeDelta({636, h + 16});
    _root->SetSizeDelta({W, h + 30});
    _cardHeightMeters = (h + 34) * _metersPerPixel;

    _total = s.HasRating ? s.Total : -1;
    _unsuitable = unsuitable;

    if (!GetNode().ActiveSelf()) {
        _appear = 0;
    }
    GetNode().SetActive(true);
}

void ScoreBadge::SetRank(int rank, int count, bool isWorst, bool allEqual)
{
    if (rank <= 0 || count < 2) {
        _rankTag->SetActive(false);
        _group->alpha = 1;
        return;
    }
    _group->alpha = rank == 1 ? 1.0f : isWorst ? 0.82f : 0.9f;
    bool icon = false;
    if (rank == 1 && !allEqual && !_unsuitable && _total >= 0) {
        _rankBg->color = ToColor(ProductScore::ColorFor(Rating::Excellent));
        icon = true;
        _rankText->text = Loc::T("rank.best");
    } else if (isWorst) {
        _rankBg->color = ToColor(ProductScore::ColorFor(Rating::Bad));
        _rankText->text = Loc::T("rank.worst");
    } else {
        _rankBg->color = Theme::Hex(0x172042);
        _rankText->text = allEqual ? Loc::T("rank.equal") : Loc::T("rank.place", rank);
    }
    _rankIcon->Owner().SetActive(icon);
    UIFactory::Stretch(&_rankText->Owner(), icon ? 54.0f : 20.0f, 16, 0, 0);
    _rankTag->SetSizeDelta({(icon ? 74.0f : 40.0f) + _rankText->PreferredWidth(), 52});
    _rankTag->SetActive(true);
}

void ScoreBadge::LateUpdate()
{
    engine::Camera* camera = engine::Camera::Main();
    engine::Node* target = GetNode().Parent();
    if (!camera || !target) {
        return;
    }
    const auto dt = static_cast<float>(engine::Time::Frame().DeltaTime());
    _appear = std::min(1.0f, _appear + 3.5f * dt);
    const float e = std::clamp(_appear, 0.0f, 1.0f);
    const float ease = 3 * e * e - 2 * e * e * e;
    const engine::Mat4& m = target->WorldMatrix();
    const float parentScale = Vec3{m(0, 0), m(1, 0), m(2, 0)}.Length();
    const float scale = _metersPerPixel * ease * (1 + 0.08f * std::sin(std::numbers::pi_v<float> * _appear)) /
                        std::max(parentScale, 0.0001f);
    GetNode().SetLocalScale(Vec3::One() * scale);

    const auto t = static_cast<float>(engine::Time::Frame().Now());
    const float along = _targetSize.y / 2 + _cardHeightMeters / 2 + 0.01f + 0.002f * std::sin(1.8f * t);
    const Vec3 position = target->Position() + target->Forward() * along + target->Up() * 0.01f;
    GetNode().SetPosition(position);

    const Vec3 cameraPosition = camera->GetNode().Position();
    if ((position - cameraPosition).SquaredLength() > 0.0001f) {
        GetNode().SetRotation(engine::Quat::LookRotation(position - cameraPosition, camera->GetNode().Up()));
    }
}

} // namespace kavero
