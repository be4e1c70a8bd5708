#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavero {

/// The descriptive additive database (resource "AdditivesDb") and the names of the functional classes
/// (resource "AdditiveClasses"). It describes; it never rates.
///
/// Both resources are read once, on the first lookup, whatever the outcome. A missing resource is no
/// error: the database or the class names stay empty. A malformed one (not JSON, no "items", an item
/// without its "code" or "tag") stops the reading where the fault is: what was read before stays, the
/// rest (and "AdditiveClasses" after a fault in "AdditivesDb") is not read, and a warning
/// "[Kavero] AdditivesDb: <message>" or "[Kavero] AdditiveClasses: <message>" is logged. The lookup
/// that ran the failed load answers as if nothing were known: `Get` gives null and `ClassName` the tag
/// without "en:". Later lookups answer from what was read; `LoadFailed()` tells whether that happened.
class AdditivesDb {
public:
    /// Texts by language code, in the order they were read; setting a language again replaces its text
    /// in place.
    class LanguageMap {
    public:
        using Entry = std::pair<std::string, std::string>;

        void Set(std::string_view language, std::string text);
        const std::string* Find(std::string_view language) const;
        bool Empty() const { return _entries.empty(); }
        std::size_t Size() const { return _entries.size(); }
        std::vector<Entry>::const_iterator begin() const { return _entries.begin(); }
        std::vector<Entry>::const_iterator end() const { return _entries.end(); }

    private:
        std::vector<Entry> _entries;
    };

    /// One additive of the database; a string field is absent when the resource leaves it out.
    struct Record {
        std::string Code;
        LanguageMap Names;
        std::vector<std::string> Classes;
        std::optional<std::string> Vegan;
        std::optional<std::string> Vegetarian;
        std::optional<std::string> Palm;
        std::optional<std::string> EfsaTitle;
        std::optional<std::string> EfsaUrl;
        std::optional<std::string> EfsaDate;
        /// A decimal number in invariant form; text that does not parse means no intake was set.
        std::optional<std::string> Adi;
        /// Ends in "yes" when there is an over-exposure risk.
        std::optional<std::string> Overexposure;
        LanguageMap Wiki;

        /// `Pick(Names)`.
        std::string Name() const;
        /// The encyclopedia article's title in `language`, absent when there is none.
        std::optional<std::string> WikiTitle(std::string_view language) const;
    };

    /// The record of a code in upper case (not normalised: pass `Additives::Normalize` of a tag), or null.
    /// Records are never changed or dropped once read, so the pointer stays valid for the run.
    static const Record* Get(std::string_view code);
    /// The class's name in the current language, or the tag with every "en:" removed.
    static std::string ClassName(std::string_view tag);

    /// The name in the current language, else the English one, else the first one, with a capital
    /// first letter under the current culture; empty when there are no names.
    static std::string Pick(const LanguageMap& names);
    /// The first character in upper case under the current culture, the rest unchanged.
    static std::string Capital(std::string_view s);

    /// Whether the one load of this run (run now if it has not happened) stopped at a malformed resource.
    static bool LoadFailed();
    static void ResetForTests();

private:
    /// Reads the resources on the first call; false only for the call whose load failed.
    static bool Load();
};

} // namespace kavero
