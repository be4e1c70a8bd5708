// The package search against SQLite FTS5 (bm25, unicode61 remove_diacritics 2) on the same names and
// the same queries, at 10 000, 50 000 and 169 000 names: per-query p50 and p95, how often the product a
// query was made from is in the top 5, and a whole `kavero search --local` call (time and peak memory)
// against a whole call of an FTS5 lookup (and, for the start alone, a call of `kavero --version`). The queries are made from the products themselves: name and
// brand as printed, and noisy forms of them (a typo, a dropped word, the quantity added, lower case).
//
// Point KAVERO_BENCH_RESOURCES at a resource folder built with `kavero-offline --thin` (it holds the
// European extract's 168,768 names); without it the benchmarks are skipped.
#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/resources.h"
#include "engine/core/text.h"
#include "kavero/products/package_index.h"
#include "kavero/products/package_search.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kavero::PackageIndex;
using kavero::PackageSearch;
using Clock = std::chrono::steady_clock;

// A whole FTS5 call: this program started again with the database and the query in its environment.
const bool fts5Call = [] {
    const char* db = std::getenv("KAVERO_BENCH_FTS5_CALL_DB");
    const char* query = std::getenv("KAVERO_BENCH_FTS5_CALL_QUERY");
    if (!db || !query) {
        return false;
    }
    sqlite3* handle = nullptr;
    sqlite3_open_v2(db, &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "SELECT code, name FROM names WHERE names MATCH ?1 ORDER BY bm25(names) LIMIT 8",
                       -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, query, -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::printf("%s  %s\n", sqlite3_column_text(statement, 0), sqlite3_column_text(statement, 1));
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    std::exit(0);
}();

// Whole calls are started by a helper forked before this program grows: a child's peak memory counts
// what it inherits at the start, and the helper's is small.
class Launcher {
public:
    static Launcher& Get()
    {
        static Launcher launcher;
        return launcher;
    }

    // Runs a program to its end, its standard output discarded: wall milliseconds and peak megabytes.
    std::pair<double, double> Run(const std::vector<std::string>& args, const std::vector<std::string>& env)
    {
        std::string request;
        for (const auto& part : {args, env}) {
            request += std::to_string(part.size()) + '\n';
            for (const std::string& text : part) {
                request += std::to_string(text.size()) + '\n' + text;
            }
        }
        const std::string size = std::to_string(request.size()) + '\n';
        Write(_toHelper, size + request);
        double answer[2] = {0, 0};
        Read(_fromHelper, answer, sizeof answer);
        return {answer[0], answer[1]};
    }

private:
    Launcher()
    {
        int requests[2], answers[2];
        if (pipe(requests) != 0 || pipe(answers) != 0) {
            std::abort();
        }
        if (fork() == 0) {
            close(requests[1]);
            close(answers[0]);
            Serve(requests[0], answers[1]);
            _exit(0);
        }
        close(requests[0]);
        close(answers[1]);
        _toHelper = requests[1];
        _fromHelper = answers[0];
    }

    static void Write(int fd, const std::string& bytes)
    {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                std::abort();
            }
            done += static_cast<std::size_t>(n);
        }
    }
    static bool Read(int fd, void* into, std::size_t size)
    {
        auto* bytes = static_cast<char*>(into);
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = read(fd, bytes + done, size - done);
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    static bool ReadLine(int fd, std::size_t& number)
    {
        std::string digits;
        for (char c; Read(fd, &c, 1);) {
            if (c == '\n') {
                number = std::stoul(digits);
                return true;
            }
            digits += c;
        }
        return false;
    }

    [[noreturn]] static void Serve(int requests, int answers)
    {
        for (std::size_t size = 0; ReadLine(requests, size);) {
            std::string request(size, '\0');
            Read(requests, request.data(), size);
            std::size_t at = 0;
            const auto number = [&] {
                const std::size_t end = request.find('\n', at);
                const std::size_t value = std::stoul(request.substr(at, end - at));
                at = end + 1;
                return value;
            };
            std::vector<std::vector<std::string>> parts(2);
            for (auto& part : parts) {
                for (std::size_t count = number(); count > 0; --count) {
                    const std::size_t length = number();
                    part.push_back(request.substr(at, length));
                    at += length;
                }
            }
            std::vector<std::string> environment;
            for (char** e = environ; *e; ++e) {
                environment.emplace_back(*e);
            }
            environment.insert(environment.end(), parts[1].begin(), parts[1].end());
            std::vector<char*> argv, envp;
            for (auto& a : parts[0]) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            for (auto& e : environment) {
                envp.push_back(e.data());
            }
            envp.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            const auto start = std::chrono::steady_clock::now();
            pid_t pid = 0;
            double answer[2] = {0, 0};
            if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
                int status = 0;
                rusage usage{};
                wait4(pid, &status, 0, &usage);
                answer[0] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                answer[1] = static_cast<double>(usage.ru_maxrss) / 1024.0;
            }
            posix_spawn_file_actions_destroy(&actions);
            Write(answers, std::string(reinterpret_cast<const char*>(answer), sizeof answer));
        }
        _exit(0);
    }

    int _toHelper = -1;
    int _fromHelper = -1;
};

