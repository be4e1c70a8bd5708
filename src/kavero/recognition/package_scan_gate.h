#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kavero {

/// Lets an automatic package read start a network search only when the same text was read twice in
/// a row and was not searched within the last 30 seconds.
class PackageScanGate {
public:
    /// Whether to search for `query` now; `now` is the real-time clock in seconds.
    bool Observe(std::string_view query, double now);
    /// Forgets that `query` was searched (the search failed), so it may be searched again at once.
    void Retry(std::string_view query);
    void Reset();

    static constexpr double RepeatSeconds = 30;
    /// The memory of searched texts is cleared when it grows past this.
    static constexpr std::size_t MaxSearched = 31;

private:
    std::optional<std::string> _previous;
    int _reads = 0;
    std::map<std::string, double, std::less<>> _searched;
};

} // namespace kavero
