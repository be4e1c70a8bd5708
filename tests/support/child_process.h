#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kavero::testing {

/// A program run as a child process with its output read as it comes, that can be waited for or killed
/// at any moment. Ends (killed) with the object.
class ChildProcess {
public:
    struct Options {
        /// "NAME=value" over this process's environment.
        std::vector<std::string> environment;
        /// When not 0, the child runs in the mount namespace of this process (see `MountNamespace`).
        pid_t mountNamespaceOf = 0;
    };

    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// False when the program could not be started (`Err()` says why).
    bool Started() const { return _pid > 0; }
    /// Waits until the child has printed this very line; false when it ended or `seconds` passed first.
    bool WaitForLine(std::string_view line, double seconds);
    /// Ends the child with SIGKILL, now, and collects what it printed before.
    void Kill();
    /// Waits for the end (killing the child after `seconds`). Returns the exit code, or -1 when the child
    /// did not exit by itself.
    int Wait(double seconds = 60);

    /// The lines of standard output read so far.
    const std::vector<std::string>& Lines() const { return _lines; }
    const std::string& Err() const { return _err; }

private:
    // Reads what is there within `timeoutMs`; false once both streams are at their end.
    bool Drain(int timeoutMs);
    void Reap(bool killFirst);

    pid_t _pid = -1;
    int _out = -1;
    int _errFd = -1;
    std::string _partial;
    std::vector<std::string> _lines;
    std::string _err;
    int _status = -1;
    bool _reaped = false;
};

/// The path of util-linux's nsenter, or empty when it is not installed.
std::string NsEnter();

/// A private mount namespace held by a waiting child process, in which a small file system can be
/// mounted over a folder or a folder made read-only, for real, without touching the rest of the
/// machine. Other children enter it with `ChildProcess::Options::mountNamespaceOf`; this process sees
/// its files under `Inside()`.
class MountNamespace {
public:
    enum class Kind { FullDisk, ReadOnly };

    /// `FullDisk`: a tmpfs of `bytes` over `folder` (empty at first); `ReadOnly`: `folder` bound over
    /// itself read-only, with what it holds.
    MountNamespace(Kind kind, const std::string& folder, std::size_t bytes = 0);
    ~MountNamespace();
    MountNamespace(const MountNamespace&) = delete;
    MountNamespace& operator=(const MountNamespace&) = delete;

    /// Empty when the namespace stands; else why it could not be made (no privilege, no support).
    const std::string& Unavailable() const { return _unavailable; }
    pid_t Holder() const { return _holder; }
    /// The path under which this process reaches `path` as the namespace sees it.
    std::string Inside(const std::string& path) const;

private:
    pid_t _holder = -1;
    int _release = -1;
    std::string _unavailable;
};

} // namespace kavero::testing
