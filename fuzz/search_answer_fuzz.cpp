// Search service answers come from the network, and package texts from the camera: any bytes must
// give matches, queries and a ranking without a crash, a hang or an exception.
#include "engine/core/log.h"
#include "kavero/products/file_names.h"
#include "kavero/products/package_search.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        engine::Log::SetSink([](engine::LogLevel, std::string_view) {});
        return true;
    }();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kavero::PackageSearch::Matches hits = kavero::PackageSearch::ParseHits(text);
    const std::string query = kavero::PackageSearch::CameraQuery(text);
    (void)kavero::PackageSearch::SearchQuery(text);
    (void)kavero::PackageSearch::Rank(hits, text, 8);
    (void)kavero::PackageSearch::MergeCandidates({}, hits, query);
    (void)kavero::FileSafeName(text, true);
    return 0;
}
