// The user's stores are read back from disk after crashes, full disks and hand edits: any bytes in
// history.json, diary.json, the preferences and a hand-entered product must load as some content or as
// an empty store set aside, never as a crash or undefined behaviour; amounts stored among the
// preferences stay within what can be typed.
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/prefs.h"
#include "kavero/app/diary.h"
#include "kavero/controller/app_controller.h"
#include "kavero/products/custom_products.h"
#include "kavero/products/scan_history.h"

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

std::filesystem::path Folder()
{
    static const std::filesystem::path folder = [] {
        engine::Log::SetSink([](engine::LogLevel, std::string_view) {});
        auto path = ScratchBase() / ("kavero-stores-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        engine::Paths::SetDataDir(path);
        // Never destroyed, so that the clean-up at exit can still name it.
        static const auto* kept = new std::filesystem::path(path);
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(*kept, ec); });
        return path;
    }();
    return folder;
}

void Write(const std::filesystem::path& path, std::string_view bytes)
{
    if (!engine::Files::WriteAtomic(path, bytes)) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path folder = Folder();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Each run starts from these files alone: no set-aside copies of earlier runs pile up.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::filesystem::remove_all(entry.path(), ec);
    }
    Write(kavero::ScanHistory::PathOnDisk(), bytes);
    Write(kavero::Diary::FilePath(), bytes);
    Write(engine::Prefs::FilePath(), bytes);
    Write(kavero::CustomProducts::FileFor("4750000000007"), bytes);

    kavero::ScanHistory::ResetForTests();
    for (const auto& entry : kavero::ScanHistory::Entries()) {
        (void)entry.Time();
    }
    kavero::Diary::ResetForTests();
    (void)kavero::Diary::Data();
    (void)kavero::Diary::Today();
    (void)kavero::Diary::TodayTotals();
    (void)kavero::Diary::TodayAsProduct();
    engine::Prefs::ResetForTests();
    (void)engine::Prefs::GetInt("norm", 0);
    (void)engine::Prefs::GetFloat("norm_sugar", -1);
    (void)engine::Prefs::GetString("lang");
    (void)kavero::CustomProducts::Find("4750000000007");
    // Package and serving amounts set for a product are stored as texts among the preferences.
    kavero::ProductData product;
    product.Barcode = "4750000000007";
    kavero::AppController::ApplySavedAmounts(product);
    if (!(product.PackageGrams >= 0 && product.PackageGrams <= 100000 && product.ServingGrams >= 0 &&
          product.ServingGrams <= 100000)) {
        __builtin_trap();
    }
    return 0;
}
