#pragma once

#include "kavero/assessment/additives.h"
#include "kavero/ui/app_ui.h"

#include <string>

namespace kavero {

/// One food additive explained: its code in a tile of its risk colour, name and role, the app's
/// rating with the reason, the facts of the additive database, and links to read more.
class AdditiveScreen final : public ScreenView {
public:
    canvas::Element* Build(AppUI& ui, canvas::Element* parent) override;
    void OnShow(AppUI& ui) override;

    /// Clears the content column and builds the content for `a`.
    void BuildAdditiveContent(AppUI& ui, const AdditiveInfo& a);

    /// The encyclopedia's address for a language code (configuration of this build).
    static std::string WikiHost(std::string_view language);
    /// The encyclopedia link of an additive in the current language: its address and subtitle.
    static std::pair<std::string, std::string> WikiLink(const AdditiveInfo& a);
    /// The database's page of an additive.
    static std::string DatabaseLink(const AdditiveInfo& a);
    /// The display size of a code tile's text by its length.
    static float CodeTextSize(std::size_t characters);

private:
    canvas::Element* _additiveContent = nullptr;
};

} // namespace kavero
