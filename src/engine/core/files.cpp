#include "engine/core/files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

} // namespace

std::optional<std::string> Files::ReadAll(const std::filesystem::path& path, std::string* error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        SetError(error, "cannot open", path, errno);
        return std::nullopt;
    }
    std::string content;
    char buffer[1 << 16];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        content.append(buffer, read);
    }
    const bool failed = std::ferror(file) != 0;
    const int code = errno;
    std::fclose(file);
    if (failed) {
        SetError(error, "cannot read", path, code);
        return std::nullopt;
    }
    return content;
}

bool Files::WriteAtomic(const std::filesystem::path& path, std::string_view content, std::string* error)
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

    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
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
    ::fchmod(fd, 0644);
    if (::close(fd) != 0) {
        return fail("cannot close", temp);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail("cannot replace", path);
    }
    return true;
}

} // namespace engine
