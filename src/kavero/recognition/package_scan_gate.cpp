/*
 * Decides from a run of recognised texts when a search should start, comparing them in normalised
 * form and remembering when each was last searched.
 */
#include "kavero/recognition/package_scan_gate.h"

#include "kavero/products/package_search.h"

namespace kavero {
namespace {

/// Characters, not bytes: "да" is two.
std::size_t Characters(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

} // namespace

bool PackageScanGate::Observe(std::string_view query, double now)
{
    const std::string q = PackageSearch::Normalize(query);
    if (Characters(q) < 3) {
        // A short text also breaks the run, so the same query must then be read twice again.
        _previous.reset();
        _reads = 0;
        return false;
    }
    if (q != _previous) {
        _previous = q;
        _reads = 1;
        return false;
    }
    ++_reads;
    // A text searched at 10 is held back at 39 and allowed again at 40.
    if (const auto it = _searched.find(q); it != _searched.end() && now - it->second < RepeatSeconds) {
        return false;
    }
    if (_searched.size() > MaxSearched) {
        _searched.clear();
    }
    _searched[q] = now;
    return true;
}

void PackageScanGate::Retry(std::string_view query)
{
    _searched.erase(PackageSearch::Normalize(query));
}

void PackageScanGate::Reset()
{
    _previous.reset();
    _reads = 0;
    _searched.clear();
}

} // namespace kavero
