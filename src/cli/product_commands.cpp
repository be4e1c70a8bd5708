// `kavero product`, `kavero search` and `kavero history`: the lookup, the package search and the
// history of opened products from a terminal. Each runs its routines on a frame loop without a window.
#include "cli/commands.h"
#include "cli/frame_loop.h"
#include "cli/product_json.h"
#include "cli/shown_input.h"
#include "engine/core/routine.h"
#include "engine/core/text.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/alternatives.h"
#include "kavero/assessment/product_score.h"
#include "kavero/assessment/profile.h"
#include "kavero/products/custom_products.h"
#include "kavero/products/gtin.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/products/package_search.h"
#include "kavero/products/scan_history.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace kavero::cli {
namespace {

using engine::OrderedJson;

constexpr double SearchWait = PackageSearch::RequestTimeout + 8;
constexpr int MaxAlternatives = 3;

std::string Amount(float value, std::string_view unit)
{
    return value < 0 ? std::string("?") : Loc::Number(value, 3) + " " + std::string(unit);
}

std::string Grams(float value, std::string_view unit)
{
    return value > 0 ? Loc::Number(value, 1) + " " + std::string(unit) : std::string("?");
}

void PrintProduct(const ProductData& p, const ProductScore& s, const Profile::Result& check,
                  const std::vector<Alternatives::Suggestion>& alternatives)
{
    const std::string unit = p.Unit();
    std::cout << (p.Name.empty() ? "?" : p.Name) << '\n';
    std::cout << "  barcode:   " << p.Barcode << '\n';
    std::cout << "  brand:     " << p.Brand << '\n';
    std::cout << "  quantity:  " << p.QuantityText << '\n';
    std::cout << "  package:   " << Grams(p.PackageGrams, unit) << ", serving " << Grams(p.ServingGrams, unit)
              << '\n';
    std::cout << "  per 100 " << unit << ": energy " << Amount(p.EnergyKj, "kJ") << " / "
              << Amount(p.EnergyKcal, "kcal") << ", sugars " << Amount(p.Sugars, "g") << ", fat "
              << Amount(p.Fat, "g") << ", saturated fat " << Amount(p.SaturatedFat, "g") << ", salt "
              << Amount(p.Salt, "g") << ", fibre " << Amount(p.Fiber, "g") << ", protein "
              << Amount(p.Protein, "g") << '\n';
    std::cout << "score: " << (s.HasRating ? std::to_string(s.Total) : std::string("?")) << " / 100, "
              << Loc::T(s.VerdictKey()) << (s.IsEstimate() ? " (estimate)" : "") << '\n';
    std::cout << "profile: " << Profile::VerdictName(check.Verdict) << '\n';
    for (const Profile::Warning& w : check.Warnings) {
        std::cout << "  " << (w.Conflict ? "! " : "? ") << w.Text << '\n';
    }
    if (!alternatives.empty()) {
        std::cout << "alternatives:\n";
        for (const auto& a : alternatives) {
            std::cout << "  " << a.Code << "  " << a.Score << "  " << a.Name
                      << (a.Brand.empty() ? "" : " (" + a.Brand + ")") << '\n';
        }
    }
}

// What the app says over the camera when a lookup finds nothing, in the current language.
std::string StatusLine(OpenFoodFacts::LookupStatus status, const std::string& code)
{
    switch (status) {
    case OpenFoodFacts::LookupStatus::Offline:
        return Loc::T("status.offline", code);
    case OpenFoodFacts::LookupStatus::Busy:
        return Loc::T("status.busy", code);
    default:
        return Loc::T("status.not_found", code);
    }
}

int ExitCode(OpenFoodFacts::LookupStatus status, const Product& product)
{
    switch (status) {
    case OpenFoodFacts::LookupStatus::Found:
        return product ? 0 : 3;
    case OpenFoodFacts::LookupStatus::NotFound:
        return 3;
    case OpenFoodFacts::LookupStatus::Offline:
    case OpenFoodFacts::LookupStatus::Busy:
        return 4;
    }
    return 4;
}

int LookupProduct(const std::string& code, bool refresh, bool json)
{
    if (!LookableCode(code, "product")) {
        return UsageErrorExit;
    }
    auto looked = AwaitLookup(code, refresh, "product");
    if (!looked) {
        return 4;
    }
    const auto status = looked->status;
    Product product = std::move(looked->product);

    std::optional<ProductScore> score;
    std::optional<Profile::Result> check;
    std::vector<Alternatives::Suggestion> alternatives;
    if (status == OpenFoodFacts::LookupStatus::Found && product) {
        score = ProductScore::Compute(*product);
        check = Profile::Check(product.get(), &*score);
        alternatives = Alternatives::For(product.get(), &*score, MaxAlternatives);
        // Looking a product up opens it, as in the app: it goes into the history.
        ScanHistory::Add(*product, score->Total);
    }

    if (json) {
        OrderedJson answer;
        answer["status"] = std::string(OpenFoodFacts::StatusName(status));
        answer["source"] = product && score ? OrderedJson(product->Source) : OrderedJson();
        answer["product"] = product && score ? ProductJson(*product) : OrderedJson();
        if (product && score) {
            OrderedJson rest = ScoreDocumentJson(*product, *score, *check);
            rest.erase("product");
            answer["score"] = std::move(rest);
        } else {
            answer["score"] = OrderedJson();
        }
        answer["alternatives"] = OrderedJson::array();
        for (const auto& a : alternatives) {
            answer["alternatives"].push_back(
                {{"code", a.Code}, {"name", a.Name}, {"brand", a.Brand}, {"score", a.Score}});
        }
        std::cout << JsonLine(answer) << '\n';
    } else {
        std::cout << "status: " << OpenFoodFacts::StatusName(status);
        if (product) {
            std::cout << " (" << product->Source << ')';
        }
        std::cout << '\n';
        if (product && score) {
            PrintProduct(*product, *score, *check, alternatives);
        } else {
            std::cerr << "kavero product: " << StatusLine(status, code) << '\n';
        }
    }
    std::cout.flush();
    return ExitCode(status, product);
}

OrderedJson MatchJson(const PackageSearch::Match& m)
{
    return {{"code", m.code},
            {"name", m.name},
            {"brand", m.brand},
            {"quantity", m.quantity},
            {"image", m.image ? OrderedJson(*m.image) : OrderedJson()}};
}

int Search(const std::string& text, bool local, bool json)
{
    PackageSearch::Matches matches;
    std::string state;
    std::optional<PackageSearch::SearchState> answeredState;
    if (local) {
        matches = PackageSearch::Local(text, 8);
        state = "Local";
    } else {
        bool done = false;
        const engine::RoutineId search = PackageSearch::Search(
            text, [&](PackageSearch::Matches found, PackageSearch::SearchState answered) {
                matches = std::move(found);
                state = std::string(PackageSearch::StateName(answered));
                answeredState = answered;
                done = true;
            });
        if (!RunFramesUntil([&] { return done; }, SearchWait)) {
            engine::Scheduler::Main().Stop(search);
            std::cerr << "kavero search: no answer in time\n";
            return 4;
        }
    }
    if (json) {
        OrderedJson answer = {{"state", state}, {"matches", OrderedJson::array()}};
        for (const auto& m : matches) {
            answer["matches"].push_back(MatchJson(*m));
        }
        std::cout << JsonLine(answer) << '\n';
    } else {
        std::cout << "state: " << state << '\n';
        for (const auto& m : matches) {
            std::cout << m->code << "  " << m->name << (m->brand.empty() ? "" : " (" + m->brand + ")")
                      << (m->quantity.empty() ? "" : ", " + m->quantity) << '\n';
        }
    }
    std::cout.flush();
    // As `product`: 0 with matches, 3 without, 4 when the search service could not answer.
    if (answeredState == PackageSearch::SearchState::Offline ||
        answeredState == PackageSearch::SearchState::RateLimited) {
        return 4;
    }
    return matches.empty() ? 3 : 0;
}

std::string LocalTime(std::int64_t ticks)
{
    return engine::Text::FormatDate(ticks, "yyyy-MM-dd HH:mm:ss", "en-GB");
}

int History(bool json)
{
    const auto& entries = ScanHistory::Entries();
    if (json) {
        OrderedJson answer = {{"entries", OrderedJson::array()}};
        for (const auto& e : entries) {
            answer["entries"].push_back({{"barcode", e.barcode},
                                         {"name", e.name},
                                         {"brand", e.brand},
                                         {"score", e.score},
                                         {"timeUtcTicks", e.timeUtcTicks},
                                         {"time", LocalTime(e.Time())}});
        }
        std::cout << JsonLine(answer) << '\n';
    } else {
        for (const auto& e : entries) {
            std::cout << LocalTime(e.Time()) << "  " << e.barcode << "  " << e.score << "  " << e.name
                      << (e.brand.empty() ? "" : " (" + e.brand + ")") << '\n';
        }
    }
    std::cout.flush();
    return 0;
}

std::string Joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

} // namespace

