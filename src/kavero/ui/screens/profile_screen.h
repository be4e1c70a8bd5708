#pragma once

#include "kavero/ui/app_ui.h"

#include <array>

namespace kavero {

/// The dietary profile: allergens to avoid, diets to follow and the daily norm, each switch and
/// choice stored at once.
class ProfileScreen final : public ScreenView {
public:
    canvas::Element* Build(AppUI& ui, canvas::Element* parent) override;

    /// An allergen's name as a row title: its first letter upper-cased under the language's culture.
    static std::string AllergenTitle(std::string_view tag);

private:
    /// Draws the check on the row of the chosen norm.
    void PaintNorms();

    std::array<canvas::Image*, 3> _checks{};
};

} // namespace kavero
