#pragma once

#include "engine/core/routine.h"
#include "kavero/products/package_index.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavero {

/// Finds products by the words on their package: the built-in "PackageIndex" ranked with inverse
/// document frequencies, prefix matches and brand bonuses, merged with the database's search
/// service. The index loads on first use and stays for the run.
class PackageSearch {
public:
    struct RankCache;

    /// One product of the index or of the service. Shared: the index entries are completed in place
    /// by the service's answers, and that lasts for the run.
    struct Match {
        std::string code;
        std::string name;
        std::string brand;
        std::string quantity;
        std::optional<std::string> image;
        /// Normalised search words, blank-separated; absent: derived from the other fields.
        std::optional<std::string> terms;

        /// The normalised words the ranking derives from the fields, kept between rankings and
        /// derived again when a field changes; not part of the record.
        mutable std::shared_ptr<RankCache> rankCache;
    };
    using MatchRef = std::shared_ptr<Match>;
    using Matches = std::vector<MatchRef>;

    enum class SearchState { Online = 0, Offline = 1, RateLimited = 2, NoMatches = 3 };
    /// "Online", "Offline", "RateLimited", "NoMatches".
    static std::string_view StateName(SearchState state);

    static constexpr std::string_view UserAgent = "Kavero/2.6 (Ostra student AR project)";
    static constexpr double RequestTimeout = 15;
    /// Seconds between two requests to the service, app-wide.
    static constexpr double Spacing = 8;
    /// The longest pause a busy answer's "Retry-After" adds to the spacing.
    static constexpr double MaxRetryWait = 120;

    /// The comparison form: HTML entities decoded, decomposed, marks dropped, lower case, only
    /// letters and digits with single blanks between runs ("Ābols & Co." → "abols co").
    static std::string Normalize(std::string_view text);
    /// The form sent to the service: as `Normalize` but accents kept, at most 64 characters.
    static std::string SearchQuery(std::string_view text);
    /// The first two distinct wordy lines of a package read (usually brand and name).
    static std::string CameraQuery(std::string_view recognized);

    static MatchRef ByCode(std::string_view code);
    /// The index ranked against the query.
    static Matches Local(std::string_view query, int limit);
    static Matches Rank(const Matches& products, std::string_view query, int limit);
    static Matches MergeCandidates(const Matches& local, const Matches& remote, std::string_view query);
    static Matches ParseHits(std::string_view json);
    /// As above; when the answer is not a JSON object with a "hits" array (cut short, an HTML page),
    /// `bad` receives the reason, so that a broken answer is not taken for "no matches".
    static Matches ParseHits(std::string_view json, std::string* bad);

    using SearchDone = std::function<void(Matches, SearchState)>;
    /// Starts a search on the main scheduler; `done` is called exactly once with at least the local
    /// ranking, unless the search is stopped first.
    static engine::RoutineId Search(std::string_view query, SearchDone done);
    static engine::Routine SearchRoutine(std::string query, SearchDone done);

    /// 1 for an equal token, 0.8 for a long common prefix, else 0.
    static float WordMatch(std::string_view term, const std::vector<std::string>& tokens);
    /// Inverse document frequency of a word over the index, 6 to 18.
    static float Weight(std::string_view term);
    static void EnsureIndex();
    /// The items of a JSON package index ({"items": [{code, name, brand, quantity, image, terms}]}) as
    /// the search reads them (entities in names and brands decoded); empty when the JSON is not valid.
    static std::optional<std::vector<PackageIndex::Item>> IndexItems(std::string_view json,
                                                                      std::string* error = nullptr);

    /// Forgets the index, the frequencies and the request spacing.
    static void ResetForTests();

private:
    // `rankable` (the index's own flags) replaces the per-call check of codes and repeats.
    static Matches RankProducts(const Matches& products, std::string_view query, int limit,
                                const std::vector<bool>* rankable);
    // The ranking over the built index file: only the entries with a word that starts like a term.
    static Matches RankMapped(std::string_view query, int limit);
    // The record of an entry of the index file, made once.
    static MatchRef Record(std::uint32_t entry);
};

} // namespace kavero
