#include "support/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavero::testing {
namespace {

// Test runners may start us without standard streams; the pipes must not take their numbers.
void KeepStandardStreamsTaken()
{
    for (int fd = ::open("/dev/null", O_RDWR); fd >= 0; fd = ::open("/dev/null", O_RDWR)) {
        if (fd > 2) {
            ::close(fd);
            break;
        }
    }
}

bool SameNamespace(const std::string& a, const std::string& b)
{
    struct stat first{};
    struct stat second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_ino == second.st_ino &&
           first.st_dev == second.st_dev;
}

// What went wrong in a child before it could report in words: the step and errno.
struct Failure {
    int step = 0;
    int code = 0;
};

constexpr const char* StepNames[] = {"", "unshare", "uid map", "mount private", "mount", "remount read-only"};

bool WriteFile(const char* path, const char* text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool ok = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    return ok;
}

} // namespace

std::string NsEnter()
{
    const char* path = std::getenv("PATH");
    std::string_view dirs = path && *path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto end = dirs.find(':');
        const std::string candidate = std::string(dirs.substr(0, end)) + "/nsenter";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        dirs = end == std::string_view::npos ? std::string_view() : dirs.substr(end + 1);
    }
    return {};
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options)
{
    KeepStandardStreamsTaken();
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        _err = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // The given variables replace those of this process (getenv finds the first of a name).
    std::vector<std::string> envStrings = options.environment;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        const auto name = entry.substr(0, entry.find('=') + 1);
        const bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                          [&](const std::string& given) { return given.starts_with(name); });
        if (!replaced) {
            envStrings.emplace_back(entry);
        }
    }
    std::vector<char*> envp;
    for (auto& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argvStrings = argv;
    std::vector<char*> args;
    for (auto& a : argvStrings) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);

    // A process joins a mount namespace only while it is the sole user of its file-system context, which
    // a sanitizer's thread in a forked child is not: nsenter, a program of its own, joins it instead.
    if (options.mountNamespaceOf > 0) {
        const std::string base = "/proc/" + std::to_string(options.mountNamespaceOf) + "/ns/";
        std::vector<std::string> enter = {NsEnter(), "--mount=" + base + "mnt"};
        if (!SameNamespace(base + "user", "/proc/self/ns/user")) {
            enter.insert(enter.begin() + 1, {"--user=" + base + "user", "--preserve-credentials"});
        }
        enter.push_back("--");
        argvStrings.insert(argvStrings.begin(), enter.begin(), enter.end());
        args.clear();
        for (auto& a : argvStrings) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(args[0], args.data(), envp.data());
        static constexpr char Message[] = "cannot start the program\n";
        [[maybe_unused]] auto written = ::write(2, Message, sizeof Message - 1);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        _err = std::string("fork: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(err[0]);
        return;
    }
    _pid = pid;
    _out = out[0];
    _errFd = err[0];
}

ChildProcess::~ChildProcess()
{
    if (_pid > 0 && !_reaped) {
        Reap(true);
    }
    for (const int fd : {_out, _errFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool ChildProcess::Drain(int timeoutMs)
{
    pollfd fds[2] = {{_out, POLLIN, 0}, {_errFd, POLLIN, 0}};
    if (_out < 0 && _errFd < 0) {
        return false;
    }
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready <= 0) {
        return true;
    }
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        int& fd = i == 0 ? _out : _errFd;
        if (fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            ::close(fd);
            fd = -1;
            continue;
        }
        if (i == 1) {
            _err.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        _partial.append(buffer, static_cast<std::size_t>(got));
        for (auto end = _partial.find('\n'); end != std::string::npos; end = _partial.find('\n')) {
            _lines.push_back(_partial.substr(0, end));
            _partial.erase(0, end + 1);
        }
    }
    return _out >= 0 || _errFd >= 0;
}

bool ChildProcess::WaitForLine(std::string_view line, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::size_t seen = 0;
    while (true) {
        for (; seen < _lines.size(); ++seen) {
            if (_lines[seen] == line) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() > deadline || !Drain(5)) {
            return false;
        }
    }
}

void ChildProcess::Reap(bool killFirst)
{
    if (killFirst) {
        ::kill(_pid, SIGKILL);
    }
    while (Drain(50)) {
    }
    int status = 0;
    while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
    _status = status;
    _reaped = true;
}

void ChildProcess::Kill()
{
    if (_pid > 0 && !_reaped) {
        Reap(true);
    }
}

int ChildProcess::Wait(double seconds)
{
    if (_pid <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!_reaped) {
        int status = 0;
        const pid_t done = ::waitpid(_pid, &status, WNOHANG);
        if (done == _pid) {
            while (Drain(0)) {
            }
            _status = status;
            _reaped = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Reap(true);
            break;
        }
        Drain(5);
    }
    return WIFEXITED(_status) ? WEXITSTATUS(_status) : -1;
}

MountNamespace::MountNamespace(Kind kind, const std::string& folder, std::size_t bytes)
{
    if (NsEnter().empty()) {
        _unavailable = "nsenter (util-linux) is not installed";
        return;
    }
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
        _unavailable = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const bool root = ::geteuid() == 0;
    const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1";
    const std::string tmpfsOptions = "size=" + std::to_string(bytes) + ",mode=0700";

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        Failure failure;
        const auto fail = [&](int step) {
            failure = {step, errno};
            [[maybe_unused]] auto written = ::write(ready[1], &failure, sizeof failure);
            ::_exit(1);
        };
        // Without root, a user namespace of our own grants the right to mount inside it.
        if (::unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            fail(1);
        }
        if (!root && (!WriteFile("/proc/self/setgroups", "deny") || !WriteFile("/proc/self/uid_map", uidMap.c_str()) ||
                      !WriteFile("/proc/self/gid_map", gidMap.c_str()))) {
            fail(2);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            fail(3);
        }
        if (kind == Kind::FullDisk) {
            if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, tmpfsOptions.c_str()) != 0) {
                fail(4);
            }
        } else {
            if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
                fail(4);
            }
            if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                fail(5);
            }
        }
        [[maybe_unused]] auto written = ::write(ready[1], &failure, sizeof failure);
        char byte = 0;
        while (::read(release[0], &byte, 1) != 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    if (pid < 0) {
        _unavailable = std::string("fork: ") + std::strerror(errno);
        ::close(ready[0]);
        ::close(release[1]);
        return;
    }
    Failure failure{-1, 0};
    const ssize_t got = ::read(ready[0], &failure, sizeof failure);
    ::close(ready[0]);
    _holder = pid;
    _release = release[1];
    if (got != static_cast<ssize_t>(sizeof failure) || failure.step != 0) {
        _unavailable = got == static_cast<ssize_t>(sizeof failure) && failure.step > 0
                           ? std::string(StepNames[failure.step]) + ": " + std::strerror(failure.code)
                           : "the namespace's holder ended";
    }
}

MountNamespace::~MountNamespace()
{
    if (_release >= 0) {
        ::close(_release);
    }
    if (_holder > 0) {
        int status = 0;
        while (::waitpid(_holder, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string MountNamespace::Inside(const std::string& path) const
{
    return "/proc/" + std::to_string(_holder) + "/root" + path;
}

} // namespace kavero::testing
