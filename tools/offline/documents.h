#pragma once

#include "engine/core/json.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::offline {

/// Product documents as the app reads them (the product API's keys), collected from many sources and
/// de-duplicated by code: the fullest document of a code wins.
class Collection {
public:
    /// Why documents were left out, and how many.
    struct Dropped {
        std::size_t noCode = 0;
        std::size_t badCheckDigit = 0;
        std::size_t noName = 0;
        std::size_t duplicates = 0;
    };

    /// What the outputs other than the shards read of a kept document, taken when it is added so that
    /// nothing parses it again: the package index's texts (as they read back from the stored document)
    /// and whether it can be among the alternatives at all.
    struct Facts {
        int fullness = 0;
        std::string name;
        std::string brand;
        std::string quantity;
        /// The small front image, else the large one; empty when it has none.
        std::string image;
        /// It has categories, and nutriments or a grade: a rating is possible.
        bool mayRate = false;
    };
    /// The facts as the set keeps them: their texts live as long as the set.
    struct KeptFacts {
        int fullness = 0;
        std::string_view name;
        std::string_view brand;
        std::string_view quantity;
        std::string_view image;
        bool mayRate = false;
    };

    /// Takes a product document (bare product object with the API's keys); false when it was dropped.
    bool Add(engine::OrderedJson document);

    /// For a reader that writes its documents out itself, the steps of `Add`. Whether a document of
    /// this code and name (trimmed, empty when it has none) and fullness is dropped, kept without
    /// being stored (a fuller one of its code is there), or to be stored; counted as `Add` counts.
    enum class Admission { Dropped, Kept, Store };
    Admission Admit(const std::string& code, const std::string& name, int fullness);
    /// Stores an admitted document: written out already (as `Minified` writes it) with its facts.
    void Store(const std::string& code, std::string_view minified, Facts facts);
    /// Stores an admitted document from its tree.
    void Store(const std::string& code, const engine::OrderedJson& document, int fullness);

    /// Code → the minified document, in code order; the texts live as long as the set.
    const std::map<std::string, std::string_view>& Documents() const { return _documents; }
    /// Code → the facts of its document, the same codes in the same order.
    const std::map<std::string, KeptFacts>& DocumentFacts() const { return _facts; }
    const Dropped& Drops() const { return _dropped; }
    std::size_t Seen() const { return _seen; }

private:
    // The documents' and facts' texts one after another in large blocks: a set of many documents is not
    // as many allocations (nor as many to free).
    class Texts {
    public:
        std::string_view Keep(std::string_view text);

    private:
        std::vector<std::unique_ptr<char[]>> _blocks;
        std::size_t _used = 0;
        std::size_t _size = 0;
    };

    std::map<std::string, std::string_view> _documents;
    Texts _texts;
    // The entries stored last (never the end, so that they stay valid when the set is moved).
    std::optional<std::map<std::string, KeptFacts>::iterator> _lastFacts;
    std::optional<std::map<std::string, std::string_view>::iterator> _lastDocument;
    std::map<std::string, KeptFacts> _facts;
    std::string _scratch;
    Dropped _dropped;
    std::size_t _seen = 0;
};

/// The document as its minified dump (`dump()`) writes it, without the dump's byte-by-byte escaping;
/// absent when a text in it is not UTF-8.
std::optional<std::string> Minified(const engine::OrderedJson& document);
/// `text` as a JSON string, as the dump writes it, appended to `out`; false when it is not UTF-8.
bool AppendString(std::string_view text, std::string& out);
/// The same for text known to be UTF-8 (a parser that checks it gave it).
void AppendValidString(std::string_view text, std::string& out);
/// The document as `Minified` gives it, appended to `out`; false (and `out` cut short) when a text is
/// not UTF-8.
bool AppendMinified(const engine::OrderedJson& document, std::string& out);

/// The keys of a product that the app's reader uses; everything else is left out of the set.
bool IsKeptKey(std::string_view key);
/// Nutrient keys (per 100 g) that the reader uses.
bool IsKeptNutrient(std::string_view key);
/// The same keys, listed.
std::span<const std::string_view> KeptKeys();
std::span<const std::string_view> KeptNutrients();

/// A value from a text cell or a thin extract: a number when the text reads as one (a decimal comma
/// allowed), else absent.
std::optional<double> Number(std::string_view text);

/// A code as it appears in a product page address ("…/product/8019514075369/…"), or empty.
std::string CodeFromUrl(std::string_view url);

/// The document's name: "product_name", else a language's name; empty when it has none.
std::string NameOf(const engine::OrderedJson& document);

/// The code as a document holds it, as text: a string trimmed, an integer in digits; else empty.
std::string CodeText(const engine::OrderedJson& value);
/// How much of what the app reads a document holds: its non-blank keys and numeric nutrients.
int Fullness(const engine::OrderedJson& document);

} // namespace kavero::offline
