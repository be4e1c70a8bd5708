#pragma once

#include "kavero/assessment/product_score.h"
#include "kavero/products/product_data.h"
#include "kavero/ui/app_ui.h"

#include <string>
#include <vector>

namespace kavero {

/// The open product: a hero in the colour of its score with the picture, names, score, verdict and
/// scale, then a sheet with sugar, salt and fat, the table and pin buttons, the profile banner, the
/// actions, better alternatives, what counts against and for it, its additives, ingredients, how the
/// score was made, and its data. One scroll column, rebuilt whenever what it shows changes.
class ProductScreen final : public ScreenView {
public:
    canvas::Element* Build(AppUI& ui, canvas::Element* parent) override;
    void Refresh(AppUI& ui) override;

    /// What the content was built from: it is built again when this changes.
    static std::string Signature(const UiController& app);

    /// One row of what counts against or for the product.
    struct Level {
        std::string Title, Subtitle, Value;
        Color Dot;
    };
    struct Levels {
        std::vector<Level> Negatives, Positives;
    };
    /// The rows of what counts against and for the product, in the order they are shown.
    static Levels LevelsOf(const ProductData& p, const ProductScore& sc);
    /// Where the marker stands on the score scale: 0 at the left end, 1 at the right.
    static float MarkerFraction(int total);

private:
    void BuildContent(AppUI& ui, const ProductData& p, const ProductScore& sc);
    void BuildHero(AppUI& ui, const ProductData& p, const ProductScore& sc);
    void BuildSheet(AppUI& ui, const Product& product, const ProductScore& sc);
    void Note(const std::string& text);

    canvas::Element* _content = nullptr;
    canvas::Element* _sheet = nullptr;
    canvas::Text* _status = nullptr;
    canvas::Image* _band = nullptr;
};

} // namespace kavero
