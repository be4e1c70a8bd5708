#include "engine/core/files.h"

#include "engine/core/log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {
namespace {

void SetError(std::string* error, std::string_view what, const std::filesystem::path& path, int code)
{
    if (error) {
        *error = std::string(what) + " " + path.string() + ": " + std::strerror(code);
    }
}

bool WriteFully(int fd, std::string_view content)
{
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Temporary files are "." + name + "." + the writer's process id + "." + a random part: a later writer
// can tell the leftovers of a killed process from the file another running process is writing.
std::string TempPrefix(const std::filesystem::path& path)
{
    return "." + path.filename().string() + ".";
}

std::string RandomPart()
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string part;
    for (int i = 0; i < 6; ++i) {
        part += Letters[random() % (sizeof Letters - 1)];
    }
    return part + std::to_string(counter++);
}

// A temporary file's name without its folder: "." + the target's name + "." + the writer's process
// id + "." + a random part; older writers left the process id out.
struct TempName {
    std::string_view target;
    long pid = 0; // 0 when the name has none
};

bool IsRandomPart(std::string_view part)
{
    return part.size() >= 6 && std::all_of(part.begin(), part.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

std::optional<TempName> ParseTempName(std::string_view name)
{
    if (name.size() < 3 || name.front() != '.') {
        return std::nullopt;
    }
    const auto lastDot = name.rfind('.');
    if (lastDot == 0 || !IsRandomPart(name.substr(lastDot + 1))) {
        return std::nullopt;
    }
    TempName temp;
    temp.target = name.substr(1, lastDot - 1);
    const auto pidDot = temp.target.rfind('.');
    if (pidDot != std::string_view::npos) {
        const std::string_view digits = temp.target.substr(pidDot + 1);
        long pid = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (ec == std::errc{} && end == digits.data() + digits.size() && pid > 0) {
            temp.pid = pid;
            temp.target = temp.target.substr(0, pidDot);
        }
    }
    if (temp.target.empty()) {
        return std::nullopt;
    }
    return temp;
}

// A leftover is removed when the process that made it is gone, or (for temporaries without a process
// id, or when the id may have been reused) when it is older than a day. With `target`, only the
// temporaries of that file are looked at; without, those of every file in the folder, but then only
// names with a process id count (other hidden files of the folder are not ours to judge).
void RemoveLeftoversIn(const std::filesystem::path& folder, std::optional<std::string_view> target)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    const long self = static_cast<long>(::getpid());
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const auto temp = ParseTempName(entry->d_name);
        if (!temp || (target && temp->target != *target) || (!target && temp->pid == 0) || temp->pid == self) {
            continue;
        }
        const std::filesystem::path leftover = folder / entry->d_name;
        struct stat info{};
        if (::lstat(leftover.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        const bool writerGone = temp->pid > 0 && ::kill(static_cast<pid_t>(temp->pid), 0) != 0 && errno == ESRCH;
        const bool old = now - info.st_mtime > 24 * 3600;
        if (writerGone || old) {
            ::unlink(leftover.c_str());
        }
    }
    ::closedir(dir);
}

void SyncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // Some file systems cannot flush a folder (EINVAL); the rename itself has happened.
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::optional<std::string> Files::ReadAll(const std::filesystem::path& path, std::string* error,
                                          std::size_t maxBytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, "cannot open", path, errno);
        return std::nullopt;
    }
    const auto tooLarge = [&] {
        if (error) {
            *error = "cannot read " + path.string() + ": larger than " + std::to_string(maxBytes) + " bytes";
        }
        ::close(fd);
        return std::nullopt;
    };
    struct stat info{};
    if (::fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            ::close(fd);
            SetError(error, "cannot read", path, EISDIR);
            return std::nullopt;
        }
        if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
            return tooLarge();
        }
    }
    std::string content;
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            ::close(fd);
            SetError(error, "cannot read", path, code);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        // Devices and files that grow while read have no trustworthy size: the limit holds here too.
        if (content.size() + static_cast<std::size_t>(got) > maxBytes) {
            return tooLarge();
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

bool Files::WriteAtomic(const std::filesystem::path& path, std::string_view content, std::string* error,
                        Access access)
{
    // A write past a file-size limit must fail with an error, not end the process.
    static const bool ignoreFileSizeSignal = [] { return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR; }();
    (void)ignoreFileSizeSignal;

    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        if (error) {
            *error = "cannot create " + folder.string() + ": " + ec.message();
        }
        return false;
    }

    // Created with the final permissions, so the content is never readable by others, not even briefly;
    // the umask still applies.
    const mode_t mode = access == Access::Private ? 0600 : 0666;
    const std::string prefix = (folder / TempPrefix(path)).string() + std::to_string(::getpid()) + ".";
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = prefix + RandomPart();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        SetError(error, "cannot create a temporary file in", folder, errno);
        return false;
    }
    const auto fail = [&](std::string_view what, const std::filesystem::path& subject) {
        const int code = errno;
        ::unlink(temp.c_str());
        SetError(error, what, subject, code);
        return false;
    };
    if (!WriteFully(fd, content)) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return fail("cannot write", temp);
    }
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return fail("cannot flush", temp);
    }
    if (::close(fd) != 0) {
        return fail("cannot close", temp);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail("cannot replace", path);
    }
    SyncFolder(folder);
    RemoveLeftoversIn(folder, path.filename().string());
    return true;
}

