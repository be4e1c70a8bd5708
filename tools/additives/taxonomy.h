#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavero::tools {

/// One entry of an Open Food Facts taxonomy in its text form: the first line names it, further
/// "lang: synonym, synonym" lines name it in other languages, and "property:lang: value" lines
/// describe it.
struct TaxonomyEntry {
    /// "en:e330": the first line's language and the tag form of its first name.
    std::string Id;
    /// Per language, in file order, the names of the line (first one first).
    std::vector<std::pair<std::string, std::vector<std::string>>> Synonyms;
    /// (property, language, value) in file order.
    struct Property {
        std::string Name;
        std::string Language;
        std::string Value;
    };
    std::vector<Property> Properties;

    const std::vector<std::string>* SynonymsIn(std::string_view language) const;
    /// The first value of `name` (any language when `language` is empty).
    std::optional<std::string> Find(std::string_view name, std::string_view language = "en") const;
};

/// The tag form of a name as the database writes it: lower case, every run of ASCII characters that
/// are not letters or digits turned into one "-", none at either end ("E 330" → "e-330").
std::string TagOf(std::string_view name);

/// Parses the text form. Blocks are separated by blank lines; "#" lines are comments; "stopwords:"
/// and "synonyms:" blocks are matching aids, not entries, and are skipped.
std::vector<TaxonomyEntry> ParseTaxonomy(std::string_view text);

} // namespace kavero::tools
