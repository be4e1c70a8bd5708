// `kavero product` against a database that misbehaves: for each fault, the status line the command
// prints (the label), its wall time (the benchmark's time) and the peak resident memory of the process
// (peak_MB), one row each. Every run starts a fresh process against a fresh server on 127.0.0.1.
//
//     build/bench/bench_network_faults_bench --benchmark_counters_tabular=true
#include "support/fault_server.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace faults = kavero::testing::faults;
using kavero::testing::FaultServer;

constexpr const char* Code = "4000000000109";

std::string Document()
{
    return std::string(R"({"code":")") + Code +
           R"(","status":1,"product":{"product_name":"Bench","nutriments":{"sugars_100g":5}}})";
}

std::string Answer()
{
    return faults::Answer("200 OK", {"Content-Type: application/json"}, Document());
}

struct Run {
    std::string statusLine;
    int exitCode = -1;
    double seconds = 0;
    double peakMb = 0;
};

// The command in a child of its own, so that its peak memory is its own.
Run Product(const std::string& api, const std::filesystem::path& data)
{
    std::vector<std::string> args = {KAVERO_BINARY, "--data-dir", data.string(), "--api",
                                     api,           "product",    Code};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int out[2];
    Run run;
    if (pipe(out) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (spawned != 0) {
        run.statusLine = "cannot start " + args[0];
        return run;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.statusLine = text.substr(0, text.find('\n'));
    return run;
}

struct Case {
    const char* name;
    std::function<FaultServer::Script()> fault; // none: https to a plain HTTP server
    int iterations = 3;
};

void Measure(benchmark::State& state, const Case& c)
{
    std::optional<httplib::Server> plain;
    std::thread plainThread;
    int plainPort = 0;
    if (!c.fault) {
        plain.emplace();
        plain->Get(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(Document(), "application/json");
        });
        plainPort = plain->bind_to_any_port("127.0.0.1");
        plainThread = std::thread([&] { plain->listen_after_bind(); });
        while (!plain->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    double peak = 0;
    Run last;
    for (auto _ : state) {
        const auto data =
            std::filesystem::temp_directory_path() /
            ("kavero-bench-net-" + std::to_string(getpid()) + "-" + std::to_string(state.iterations()));
        std::filesystem::remove_all(data);
        std::optional<FaultServer> server;
        std::string api = "https://127.0.0.1:" + std::to_string(plainPort);
        if (c.fault) {
            server.emplace(c.fault());
            api = server->Url();
        }
        last = Product(api, data);
        state.SetIterationTime(last.seconds);
        peak = std::max(peak, last.peakMb);
        if (std::filesystem::exists(data / "off" / (std::string(Code) + ".json")) && last.exitCode != 0) {
            state.SkipWithError("a failed lookup left a cache file");
        }
        std::filesystem::remove_all(data);
    }
    if (plain) {
        plain->stop();
        plainThread.join();
    }
    state.counters["peak_MB"] = peak;
    state.counters["exit"] = last.exitCode;
    state.SetLabel(last.statusLine);
}

const std::string Block(65536, 'z');

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"fault/good_answer",
         [] {
             return faults::Serve(Answer());
         }},
        {"fault/body_1_byte_per_s",
         [] { return faults::Drip(Answer(), Answer().size() - Document().size(), 1.0); }, 1},
        {"fault/reset_mid_body",
         [] {
             return faults::ResetAfter(Answer(), Answer().size() - 20);
         }},
        {"fault/chunked_cut_short",
         [] {
             const std::string chunked = faults::ChunkedHead() + faults::Chunked(Document(), 32);
             return faults::CloseAfter(chunked, chunked.size() - 5);
         }},
        {"fault/body_shorter_than_length",
         [] {
             return faults::CloseAfter(Answer(), Answer().size() - 1);
         }},
        {"fault/length_400MB_announced",
         [] {
             return faults::Endless(FaultServer::Head("200 OK", {"Content-Length: 400000000"}), Block);
         }},
        {"fault/endless_chunked_body",
         [] {
             return faults::Endless(faults::ChunkedHead(), "10000\r\n" + Block + "\r\n");
         }},
        {"fault/gzip_bomb_300MB",
         [] {
             static const std::string bomb = faults::GzipOfBlanks(300u << 20);
             return faults::Serve(faults::Answer("200 OK", {"Content-Encoding: gzip"}, bomb));
         }},
        {"fault/headers_without_end",
         [] {
             return faults::Endless("HTTP/1.1 200 OK\r\n", "X-Padding: " + std::string(1000, 'p') + "\r\n");
         }},
        {"fault/no_http_status_line",
         [] {
             return faults::Serve("SSH-2.0-OpenSSH_9.2\r\n\r\n");
         }},
        {"fault/429_retry_after_30",
         [] {
             return faults::Serve(faults::Answer("429 Too Many Requests", {"Retry-After: 30"}, "{}"));
         }},
        {"fault/503_retry_after_5",
         [] {
             return faults::Serve(faults::Answer("503 Service Unavailable", {"Retry-After: 5"}, "busy"));
         }},
        {"fault/tls_to_plain_http_port", nullptr},
    };
    return cases;
}

const bool registered = [] {
    for (const Case& c : Cases()) {
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) { Measure(state, c); })
            ->UseManualTime()
            ->Iterations(c.iterations)
            ->Unit(benchmark::kSecond);
    }
    return true;
}();

} // namespace
