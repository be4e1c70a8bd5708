// A writer and reader of the app's stores through their own code, run as a separate process by the
// crash-safety tests so that it can be killed at any moment or started on a full or read-only disk.
//
//   kavero-store-writer DATA_DIR write STORE FIRST COUNT [API_URL]
//       makes version FIRST, FIRST + 1, ... of STORE (preferences also keep "writer.FIRST": the last
//       version of this writer), printing "saved N" after each one that was saved
//       and "failed N: REASON" (the store's own warning) after each one that was not, then "done";
//   kavero-store-writer DATA_DIR read STORE
//       starts as the app does, reads STORE and prints what it holds as one JSON line
//       ({"versions": [...], "warnings": [...]}).
//
// STORE is history, diary, prefs, custom or cache (the product cache, filled from API_URL + "/v" + N,
// so that the answer can carry its version).
#include "engine/core/log.h"
#include "engine/core/json.h"
#include "engine/core/paths.h"
#include "engine/core/prefs.h"
#include "engine/core/routine.h"
#include "engine/core/clock.h"
#include "engine/net/web_request.h"
#include "kavero/app/diary.h"
#include "kavero/app/hosts.h"
#include "kavero/products/custom_products.h"
#include "kavero/products/nutrition_values.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/products/scan_history.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kavero;

// Stores with one file per product spread the versions over a few files.
constexpr int Slots = 3;

std::vector<std::string>& Warnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

// Makes a file large enough that a kill often lands in the middle of writing it.
std::string Padding(int version)
{
    std::string pad;
    while (pad.size() < 3000) {
        pad += "version " + std::to_string(version) + " ";
    }
    return pad;
}

std::string SlotCode(std::string_view store, int version)
{
    return (store == "cache" ? "2999999999" : "custom-") + std::to_string(version % Slots);
}

// "Product 17 …" → 17, or -1.
int VersionIn(std::string_view name)
{
    constexpr std::string_view Prefix = "Product ";
    if (!name.starts_with(Prefix)) {
        return -1;
    }
    return std::atoi(std::string(name.substr(Prefix.size())).c_str());
}

std::string NameOf(int version)
{
    return "Product " + std::to_string(version) + " " + Padding(version).substr(0, 200);
}

bool Pump(const std::function<bool()>& done)
{
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
            return false;
        }
        engine::Time::Frame().BeginFrame(0.016);
        engine::Scheduler::Main().Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

Product LookUp(const std::string& code, bool refresh)
{
    bool done = false;
    Product found;
    OpenFoodFacts::Lookup(
        code,
        [&](OpenFoodFacts::LookupStatus, Product p) {
            found = std::move(p);
            done = true;
        },
        refresh);
    Pump([&] { return done; });
    return found;
}

void Write(std::string_view store, int version, int first, const std::string& api)
{
    auto product = std::make_shared<ProductData>();
    product->Barcode = std::string(store.substr(0, 1)) + std::to_string(version);
    product->Name = NameOf(version);
    product->Sugars = 10;
    product->Salt = 1;
    product->Fat = 5;
    if (store == "history") {
        ScanHistory::Add(*product, version % 101);
    } else if (store == "diary") {
        Diary::Add(*product, Portion::Per100);
    } else if (store == "prefs") {
        engine::Prefs::SetInt("version", version);
        engine::Prefs::SetString("padding", Padding(version));
        // A key of this writer's own, which a writer beside it must not lose.
        engine::Prefs::SetInt("writer." + std::to_string(first), version);
        engine::Prefs::Save();
    } else if (store == "custom") {
        NutritionValues values;
        values.Sugars = 10;
        CustomProducts::Save(SlotCode(store, version), product->Name, 250, false, values);
    } else if (store == "cache") {
        Hosts::SetApi(api + "/v" + std::to_string(version));
        if (!LookUp(SlotCode(store, version), true)) {
            Warnings().push_back("[Kavero] lookup found nothing");
        }
    }
}

// The versions the store holds, in its own order (a single one for preferences, one per slot for
// the stores of one file per product, -1 for a slot without a file).
engine::OrderedJson Read(std::string_view store)
{
    engine::OrderedJson versions = engine::OrderedJson::array();
    if (store == "history") {
        for (const auto& entry : ScanHistory::Entries()) {
            versions.push_back(VersionIn(entry.name));
        }
    } else if (store == "diary") {
        for (const auto& entry : Diary::Data().items) {
            versions.push_back(VersionIn(entry.name));
        }
    } else if (store == "prefs") {
        const int version = engine::Prefs::GetInt("version", -1);
        // A whole file has the padding of its own version.
        const bool whole = version < 0 || engine::Prefs::GetString("padding") == Padding(version);
        versions.push_back(whole ? version : -2);
    } else {
        engine::Net::SetOffline(true);
        for (int slot = 0; slot < Slots; ++slot) {
            const std::string code = SlotCode(store, slot);
            const Product p = store == "custom" ? CustomProducts::Find(code) : LookUp(code, false);
            versions.push_back(p ? VersionIn(p->Name) : -1);
        }
    }
    return versions;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 3 || (args[1] == "write" && args.size() < 5)) {
        std::cerr << "usage: kavero-store-writer DATA_DIR write STORE FIRST COUNT [API_URL] | DATA_DIR read STORE\n";
        return 2;
    }
    engine::Paths::SetDataDir(args[0]);
    engine::Log::SetSink([](engine::LogLevel level, std::string_view line) {
        if (level >= engine::LogLevel::Warning) {
            Warnings().emplace_back(line);
        }
    });
    const std::string& store = args[2];
    if (args[1] == "read") {
        const engine::OrderedJson versions = Read(store);
        const engine::OrderedJson out = {{"versions", versions}, {"warnings", Warnings()}};
        std::cout << out.dump(-1, ' ', false, engine::OrderedJson::error_handler_t::replace) << std::endl;
        return 0;
    }
    const int first = std::atoi(args[3].c_str());
    const int count = std::atoi(args[4].c_str());
    const std::string api = args.size() > 5 ? args[5] : "";
    std::cout << "ready" << std::endl;
    for (int version = first; version < first + count; ++version) {
        Warnings().clear();
        Write(store, version, first, api);
        if (Warnings().empty()) {
            std::cout << "saved " << version << std::endl;
        } else {
            std::cout << "failed " << version << ": " << Warnings().front() << std::endl;
        }
    }
    std::cout << "done" << std::endl;
    return 0;
}
