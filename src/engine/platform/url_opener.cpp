#include "engine/platform/url_opener.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "engine/core/log.h"

extern char** environ;

namespace engine {

bool Platform::IsOpenableUrl(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size() || url.substr(0, scheme.size()) != scheme) {
        return false;
    }
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

namespace {

// The program's path as posix_spawnp would find it, or empty. Looked up first so that a missing opener is
// reported on every system: where vfork is emulated (qemu-user), spawn cannot report a failed exec.
std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const auto end = folders.find(':');
        std::string folder(folders.substr(0, end));
        folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

} // namespace

bool Platform::OpenUrl(std::string_view url)
{
    if (!IsOpenableUrl(url)) {
        Log::Warning("url not opened: only https addresses are opened");
        return false;
    }
    const char* configured = std::getenv("KAVERO_URL_OPENER");
    std::string opener = configured && *configured ? configured : "xdg-open";
    std::string program = FindProgram(opener);
    if (program.empty()) {
        Log::Warning("url not opened: " + opener + ": " + std::strerror(ENOENT));
        return false;
    }
    std::string address(url);
    char* argv[] = {opener.data(), address.data(), nullptr};

    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (failed != 0) {
        Log::Warning("url not opened: " + opener + ": " + std::strerror(failed));
        return false;
    }
    // The browser may run for long; reap the opener without making the frame wait for it.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace engine