void Files::RemoveLeftovers(const std::filesystem::path& folder)
{
    static std::mutex mutex;
    static std::set<std::filesystem::path> swept;
    {
        const std::lock_guard lock(mutex);
        if (!swept.insert(folder.lexically_normal()).second) {
            return;
        }
    }
    RemoveLeftoversIn(folder, std::nullopt);
}

Files::Stamp Files::StampOf(const std::filesystem::path& path)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

namespace {

// The locks this process holds, by lock file: a store that changes another while it holds the lock must
// not wait for itself (flock locks belong to an open file, not to the process).
std::map<std::string, int>& HeldLocks()
{
    static std::map<std::string, int> held;
    return held;
}

std::mutex& HeldLocksMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

Files::StoreLock::StoreLock(const std::filesystem::path& folder)
    : _path((folder / ".kavero.lock").lexically_normal().string())
{
    {
        const std::lock_guard guard(HeldLocksMutex());
        if (const auto held = HeldLocks().find(_path); held != HeldLocks().end()) {
            ++held->second;
            _nested = true;
            return;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const int fd = ::open(_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // A bounded wait: a stopped process holding the lock must not hang this one.
    for (int waited = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; waited += 5) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= MaxWaitMs) {
            Log::Warning("store lock: " + _path + " is held by another process; going on without it");
            ::close(fd);
            return;
        }
        ::usleep(5000);
    }
    _fd = fd;
    const std::lock_guard guard(HeldLocksMutex());
    HeldLocks()[_path] = 1;
}

Files::StoreLock::~StoreLock()
{
    const std::lock_guard guard(HeldLocksMutex());
    if (_nested) {
        --HeldLocks()[_path];
        return;
    }
    if (_fd >= 0) {
        HeldLocks().erase(_path);
        ::flock(_fd, LOCK_UN);
        ::close(_fd);
    }
}

std::optional<std::filesystem::path> Files::SetAside(const std::filesystem::path& path, std::string* error)
{
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc);
    std::filesystem::path aside = path;
    aside += std::string(".bad-") + stamp;
    // Two failures within one second keep both files.
    for (int n = 2; std::filesystem::exists(aside) && n < 1000; ++n) {
        aside = path;
        aside += std::string(".bad-") + stamp + "-" + std::to_string(n);
    }
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec) {
        if (error) {
            *error = "cannot move " + path.string() + " aside: " + ec.message();
        }
        return std::nullopt;
    }
    return aside;
}

} // namespace engine
