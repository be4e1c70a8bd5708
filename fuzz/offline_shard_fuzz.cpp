// The offline set's shards are resources, but a damaged or hand-built resource folder must not crash
// the lookup: any shard text gives records or none for the codes in it.
#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "kavero/products/open_food_facts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A memory file system where there is one: the stores flush every write, and runs should be fast.
std::filesystem::path ScratchBase()
{
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                         : std::filesystem::temp_directory_path();
}

std::filesystem::path Root()
{
    static const std::filesystem::path root = [] {
        engine::Log::SetSink([](engine::LogLevel, std::string_view) {});
        auto path = ScratchBase() / ("kavero-shard-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "Offline");
        engine::Resources::SetRoot(path);
        // Never destroyed, so that the clean-up at exit can still name it.
        static const auto* kept = new std::filesystem::path(path);
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(*kept, ec); });
        return path;
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!engine::Files::WriteAtomic(Root() / "Offline" / "03.json", text)) {
        __builtin_trap();
    }
    kavero::OpenFoodFacts::ResetForTests();
    (void)kavero::OpenFoodFacts::FindOffline("3017620422003");
    // Every key of the shard that falls into it, as the lookup and the alternatives ask for them.
    if (const auto shard = engine::ParseJson(text); shard && shard->is_object()) {
        int asked = 0;
        for (const auto& [code, value] : shard->items()) {
            if (code.size() >= 2 && code.ends_with("03") && ++asked <= 8) {
                (void)value;
                if (const kavero::Product p = kavero::OpenFoodFacts::FindOffline(code); p && p->Source != "offline") {
                    __builtin_trap();
                }
            }
        }
    }
    return 0;
}
