#pragma once

#include "kavero/products/package_search.h"
#include "kavero/products/product_data.h"
#include "kavero/ui/app_ui.h"

#include <string>

namespace kavero {

/// The dialogs in which the user picks from a list: products found by package text, a recent product
/// to compare with, the basket, the portion to add to the diary, today's diary entries, and the demo
/// products. Picking a row closes the dialog and hands the choice to the controller.
class ListDialogs {
public:
    static void PackageSearchDialog(AppUI& ui, const std::string& query, const std::string& message,
                                    bool cameraResults);
    static void CompareDialog(AppUI& ui);
    static void BasketDialog(AppUI& ui);
    static void AddToDiaryDialog(AppUI& ui, const Product& p);
    static void DiaryEntriesDialog(AppUI& ui);
    static void DemoDialog(AppUI& ui);

    /// The rows of matches under `results` (cleared first), with their pictures.
    static void DrawMatches(AppUI& ui, canvas::Element* results, const PackageSearch::Matches& matches);
    /// The built-in package picture of a code ("Targets/" + code), if there is one.
    static std::shared_ptr<canvas::Sprite> PackagePicture(const std::string& code);
};

} // namespace kavero
