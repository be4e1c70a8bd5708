#pragma once

#include "engine/canvas/input_field.h"
#include "kavero/products/nutrition_values.h"
#include "kavero/ui/app_ui.h"

#include <functional>
#include <string>

namespace kavero {

/// The confirmation and the forms in which the user types values: amounts of the open product, a
/// barcode, the nutrition table of a product entered by hand, and the daily norms. A form checks its
/// fields when its main button is pressed and either applies them or shows one error line and
/// stays open with the typed values.
class FormDialogs {
public:
    static void Confirm(AppUI& ui, const std::string& message, const std::string& yes, std::function<void()> onYes);
    static void AmountDialog(AppUI& ui);
    static void BarcodeDialog(AppUI& ui);
    static void NutritionDialog(AppUI& ui, const NutritionValues& r);
    static void NormDialog(AppUI& ui, std::function<void()> done);

    /// A titled input field; numeric fields take any characters (so both "," and "." can be typed)
    /// up to 9, the others digits only up to 13.
    static canvas::InputField* EntryField(canvas::Element* parent, const std::string& title,
                                          const std::string& initial, bool numeric);
    /// The cancel and main buttons of a form.
    static canvas::Element* DialogButtons(AppUI& ui, canvas::Element* parent, const std::string& yes,
                                          std::function<void()> apply);
    /// The error line of a form, empty at first.
    static canvas::Text* ErrorLine(canvas::Element* parent);
};

} // namespace kavero