bool LookableCode(const std::string& code, const std::string& command)
{
    const std::string trimmed(engine::Text::Trim(code));
    if (Gtin::ValidCheckDigit(trimmed) || CustomProducts::Find(trimmed)) {
        return true;
    }
    std::cerr << "kavero " << command << ": " << ShownInput(code)
              << ": not a barcode (8, 12 or 13 digits, the last one the check digit)\n";
    return false;
}

std::optional<LookupAnswer> AwaitLookup(const std::string& code, bool refresh, const std::string& command)
{
    std::optional<LookupAnswer> answer;
    const engine::RoutineId lookup = OpenFoodFacts::Lookup(
        code, [&](OpenFoodFacts::LookupStatus status, Product found) { answer = {status, std::move(found)}; },
        refresh);
    if (!RunFramesUntil([&] { return answer.has_value(); }, OpenFoodFacts::RequestTimeout + 8)) {
        engine::Scheduler::Main().Stop(lookup);
        std::cerr << "kavero " << command << ": no answer in time\n";
        return std::nullopt;
    }
    return answer;
}

std::optional<Product> LookUpForCommand(const std::string& code, const std::string& command, int& failure)
{
    auto answer = AwaitLookup(code, false, command);
    if (!answer) {
        failure = 4;
        return std::nullopt;
    }
    Product& product = answer->product;
    if (answer->status != OpenFoodFacts::LookupStatus::Found || !product) {
        std::cerr << "kavero " << command << ": " << StatusLine(answer->status, code) << "\n";
        failure = ExitCode(answer->status, product);
        return std::nullopt;
    }
    if (product->Barcode.empty()) {
        product->Barcode = code;
    }
    product->RefreshName();
    return product;
}

