#include "kavero/ui/screens/additive_screen.h"

#include "engine/core/text.h"
#include "engine/net/web_request.h"
#include "kavero/app/hosts.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/additives_db.h"

#include <charconv>

namespace kavero {

using namespace engine::canvas;

namespace {

std::string Underscored(std::string text)
{
    for (char& c : text) {
        if (c == ' ') {
            c = '_';
        }
    }
    return text;
}

// The number an ADI text holds in the invariant form, if it is one.
std::optional<float> AdiNumber(const std::optional<std::string>& adi)
{
    if (!adi) {
        return std::nullopt;
    }
    const std::string text = engine::Text::Trim(*adi);
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

bool EndsWith(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

} // namespace

Element* AdditiveScreen::Build(AppUI& /*ui*/, Element* parent)
{
    Element* root = Kit::Screen0(parent, "Additive", Theme::Bg());
    _additiveContent = Kit::Scroll(root, 176, 0, 40);
    Kit::TopBar(root, Loc::T("additive.title"), true);
    return root;
}

void AdditiveScreen::OnShow(AppUI& ui)
{
    if (ui.additive) {
        BuildAdditiveContent(ui, *ui.additive);
    }
}

float AdditiveScreen::CodeTextSize(std::size_t characters)
{
    return characters <= 4 ? 46.0f : characters == 5 ? 40.0f : 34.0f;
}

std::string AdditiveScreen::WikiHost(std::string_view language)
{
    return "https://" + std::string(language) + ".wikipedia.org";
}

std::pair<std::string, std::string> AdditiveScreen::WikiLink(const AdditiveInfo& a)
{
    const AdditivesDb::Record* record = AdditivesDb::Get(Additives::Normalize(a.Code));
    if (record) {
        for (const std::string& language : {Loc::Code(), std::string("en")}) {
            if (const auto title = record->WikiTitle(language); title && !title->empty()) {
                return {WikiHost(language) + "/wiki/" + engine::Net::EscapeUrl(Underscored(*title)), *title};
            }
        }
    }
    const std::string query = Additives::Pretty(a.Code) + " " + Additives::LocalName(a);
    return {WikiHost(Loc::Code()) + "/w/index.php?search=" + engine::Net::EscapeUrl(query),
            Loc::T("additive.wiki_search")};
}

std::string AdditiveScreen::DatabaseLink(const AdditiveInfo& a)
{
    return Hosts::Web() + "/facets/additives/en:" + engine::Text::ToLowerInvariant(Additives::Normalize(a.Code));
}

void AdditiveScreen::BuildAdditiveContent(AppUI& ui, const AdditiveInfo& a)
{
    if (!_additiveContent) {
        return;
    }
    ui.Clear(_additiveContent);
    Element* column = _additiveContent;
    const std::string code = Additives::Normalize(a.Code);
    const AdditivesDb::Record* record = AdditivesDb::Get(code);
    const std::string pretty = Additives::Pretty(a.Code);
    const Color c = Kit::Of(ProductScore::ColorFor(a.Risk));
    const Color g = Kit::Of(ProductScore::ColorFor(Risk::None));

    // Head: the code tile, the name and the role.
    Element* head = Kit::HBox(column, "Head", 32, Alignment::MiddleLeft);
    Kit::Pad(head, 0, 0, 10, 10);
    Image* tile = Kit::Img(head, "Code", c, 52);
    Kit::Size(&tile->Owner(), 176, 176, -1);
    Text* codeText = Kit::Display(&tile->Owner(), pretty, CodeTextSize(pretty.size()),
                                  Kit::OnRisk(a.Risk), Alignment::MiddleCenter, true);
    codeText->settings.wrap = false;
    UIFactory::Stretch(&codeText->Owner(), 6, 6, 0, 0);
    Element* names = Kit::VBox(head, "Names", 0, 0, 6);
    Kit::Size(names, -1, -1, 1);
    Kit::Label(names, Additives::LocalName(a), 46, Theme::Ink(), FontStyle::Bold);
    Kit::Label(names, Additives::LocalRole(a), 31, Theme::Muted());

    // The app's rating.
    const bool unknown = a.Risk == Risk::Unknown;
    const Color ink = unknown ? Theme::Ink() : Theme::Deep(c);
    Element* risk = Kit::SurfaceBox(column, "Risk", unknown ? Theme::Card() : Theme::Tint(c, 0.2f), 40, 34, 10, 48);
    Color faded = ink;
    faded.a *= 0.75f;
    Kit::Label(risk, Loc::T("additive.our_rating"), 29, faded);
    Kit::Label(risk, Loc::T("risk." + engine::Text::ToLowerInvariant(RiskName(a.Risk))), 42, ink, FontStyle::Bold);
    Kit::Label(risk, Loc::T("reason." + a.Reason), 32, ink);

    // Facts.
    Kit::Caption(column, Loc::T("additive.facts"), 26);
    Element* facts = Kit::Group(column, "Facts");
    if (record && !record->Classes.empty()) {
        std::string classes;
        for (const std::string& tag : record->Classes) {
            classes += (classes.empty() ? "" : ", ") + AdditivesDb::ClassName(tag);
        }
        Kit::GroupRow(facts, Loc::T("additive.function"), classes, {}, g);
    }
    const std::optional<float> adi = record ? AdiNumber(record->Adi) : std::nullopt;
    if (adi) {
        Kit::GroupRow(facts, Loc::T("additive.adi"), Loc::T("additive.adi_context"),
                      Loc::T("additive.adi_value", Loc::Number(*adi, 1)), g, false, std::nullopt, true);
    } else {
        Kit::GroupRow(facts, Loc::T("additive.adi"), Loc::T("additive.adi_none"), {},
                      Kit::Of(ProductScore::ColorFor(Risk::Unknown)));
    }
    if (record) {
        if (record->Overexposure && !record->Overexposure->empty()) {
            const bool yes = EndsWith(*record->Overexposure, "yes");
            Kit::GroupRow(facts, Loc::T("additive.overexposure"), Loc::T(yes ? "additive.over_yes" : "additive.over_no"),
                          {}, yes ? Kit::Of(ProductScore::ColorFor(Risk::Moderate)) : g);
        }
        const Color limited = Kit::Of(ProductScore::ColorFor(Risk::Limited));
        if (record->Vegan) {
            Kit::GroupRow(facts, Loc::T("additive.vegan"), Loc::T("value." + *record->Vegan), {},
                          *record->Vegan == "yes" ? g : limited);
        }
        if (record->Vegetarian) {
            Kit::GroupRow(facts, Loc::T("additive.vegetarian"), Loc::T("value." + *record->Vegetarian), {},
                          *record->Vegetarian == "yes" ? g : limited);
        }
        if (record->Palm) {
            Kit::GroupRow(facts, Loc::T("additive.palm"), Loc::T("value." + *record->Palm), {}, limited);
        }
        if (record->EfsaDate && !record->EfsaDate->empty()) {
            Kit::GroupRow(facts, Loc::T("additive.efsa_date"), record->EfsaTitle.value_or(""),
                          record->EfsaDate->substr(0, 4), g, false, std::nullopt, true);
        }
    }

    // Links.
    Kit::Caption(column, Loc::T("additive.read_more"), 26);
    Element* links = Kit::Group(column, "Links");
    const auto [wikiUrl, wikiSub] = WikiLink(a);
    Kit::LinkRow(links, Loc::T("additive.wikipedia"), wikiSub, wikiUrl);
    if (record && record->EfsaUrl && !record->EfsaUrl->empty()) {
        Kit::LinkRow(links, Loc::T("additive.efsa"), Loc::T("additive.efsa_sub"), *record->EfsaUrl);
    }
    Kit::LinkRow(links, "Open Food Facts", Loc::T("additive.off_sub"), DatabaseLink(a));

    Element* disclaimer = Kit::VBox(column, "Disclaimer", 40, 16, 0);
    Kit::Label(disclaimer, Loc::T("additive.disclaimer"), 26, Theme::Muted());
    Kit::Size(Kit::Rect(column, "Bottom"), -1, 80, -1);
}

} // namespace kavero
