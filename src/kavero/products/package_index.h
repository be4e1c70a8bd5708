#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavero {

/// The package search's index in a form that opens without parsing: a file mapped into memory with the
/// entries (fields and their normalised forms), the document frequencies of the words, and for every
/// word start of two, three and four characters the entries with such a word. Built once by the
/// offline tool from the same items the JSON index holds ("PackageIndex.idx" beside it).
class PackageIndex {
public:
    /// An index entry as the ranking and the records need it; the texts point into the mapping.
    struct Entry {
        std::string_view code;
        std::string_view name;     // entities decoded, as the record shows it
        std::string_view brand;    // entities decoded
        std::string_view quantity;
        std::optional<std::string_view> image;
        std::optional<std::string_view> terms; // as the item gave them
        std::string_view tokens;   // the words the ranking matches: the terms or the derived ones
        std::string_view normName; // the comparison forms of name and brand
        std::string_view normBrand;
        bool rankable = false;     // a valid check digit, and the first entry of its code
    };

    /// What the file is built from: the items in index order, as the JSON index's reader reads them.
    struct Item {
        std::string code, name, brand, quantity;
        std::optional<std::string> image;
        std::optional<std::string> terms;
    };

    static constexpr std::string_view FileName = "PackageIndex.idx";

    /// The comparison forms of an item's name and brand.
    struct Forms {
        std::string name, brand;
    };

    /// The file's bytes for the items; `normalize` is the search's comparison form.
    static std::string Build(const std::vector<Item>& items, std::string (*normalize)(std::string_view));
    /// The same, for a caller that has the forms of the first `forms.size()` items already.
    static std::string Build(const std::vector<Item>& items, std::string (*normalize)(std::string_view),
                             const std::vector<Forms>& forms);

    /// Maps a file; empty (with `error` set) when it is missing, damaged or of another format.
    static std::optional<PackageIndex> Open(const std::filesystem::path& file, std::string* error = nullptr);

    std::uint32_t Size() const { return _count; }
    Entry At(std::uint32_t index) const;
    /// How many entries have the word in their names and brands (the document frequency), 0 if none.
    std::uint32_t Frequency(std::string_view word) const;
    /// The last entry with the code, as a lookup by code finds it.
    std::optional<std::uint32_t> FindCode(std::string_view code) const;
    /// The rankable entries with a word that begins with `start` (two to four characters), ascending.
    void AddCandidates(std::string_view start, std::vector<std::uint32_t>& into) const;

private:
    struct Mapping;
    std::shared_ptr<const Mapping> _map;
    const char* _base = nullptr;
    std::uint32_t _count = 0;
};

} // namespace kavero
