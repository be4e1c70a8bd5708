#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine::Files {

/// Reads are refused above this size unless the caller allows more: a device or a huge file must not
/// fill the memory.
inline constexpr std::size_t DefaultMaxRead = 64u * 1024u * 1024u;
/// The limit for a JSON store or a product document: none comes near it, and parsing takes a multiple.
inline constexpr std::size_t MaxStoreRead = 8u * 1024u * 1024u;

/// The whole file, or absent when it cannot be read or is larger than `maxBytes` (`error`, when
/// given, says why).
std::optional<std::string> ReadAll(const std::filesystem::path& path, std::string* error = nullptr,
                                   std::size_t maxBytes = DefaultMaxRead);

/// Who may read a written file: `Shared` as the umask allows (pictures, resources), `Private` only its
/// owner (the user's stores: history, diary, profile, cache).
enum class Access { Shared, Private };

/// Writes the whole file through a temporary file in the same folder, flushed and renamed over the
/// old one, then flushes the folder: a failure or a crash at any step leaves the old file as it was.
/// Temporary files left by writers that were killed are removed. Creates the folder when missing.
/// Returns false on failure, with the reason in `error` when given.
bool WriteAtomic(const std::filesystem::path& path, std::string_view content, std::string* error = nullptr,
                 Access access = Access::Shared);

/// Removes the temporary files that writers which are gone left in the folder, whichever file they were
/// writing: a store calls it when it is first used, so that a killed write leaves nothing behind for
/// long. The first call for a folder in a run does the work; later ones return at once.
void RemoveLeftovers(const std::filesystem::path& folder);

/// What tells one version of a file from another: a rewrite through `WriteAtomic` makes a new file, so
/// any change shows in the identity, the size or the time.
struct Stamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const Stamp&) const = default;
};
Stamp StampOf(const std::filesystem::path& path);

/// Holds the lock of the stores in a folder against other processes, while a store reads its file,
/// changes it and writes it back, so that two running apps do not lose each other's changes. The lock
/// is a `flock` on ".kavero.lock" in the folder. When it cannot be had (a read-only or full folder, or
/// another process that keeps it for more than `MaxWaitMs`), the change goes ahead without it. Taken
/// again by the process that holds it, it is already held.
class StoreLock {
public:
    static constexpr int MaxWaitMs = 2000;

    explicit StoreLock(const std::filesystem::path& folder);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool Held() const { return _fd >= 0 || _nested; }

private:
    std::string _path;
    int _fd = -1;
    bool _nested = false;
};

/// Moves a store file that cannot be read aside (next to it, as name + ".bad-" + a UTC time stamp), so
/// that the next save does not overwrite what the user had. Returns the new path, or absent (with the
/// reason in `error`) when it could not be moved.
std::optional<std::filesystem::path> SetAside(const std::filesystem::path& path, std::string* error = nullptr);

} // namespace engine::Files