void AddProductCommands(CLI::App& app, std::vector<Command>& commands)
{
    auto* product =
        app.add_subcommand("product", "Look a barcode up: demo, hand-entered, cache, offline set, network");
    static std::string code;
    static bool refresh = false;
    static bool productJson = false;
    product->add_flag("--refresh", refresh, "Ask the network first");
    product->add_flag("--json", productJson, "One JSON object");
    product->add_option("CODE", code,
                      "The barcode, or the code `history` lists for a product entered without one (manual-...)")
        ->required();
    commands.push_back({product, [] {
                            return LookupProduct(code, refresh, productJson);
                        }});

    auto* search = app.add_subcommand("search", "Find products by the words on their package");
    static std::vector<std::string> words;
    static bool local = false;
    static bool searchJson = false;
    search->add_flag("--local", local, "Only the built-in package index");
    search->add_flag("--json", searchJson, "One JSON object");
    search->add_option("TEXT", words, "The words")->required();
    commands.push_back({search, [] {
                            return Search(Joined(words), local, searchJson);
                        }});

    auto* history = app.add_subcommand("history", "The products looked at, newest first");
    static bool historyJson = false;
    history->add_flag("--json", historyJson, "One JSON object");
    history->require_subcommand(0, 1);
    auto* clear = history->add_subcommand("clear", "Forget every entry");
    commands.push_back({history, [clear] {
                            if (clear->parsed()) {
                                // The entries would come back at the next start: a failure, not a success.
                                if (!ScanHistory::Clear()) {
                                    std::cerr << "kavero history clear: the history was not cleared\n";
                                    return 1;
                                }
                                return 0;
                            }
                            return History(historyJson);
                        }});
}

} // namespace kavero::cli
