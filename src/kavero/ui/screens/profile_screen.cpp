/*
 * Lets the user set allergens, diets and the daily norm, and writes each change straight to
 * Profile, which holds the state. Build makes the rows once; the switches read Profile through
 * callbacks, while the norm rows have check marks that PaintNorms must recolour after each choice.
 * A custom norm goes through a dialog first and is stored only when that dialog reports back.
 */
#include "kavero/ui/screens/profile_screen.h"

#include "engine/canvas/layout.h"
#include "engine/core/text.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/profile.h"
#include "kavero/ui/dialogs/form_dialogs.h"
#include "kavero/ui/kit/kit.h"
#include "kavero/ui/theme.h"

namespace kavero {

using namespace engine::canvas;

namespace {

// Row order of the norms. NormKeys and the check marks in `_checks` are matched to it by index, so
// the three must keep the same order and length.
constexpr std::array<Profile::Norm, 3> Norms = {Profile::Norm::EuAdult, Profile::Norm::Who, Profile::Norm::Custom};
constexpr std::array<std::string_view, 3> NormKeys = {"norm.euadult", "norm.who", "norm.custom"};

std::string DietKey(Profile::Diet d)
{
    switch (d) {
    case Profile::Diet::Vegan:
        return "diet.vegan";
    case Profile::Diet::Vegetarian:
        return "diet.vegetarian";
    case Profile::Diet::NoPalmOil:
        return "diet.nopalmoil";
    case Profile::Diet::LessSugar:
        return "diet.lesssugar";
    // LessSalt ends up here, as would any diet added without a case of its own.
    default:
        return "diet.lesssalt";
    }
}

} // namespace

std::string ProfileScreen::AllergenTitle(std::string_view tag)
{
    const std::string name = Profile::AllergenName(tag);
    // Takes the first character rather than the first byte, so a name that starts with an accented
    // letter is not cut inside it. The rest is appended unchanged.
    const std::string_view first = engine::Text::Leading(name, 1);
    return engine::Text::ToUpper(first, Loc::Culture()) + name.substr(first.size());
}

Element* ProfileScreen::Build(AppUI& ui, Element* parent)
{
    Element* root = Kit::Screen0(parent, "Profile", Theme::Bg());
    Element* column = Kit::Scroll(root, 176, 0, 40);
    column->Get<LayoutStack>()->spacing = 12;
    Kit::TopBar(root, Loc::T("profile.title"), true);

    Element* intro = Kit::VBox(column, "Intro", 40, 4, 0);
    Kit::Label(intro, Loc::T("profile.intro"), 30, Theme::Muted());

    Kit::Caption(column, Loc::T("profile.allergens"), 26);
    Element* allergens = Kit::Group(column, "Allergens");
    for (std::string_view tag : Profile::Allergens) {
        // The callbacks outlive this loop, so they keep a string of their own and not the view.
        const std::string t(tag);
        Kit::LiveToggle(
            allergens, AllergenTitle(tag), [t] { return Profile::Avoids(t); },
            [t](bool on) { Profile::SetAvoid(t, on); }, {});
    }

    Kit::Caption(column, Loc::T("profile.diet"), 26);
    Element* diets = Kit::Group(column, "Diets");
    for (Profile::Diet d : Profile::Diets) {
        Kit::LiveToggle(
            diets, Loc::T(DietKey(d)), [d] { return Profile::Follows(d); }, [d](bool on) { Profile::SetDiet(d, on); },
            Loc::T(DietKey(d) + "_sub"));
    }

    Kit::Caption(column, Loc::T("norm.title"), 26);
    Element* norms = Kit::Group(column, "Norms");
    for (std::size_t i = 0; i < Norms.size(); ++i) {
        const std::string key(NormKeys[i]);
        Element* row = Kit::GroupRow(norms, Loc::T(key), Loc::T(key + "_sub"));
        // Each row gets a check mark; PaintNorms hides the ones not chosen by making them
        // transparent, so the rows never change their layout.
        _checks[i] = Kit::Icon(row, Icon::Check, Theme::Ink(), 46);
        const Profile::Norm norm = Norms[i];
        Kit::Clickable(row, [this, &ui, norm] {
            if (norm == Profile::Norm::Custom) {
                // Nothing is stored yet: the norm becomes custom in the callback, so leaving the
                // dialog without it keeps the old choice.
                FormDialogs::NormDialog(ui, [this] {
                    Profile::SetDailyNorm(Profile::Norm::Custom);
                    PaintNorms();
                });
                return;
            }
            Profile::SetDailyNorm(norm);
            PaintNorms();
            // The hook may be unset. It tells the rest of the interface about a change made
            // outside a LiveToggle.
            if (Kit::onLiveSettingChanged) {
                Kit::onLiveSettingChanged();
            }
        });
    }
    // Shows the stored choice at once; until here all marks are visible.
    PaintNorms();

    Element* note = Kit::VBox(column, "Note", 40, 20, 0);
    Kit::Label(note, Loc::T("profile.note"), 26, Theme::Muted());
    Kit::Size(Kit::Rect(column, "Spacer"), -1, 80, -1);
    return root;
}

void ProfileScreen::PaintNorms()
{
    for (std::size_t i = 0; i < Norms.size(); ++i) {
        if (_checks[i]) {
            _checks[i]->color = Norms[i] == Profile::DailyNorm() ? Theme::Ink() : Color{0, 0, 0, 0};
        }
    }
}

} // namespace kavero