const bool launcherStarted = (Launcher::Get(), true);

struct Query {
    std::string text;
    std::string code; // the product it was made from
    const char* kind;
};

struct Size {
    std::size_t names = 0;
    fs::path folder; // resources for a whole call: the index file and the texts
    fs::path database;
    std::vector<Query> queries;
};

struct Figures {
    double p50 = 0, p95 = 0, top5 = 0;
};

std::map<std::size_t, Figures> g_ours, g_fts5, g_json;
std::map<std::size_t, std::vector<std::vector<std::string>>> g_oursResults;
std::map<std::size_t, std::size_t> g_same;
std::map<std::size_t, std::pair<double, double>> g_oursCall, g_fts5Call; // ms, MB

// The JSON index of the thin build, as text.
const std::optional<std::string>& IndexText()
{
    static const auto text = []() -> std::optional<std::string> {
        const char* root = std::getenv("KAVERO_BENCH_RESOURCES");
        if (!root) {
            return std::nullopt;
        }
        engine::Resources::SetRoot(root);
        return engine::Resources::LoadText("PackageIndex");
    }();
    return text;
}

const std::vector<PackageIndex::Item>* AllItems()
{
    static const auto items = []() -> std::optional<std::vector<PackageIndex::Item>> {
        return IndexText() ? PackageSearch::IndexItems(*IndexText()) : std::nullopt;
    }();
    return items ? &*items : nullptr;
}

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            words.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

