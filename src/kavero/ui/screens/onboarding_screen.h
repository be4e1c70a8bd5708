#pragma once

#include "kavero/ui/app_ui.h"

#include <vector>

namespace kavero {

/// The introduction on first start: the brand, sugar cubes with a poor score, a headline, three
/// numbered steps, the language choice and the start button. Holds nothing between builds.
class OnboardingScreen final : public ScreenView {
public:
    canvas::Element* Build(AppUI& ui, canvas::Element* parent) override;

    /// Where cube `i` (0..6) of the illustration sits and how far it is turned: a row of four with a
    /// row of three above it, shifted right.
    struct CubePose {
        float x, y, degrees;
    };
    static CubePose Cube(int i);
};

} // namespace kavero
