#include "engine/platform/share.h"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "engine/core/files.h"
#include "engine/core/log.h"

extern char** environ;

namespace engine::Platform {
namespace {

constexpr std::string_view Signature("\x89PNG\r\n\x1a\n", 8);
constexpr std::size_t MaxNameBytes = 200;

void Put32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

std::uint32_t Get32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::filesystem::path Home()
{
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) : std::filesystem::path("/tmp");
}

// The first line `xdg-user-dir PICTURES` prints; empty when it cannot run or names the home folder
// itself (its answer when no pictures folder is configured).
std::filesystem::path PicturesFromXdg()
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string program = "xdg-user-dir";
    std::string argument = "PICTURES";
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    if (failed == 0) {
        std::array<char, 512> buffer{};
        ssize_t n = 0;
        while ((n = read(pipeFds[0], buffer.data(), buffer.size())) > 0 && out.size() < 4096) {
            out.append(buffer.data(), static_cast<std::size_t>(n));
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            out.clear();
        }
    }
    close(pipeFds[0]);
    if (const auto end = out.find('\n'); end != std::string::npos) {
        out.resize(end);
    }
    if (out.empty() || out.front() != '/') {
        return {};
    }
    std::error_code ec;
    const std::filesystem::path found(out);
    if (std::filesystem::equivalent(found, Home(), ec)) {
        return {};
    }
    return found;
}

void OpenInViewer(const std::filesystem::path& file)
{
    const char* configured = std::getenv("KAVERO_IMAGE_VIEWER");
    std::string viewer = configured && *configured ? configured : "xdg-open";
    std::string path = file.string();
    char* argv[] = {viewer.data(), path.data(), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, viewer.c_str(), nullptr, nullptr, argv, environ);
    if (failed != 0) {
        Log::Warning("share: " + viewer + ": " + std::strerror(failed));
        return;
    }
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

std::string Share::SafeName(std::string_view name)
{
    std::string safe;
    for (const char c : name) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                        c == '_';
        safe.push_back(ok ? c : '_');
    }
    if (safe.find_first_not_of('_') == std::string::npos) {
        return "kavero";
    }
    // Within the 255 bytes of a file name, with the extension and an atomic write's suffix.
    if (safe.size() > MaxNameBytes) {
        safe.resize(MaxNameBytes);
    }
    return safe;
}

std::filesystem::path Share::Folder()
{
    std::filesystem::path pictures = PicturesFromXdg();
    if (pictures.empty()) {
        pictures = Home() / "Pictures";
    }
    return pictures / "Kavero";
}

std::optional<std::string> Share::WithText(std::string_view png, std::string_view keyword, std::string_view text)
{
    // Signature, then the IHDR chunk: length (13), type, data, CRC.
    constexpr std::size_t headerEnd = 8 + 4 + 4 + 13 + 4;
    if (png.size() < headerEnd || png.substr(0, 8) != Signature || png.substr(12, 4) != "IHDR" ||
        Get32(png, 8) != 13) {
        return std::nullopt;
    }
    std::string chunk = "iTXt";
    chunk += keyword;
    chunk.push_back('\0');
    chunk.push_back('\0'); // not compressed
    chunk.push_back('\0'); // compression method
    chunk.push_back('\0'); // no language tag
    chunk.push_back('\0'); // no translated keyword
    chunk += text;
    std::string out(png.substr(0, headerEnd));
    Put32(out, static_cast<std::uint32_t>(chunk.size() - 4));
    out += chunk;
    Put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()))));
    out += png.substr(headerEnd);
    return out;
}

std::optional<std::filesystem::path> Share::Image(const std::filesystem::path& file, std::string_view text,
                                                  std::string_view title, std::string_view name)
{
    const auto png = Files::ReadAll(file);
    if (!png) {
        Log::Warning("share: cannot read " + file.string());
        return std::nullopt;
    }
    auto described = WithText(*png, "Description", text);
    if (!described) {
        Log::Warning("share: not a PNG: " + file.string());
        return std::nullopt;
    }
    if (!title.empty()) {
        described = WithText(*described, "Title", title);
    }
    const auto copy = Folder() / (SafeName(name) + ".png");
    // Each product has its own copy: what a killed share of another product left goes now.
    Files::RemoveLeftovers(copy.parent_path());
    std::string error;
    if (!Files::WriteAtomic(copy, *described, &error)) {
        Log::Warning("share: " + error);
        return std::nullopt;
    }
    Log::Info("shared: " + copy.string());
    OpenInViewer(copy);
    return copy;
}

} // namespace engine::Platform