std::string Join(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// Every n-th product with a name of two words or more, and five queries from each.
std::vector<Query> MakeQueries(const std::vector<PackageIndex::Item>& items, std::size_t count)
{
    std::vector<Query> queries;
    const std::size_t step = std::max<std::size_t>(1, items.size() / (count * 3));
    std::map<std::string, int> codes;
    for (const auto& item : items) {
        ++codes[item.code];
    }
    std::size_t made = 0;
    for (std::size_t i = step / 2; i < items.size() && made < count; i += step) {
        const auto& item = items[i];
        const std::vector<std::string> words = Split(item.name);
        if (words.size() < 2 || codes[item.code] != 1 || item.code.size() < 8) {
            continue;
        }
        ++made;
        const std::string clean = item.brand.empty() ? item.name : item.brand + " " + item.name;
        queries.push_back({clean, item.code, "clean"});
        // A typo: two letters of the longest word swapped.
        std::vector<std::string> typo = words;
        auto longest = std::max_element(typo.begin(), typo.end(),
                                        [](const auto& a, const auto& b) { return a.size() < b.size(); });
        if (longest->size() >= 5) {
            std::swap((*longest)[2], (*longest)[3]);
        }
        queries.push_back({Join(typo), item.code, "typo"});
        std::vector<std::string> dropped = words;
        dropped.erase(dropped.begin() + static_cast<std::ptrdiff_t>(dropped.size() / 2));
        queries.push_back({(item.brand.empty() ? "" : item.brand + " ") + Join(dropped), item.code, "dropped"});
        queries.push_back({clean + " " + item.quantity, item.code, "quantity"});
        queries.push_back({engine::Text::ToLowerInvariant(clean), item.code, "lower"});
    }
    return queries;
}

// FTS5's query: the words, each quoted, any of them.
std::string Fts5Query(const std::string& text)
{
    std::string query;
    for (const std::string& word : Split(PackageSearch::Normalize(text))) {
        query += (query.empty() ? "" : " OR ") + ("\"" + word + "\"");
    }
    return query;
}

const Size* Prepare(std::size_t names)
{
    static std::map<std::size_t, Size> sizes;
    if (const auto it = sizes.find(names); it != sizes.end()) {
        return &it->second;
    }
    const auto* all = AllItems();
    if (!all) {
        return nullptr;
    }
    Size& size = sizes[names];
    const std::vector<PackageIndex::Item> items(all->begin(),
                                                all->begin() + static_cast<std::ptrdiff_t>(std::min(names, all->size())));
    size.names = items.size();
    size.folder = fs::temp_directory_path() / ("kavero-search-bench-" + std::to_string(names));
    fs::create_directories(size.folder);
    engine::Files::WriteAtomic(size.folder / std::string(PackageIndex::FileName),
                               PackageIndex::Build(items, &PackageSearch::Normalize));
    fs::copy_file(fs::path(KAVERO_SOURCE_RESOURCES) / "Strings.json", size.folder / "Strings.json",
                  fs::copy_options::overwrite_existing);
    {
        // The JSON index of the same items, for the search as it was.
        const auto root = engine::OrderedJson::parse(*IndexText());
        engine::OrderedJson slice = engine::OrderedJson::array();
        for (std::size_t i = 0; i < size.names && i < root["items"].size(); ++i) {
            slice.push_back(root["items"][i]);
        }
        fs::create_directories(size.folder / "json");
        engine::Files::WriteAtomic(size.folder / "json" / "PackageIndex.json",
                                   engine::OrderedJson{{"items", std::move(slice)}}.dump());
    }
    size.database = size.folder / "names.db";
    fs::remove(size.database);
    sqlite3* db = nullptr;
    sqlite3_open(size.database.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE VIRTUAL TABLE names USING fts5(code UNINDEXED, name, brand, quantity, "
                 "tokenize = 'unicode61 remove_diacritics 2'); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO names VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr);
    for (const auto& item : items) {
        sqlite3_bind_text(insert, 1, item.code.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, item.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, item.brand.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, item.quantity.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT; INSERT INTO names(names) VALUES ('optimize')", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    size.queries = MakeQueries(items, 100);
    return &size;
}

Figures Summarise(std::vector<double> times, std::size_t hits, std::size_t count)
{
    std::sort(times.begin(), times.end());
    Figures f;
    f.p50 = times[times.size() / 2];
    f.p95 = times[times.size() * 95 / 100];
    f.top5 = 100.0 * static_cast<double>(hits) / static_cast<double>(count);
    return f;
}

void Report(benchmark::State& state, const Figures& f)
{
    state.counters["p50_ms"] = f.p50;
    state.counters["p95_ms"] = f.p95;
    state.counters["top5_pct"] = f.top5;
}

void Search(benchmark::State& state, bool fromJson)
{
    const Size* size = Prepare(static_cast<std::size_t>(state.range(0)));
    if (!size) {
        state.SkipWithError("set KAVERO_BENCH_RESOURCES to a folder built with kavero-offline --thin");
        return;
    }
    engine::Resources::SetRoot(fromJson ? size->folder / "json" : size->folder);
    PackageSearch::ResetForTests();
    PackageSearch::EnsureIndex();
    PackageSearch::Weight("warm"); // the JSON index counts its word frequencies on first use
    std::vector<std::vector<std::string>> results;
    std::vector<double> times;
    std::size_t hits = 0;
    for (auto _ : state) {
        times.clear();
        hits = 0;
        results.clear();
        for (const Query& query : size->queries) {
            const auto start = Clock::now();
            const auto found = PackageSearch::Local(query.text, 8);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            for (std::size_t i = 0; i < found.size() && i < 5; ++i) {
                hits += found[i]->code == query.code ? 1 : 0;
            }
            results.emplace_back();
            for (const auto& match : found) {
                results.back().push_back(match->code);
            }
        }
    }
    auto& figures = (fromJson ? g_json : g_ours)[size->names];
    figures = Summarise(times, hits, size->queries.size());
    Report(state, figures);
    if (fromJson) {
        const auto& mapped = g_oursResults[size->names];
        std::size_t same = 0;
        for (std::size_t i = 0; i < results.size() && i < mapped.size(); ++i) {
            same += results[i] == mapped[i] ? 1 : 0;
        }
        g_same[size->names] = same;
        state.counters["same_results"] = static_cast<double>(same);
    } else {
        g_oursResults[size->names] = results;
    }
    PackageSearch::ResetForTests();
}

void Ours(benchmark::State& state) { Search(state, false); }
// The search as it was: the JSON index, parsed and scanned whole; the same results are expected.
void OursFromJson(benchmark::State& state) { Search(state, true); }

void Fts5(benchmark::State& state)
{
    const Size* size = Prepare(static_cast<std::size_t>(state.range(0)));
    if (!size) {
        state.SkipWithError("set KAVERO_BENCH_RESOURCES to a folder built with kavero-offline --thin");
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(size->database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT code FROM names WHERE names MATCH ?1 ORDER BY bm25(names) LIMIT 8", -1,
                       &select, nullptr);
    std::vector<double> times;
    std::size_t hits = 0;
    for (auto _ : state) {
        times.clear();
        hits = 0;
        for (const Query& query : size->queries) {
            const std::string match = Fts5Query(query.text);
            const auto start = Clock::now();
            sqlite3_bind_text(select, 1, match.c_str(), -1, SQLITE_TRANSIENT);
            std::vector<std::string> found;
            while (sqlite3_step(select) == SQLITE_ROW) {
                found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
            }
            sqlite3_reset(select);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            for (std::size_t i = 0; i < found.size() && i < 5; ++i) {
                hits += found[i] == query.code ? 1 : 0;
            }
        }
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    g_fts5[size->names] = Summarise(times, hits, size->queries.size());
    Report(state, g_fts5[size->names]);
}

std::pair<double, double> Call(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    return Launcher::Get().Run(args, env);
}

void WholeCall(benchmark::State& state, bool fts5)
{
    const Size* size = Prepare(static_cast<std::size_t>(state.range(0)));
    if (!size) {
        state.SkipWithError("set KAVERO_BENCH_RESOURCES to a folder built with kavero-offline --thin");
        return;
    }
    const fs::path data = size->folder / "data";
    std::pair<double, double> worst{0, 0};
    std::vector<double> times;
    for (auto _ : state) {
        for (std::size_t i = 0; i < size->queries.size(); i += size->queries.size() / 10) {
            const Query& query = size->queries[i];
            const auto [ms, mb] =
                fts5 ? Call({fs::read_symlink("/proc/self/exe").string()},
                            {"KAVERO_BENCH_FTS5_CALL_DB=" + size->database.string(),
                             "KAVERO_BENCH_FTS5_CALL_QUERY=" + Fts5Query(query.text)})
                     : Call({KAVERO_BINARY, "search", "--local", query.text},
                            {"KAVERO_RESOURCES=" + size->folder.string(), "KAVERO_DATA_DIR=" + data.string()});
            times.push_back(ms);
            worst.second = std::max(worst.second, mb);
        }
    }
    std::sort(times.begin(), times.end());
    worst.first = times[times.size() / 2];
    (fts5 ? g_fts5Call : g_oursCall)[size->names] = worst;
    state.counters["call_ms_p50"] = worst.first;
    state.counters["peak_MB"] = worst.second;
}

// The program's own start and exit, with nothing searched: `kavero --version`.
std::pair<double, double> g_versionCall{0, 0};
void VersionCall(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            const auto [ms, mb] = Call({KAVERO_BINARY, "--version"}, {});
            times.push_back(ms);
            g_versionCall.second = std::max(g_versionCall.second, mb);
        }
    }
    std::sort(times.begin(), times.end());
    g_versionCall.first = times[times.size() / 2];
    state.counters["call_ms_p50"] = g_versionCall.first;
    state.counters["peak_MB"] = g_versionCall.second;
}
BENCHMARK(VersionCall)->Iterations(1)->Unit(benchmark::kMillisecond);

void OursWholeCall(benchmark::State& state) { WholeCall(state, false); }
void Fts5WholeCall(benchmark::State& state) { WholeCall(state, true); }

BENCHMARK(Ours)->Arg(10000)->Arg(50000)->Arg(169000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OursFromJson)->Arg(10000)->Arg(169000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Fts5)->Arg(10000)->Arg(50000)->Arg(169000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OursWholeCall)->Arg(10000)->Arg(169000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Fts5WholeCall)->Arg(10000)->Arg(169000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The ranking of a merge's worth of candidates, with no index behind it.
void RankCandidates(benchmark::State& state)
{
    const Size* size = Prepare(10000);
    if (!size) {
        state.SkipWithError("set KAVERO_BENCH_RESOURCES to a folder built with kavero-offline --thin");
        return;
    }
    engine::Resources::SetRoot(size->folder);
    PackageSearch::ResetForTests();
    const auto candidates = PackageSearch::Local("chocolate", 32);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PackageSearch::Rank(candidates, size->queries[i++ % size->queries.size()].text, 32));
    }
    PackageSearch::ResetForTests();
}
BENCHMARK(RankCandidates)->Unit(benchmark::kMicrosecond);

const struct Summary {
    ~Summary()
    {
        if (g_versionCall.first > 0) {
            std::printf("kavero --version: %.0f ms, %.0f MB\n", g_versionCall.first, g_versionCall.second);
        }
        for (const auto& [names, ours] : g_ours) {
            const auto fts5 = g_fts5.find(names);
            if (fts5 == g_fts5.end()) {
                continue;
            }
            std::printf("package search at %zu names: p50 %.3f ms (FTS5 %.3f, %.2f×), p95 %.3f ms (FTS5 %.3f), "
                        "top 5 %.0f %% (FTS5 %.0f %%)",
                        names, ours.p50, fts5->second.p50, ours.p50 / fts5->second.p50, ours.p95, fts5->second.p95,
                        ours.top5, fts5->second.top5);
            if (const auto json = g_json.find(names); json != g_json.end()) {
                std::printf("; the JSON index before: p50 %.3f ms, same results for %zu of %zu queries", json->second.p50,
                            g_same[names], g_oursResults[names].size());
            }
            const auto call = g_oursCall.find(names);
            const auto fts5Call = g_fts5Call.find(names);
            if (call != g_oursCall.end() && fts5Call != g_fts5Call.end()) {
                std::printf("; whole call %.0f ms, %.0f MB (FTS5 %.0f ms, %.0f MB)", call->second.first,
                            call->second.second, fts5Call->second.first, fts5Call->second.second);
            }
            std::printf("\n");
        }
    }
} summary;

} // namespace
