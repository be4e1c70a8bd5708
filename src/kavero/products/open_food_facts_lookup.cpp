// The lookup side of OpenFoodFacts: local sources first, then the product API, with the cache of
// good answers and the offline set among the resources.
#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/resources.h"
#include "engine/core/text.h"
#include "engine/net/web_request.h"
#include "kavero/app/hosts.h"
#include "kavero/products/custom_products.h"
#include "kavero/products/file_names.h"
#include "kavero/products/open_food_facts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

namespace kavero {
namespace {

struct LookupState {
    std::map<std::string, engine::Json, std::less<>> shards;
    std::optional<int> offlineCount;
    // A busy API's "Retry-After": the host that said it, and until when (steady-clock seconds).
    std::string pausedHost;
    double pausedUntil = 0;
};

LookupState& State()
{
    static LookupState state;
    return state;
}

// Resource names are built from the barcode only when it cannot point anywhere else.
bool SafeForResourceName(std::string_view code)
{
    return !code.empty() && FileSafeName(code, true) == code;
}

std::optional<std::string> TryReadCache(std::string_view barcode)
{
    return engine::Files::ReadAll(OpenFoodFacts::CacheFile(barcode), nullptr, engine::Files::MaxStoreRead);
}

void TryWriteCache(std::string_view barcode, std::string_view text)
{
    std::string error;
    if (!engine::Files::WriteAtomic(OpenFoodFacts::CacheFile(barcode), text, &error,
                                    engine::Files::Access::Private)) {
        engine::Log::Warning("cache write failed: " + error);
    }
}

// The database writes codes of 12 or fewer digits with leading zeros up to 13 ("0" + a UPC-A code).
bool SameCode(std::string_view asked, std::string_view answered)
{
    const auto digits = [](std::string_view code) {
        return !code.empty() && code.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (digits(asked) && digits(answered)) {
        const auto strip = [](std::string_view code) {
            const auto first = code.find_first_not_of('0');
            return first == std::string_view::npos ? std::string_view() : code.substr(first);
        };
        return strip(asked) == strip(answered);
    }
    return asked == answered;
}

void DebugOffline(std::string_view barcode, std::string_view status, std::string_view reason)
{
    engine::Log::Debug("lookup " + std::string(barcode) + ": " + std::string(status) + ": " + std::string(reason));
}

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds the API asked us to leave it alone for, still to run.
double PauseLeft(const std::string& host)
{
    const LookupState& state = State();
    return state.pausedHost == host ? state.pausedUntil - SteadySeconds() : 0;
}

OpenFoodFacts::LookupStatus FailureStatus(long httpStatus)
{
    using Status = OpenFoodFacts::LookupStatus;
    if (httpStatus == 404) {
        return Status::NotFound;
    }
    if (httpStatus == 503 || httpStatus == 429 || httpStatus == 502) {
        return Status::Busy;
    }
    return Status::Offline;
}

engine::Routine DownloadImage(std::string url, OpenFoodFacts::ImageDone done)
{
    engine::WebRequest request(url, OpenFoodFacts::RequestTimeout);
    request.SetHeader("User-Agent", OpenFoodFacts::UserAgent);
    co_await request.Send();
    if (!request.Succeeded()) {
        done(std::nullopt);
        co_return;
    }
    done(engine::DecodeImage(request.Body()));
}

} // namespace

std::string_view OpenFoodFacts::StatusName(LookupStatus status)
{
    switch (status) {
    case LookupStatus::Found:
        return "Found";
    case LookupStatus::NotFound:
        return "NotFound";
    case LookupStatus::Offline:
        return "Offline";
    case LookupStatus::Busy:
        return "Busy";
    }
    return "Offline";
}

engine::RoutineId OpenFoodFacts::Lookup(std::string_view barcode, LookupDone done, bool refresh)
{
    return engine::Scheduler::Main().Start(LookupRoutine(std::string(barcode), std::move(done), refresh));
}

engine::Routine OpenFoodFacts::LookupRoutine(std::string barcode, LookupDone done, bool refresh)
{
    barcode = engine::Text::Trim(barcode);
    if (barcode.empty()) {
        done(LookupStatus::NotFound, nullptr);
        co_return;
    }

    if (!refresh && SafeForResourceName(barcode)) {
        if (const auto demo = engine::Resources::LoadText("Demo/" + barcode)) {
            done(LookupStatus::Found, Tag(Parse(*demo), "demo", barcode));
            co_return;
        }
    }
    if (!refresh) {
        if (Product manual = CustomProducts::Find(barcode)) {
            done(LookupStatus::Found, std::move(manual));
            co_return;
        }
    }

    Product offline = FindOffline(barcode);
    Product cached;
    if (const auto text = TryReadCache(barcode)) {
        cached = Tag(Parse(*text), "cache", barcode);
    }
    if (!refresh && (cached || offline)) {
        done(LookupStatus::Found, cached ? cached : offline);
        co_return;
    }

    const auto localOr = [&](LookupStatus status) {
        if (cached || offline) {
            done(LookupStatus::Found, cached ? cached : offline);
        } else {
            done(status, nullptr);
        }
    };

    // A busy database that said when to come back is not asked before then: a package held in
    // front of the camera would otherwise send it a request every few seconds.
    const std::string host = Hosts::Api();
    if (const double left = PauseLeft(host); left > 0) {
        DebugOffline(barcode, "Busy",
                     "the database asked to wait, " + std::to_string(static_cast<long>(std::ceil(left))) +
                         " s more");
        localOr(LookupStatus::Busy);
        co_return;
    }

    engine::WebRequest request(host + "/api/v2/product/" + engine::Net::EscapeUrl(barcode) +
                                   ".json?fields=" + std::string(Fields),
                               RequestTimeout);
    request.SetHeader("User-Agent", UserAgent);
    request.SetSameOriginRedirects(true);
    co_await request.Send();

    if (request.Succeeded()) {
        std::string bad;
        Product online = Parse(request.Body(), &bad);
        if (online && !online->Barcode.empty() && !SameCode(barcode, online->Barcode)) {
            bad = "the answer is for product " + online->Barcode;
            online = nullptr;
        }
        if (online) {
            TryWriteCache(barcode, request.Body());
            done(LookupStatus::Found, Tag(std::move(online), "online", barcode));
        } else if (!bad.empty()) {
            // A broken answer says nothing about the product: it is not taken for "not found".
            DebugOffline(barcode, "Offline", "bad answer: " + bad);
            localOr(LookupStatus::Offline);
        } else {
            localOr(LookupStatus::NotFound);
        }
        co_return;
    }
    const LookupStatus status = FailureStatus(request.Status());
    std::string reason = request.Error().empty() ? "no answer" : request.Error();
    if (const auto wait = request.RetryAfter(); wait && *wait > 0 && status == LookupStatus::Busy) {
        const double pause = std::min(*wait, MaxRetryWait);
        State().pausedHost = host;
        State().pausedUntil = SteadySeconds() + pause;
        reason += ", retry after " + std::to_string(static_cast<long>(std::ceil(pause))) + " s";
    }
    DebugOffline(barcode, StatusName(status), reason);
    localOr(status);
}

Product OpenFoodFacts::FindOffline(std::string_view barcode)
{
    if (barcode.size() < 2) {
        return nullptr;
    }
    const std::string key(barcode.substr(barcode.size() - 2));
    auto& shards = State().shards;
    auto shard = shards.find(key);
    if (shard == shards.end()) {
        engine::Json loaded = engine::Json::object();
        if (SafeForResourceName(key)) {
            std::string error;
            auto parsed = engine::Resources::LoadJson("Offline/" + key, &error);
            if (parsed && parsed->is_object()) {
                loaded = std::move(*parsed);
            } else if (parsed || !error.empty()) {
                engine::Log::Warning("offline shard " + key + ": " + (parsed ? "not an object" : error));
            }
        }
        shard = shards.emplace(key, std::move(loaded)).first;
    }
    const auto value = shard->second.find(barcode);
    if (value == shard->second.end() || !value->is_object()) {
        return nullptr;
    }
    return Tag(Parse(value->dump(-1, ' ', false, engine::Json::error_handler_t::replace)), "offline",
               barcode);
}

int OpenFoodFacts::OfflineCount()
{
    auto& count = State().offlineCount;
    if (!count) {
        count = 0;
        const auto info = engine::Resources::LoadJson("Offline/info");
        if (info && info->is_object()) {
            const auto value = info->find("count");
            if (value != info->end() && value->is_number_integer()) {
                count = value->get<int>();
            }
        }
    }
    return *count;
}

Product OpenFoodFacts::Tag(Product p, std::string_view source, std::string_view barcode)
{
    if (!p) {
        return p;
    }
    p->Source = std::string(source);
    if (p->Barcode.empty()) {
        p->Barcode = std::string(barcode);
    }
    return p;
}

engine::RoutineId OpenFoodFacts::LoadImage(std::string_view url, ImageDone done)
{
    if (engine::Text::IsBlank(url)) {
        done(std::nullopt);
        return {};
    }
    return engine::Scheduler::Main().Start(DownloadImage(std::string(url), std::move(done)));
}

std::filesystem::path OpenFoodFacts::CacheDir()
{
    return engine::Paths::DataDir() / "off";
}

std::filesystem::path OpenFoodFacts::CacheFile(std::string_view barcode)
{
    const std::filesystem::path dir = CacheDir();
    engine::Files::RemoveLeftovers(dir);
    return dir / (DistinctFileName(barcode) + ".json");
}

void OpenFoodFacts::ResetForTests()
{
    State() = LookupState{};
}

} // namespace kavero
