#include "support/run_command.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace kavero::testing {
namespace {

std::string Binary()
{
    const char* bin = std::getenv("KAVERO_BIN");
    return bin ? bin : "kavero";
}

} // namespace

CommandResult RunKavero(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                        const std::string& input)
{
    // Test runners may start us without standard streams; the pipes must not take their numbers.
    for (int fd = open("/dev/null", O_RDWR); fd >= 0; fd = open("/dev/null", O_RDWR)) {
        if (fd > 2) {
            close(fd);
            break;
        }
    }
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<std::string> argvStrings = {Binary()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        envStrings.emplace_back(*e);
    }
    envStrings.insert(envStrings.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, argvStrings[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    CommandResult result;
    if (spawned != 0) {
        result.err = "cannot start " + argvStrings[0] + ": " + std::strerror(spawned);
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return result;
    }
    if (!input.empty()) {
        [[maybe_unused]] auto written = write(in[1], input.data(), input.size());
    }
    close(in[1]);

    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKb = usage.ru_maxrss;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<engine::OrderedJson> JsonLines(const std::string& out)
{
    std::vector<engine::OrderedJson> lines;
    std::istringstream stream(out);
    std::string line;
    while (std::getline(stream, line)) {
        auto json = engine::ParseOrderedJson(line);
        EXPECT_TRUE(json) << line;
        if (json) {
            lines.push_back(std::move(*json));
        }
    }
    return lines;
}

const engine::OrderedJson* FindSceneNode(const engine::OrderedJson& nodes, const std::string& name)
{
    for (const auto& node : nodes) {
        if (node["name"] == name) {
            return &node;
        }
        if (const auto* found = FindSceneNode(node["children"], name)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace kavero::testing
