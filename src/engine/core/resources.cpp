#include "engine/core/resources.h"

#include <array>
#include <cstdlib>
#include <unistd.h>
#include <zlib.h>

#include "engine/core/files.h"
#include "engine/core/log.h"

namespace engine {
namespace {

std::filesystem::path& RootOverride()
{
    static std::filesystem::path root;
    return root;
}

std::filesystem::path ExecutableFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

// A resource name is a relative path inside the root: no absolute paths, no "..".
bool IsSafeName(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) {
        return false;
    }
    for (const auto& part : std::filesystem::path(name)) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

std::optional<std::string> Inflate(const std::string& compressed)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 32) != Z_OK) {
        return std::nullopt;
    }
    std::string out;
    std::array<char, 1 << 16> buffer{};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&stream);
            return std::nullopt;
        }
        out.append(buffer.data(), buffer.size() - stream.avail_out);
    }
    inflateEnd(&stream);
    return out;
}

} // namespace

std::filesystem::path Resources::Root()
{
    if (!RootOverride().empty()) {
        return RootOverride();
    }
    if (const char* env = std::getenv("KAVERO_RESOURCES"); env && *env) {
        return env;
    }
    const auto folder = ExecutableFolder();
    std::error_code ec;
    if (!folder.empty() && std::filesystem::is_directory(folder / "resources", ec)) {
        return folder / "resources";
    }
    return folder.parent_path() / "share" / "kavero";
}

void Resources::SetRoot(const std::filesystem::path& root) { RootOverride() = root; }

std::optional<std::filesystem::path> Resources::Find(std::string_view name)
{
    if (!IsSafeName(name)) {
        return std::nullopt;
    }
    const auto base = Root() / std::filesystem::path(name);
    for (const char* suffix : {"", ".json", ".txt", ".gz", ".json.gz", ".txt.gz"}) {
        auto candidate = base;
        candidate += suffix;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Resources::LoadText(std::string_view name)
{
    const auto path = Find(name);
    if (!path) {
        return std::nullopt;
    }
    std::string error;
    auto content = Files::ReadAll(*path, &error);
    if (!content) {
        Log::Warning("resource " + std::string(name) + ": " + error);
        return std::nullopt;
    }
    if (path->extension() == ".gz") {
        content = Inflate(*content);
        if (!content) {
            Log::Warning("resource " + std::string(name) + ": damaged compressed file");
        }
    }
    return content;
}

std::optional<Json> Resources::LoadJson(std::string_view name, std::string* error)
{
    const auto text = LoadText(name);
    return text ? ParseJson(*text, error) : std::nullopt;
}

std::optional<OrderedJson> Resources::LoadOrderedJson(std::string_view name, std::string* error)
{
    const auto text = LoadText(name);
    return text ? ParseOrderedJson(*text, error) : std::nullopt;
}

std::optional<std::string> Resources::LoadBytes(std::string_view fileName)
{
    if (!IsSafeName(fileName)) {
        return std::nullopt;
    }
    return Files::ReadAll(Root() / std::filesystem::path(fileName));
}

} // namespace engine
