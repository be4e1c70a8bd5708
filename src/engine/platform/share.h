#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine::Platform {

/// The share sheet of the desktop: a shared picture is kept where the user finds it, the pictures
/// folder (`xdg-user-dir PICTURES`, else ~/Pictures) under "Kavero/<name>.png", with the text as the
/// PNG's description, and opened in the image viewer (`xdg-open`, or the program named by
/// `KAVERO_IMAGE_VIEWER`), started with an argument vector, never through a shell.
class Share {
public:
    /// Copies the PNG at `file` and opens the copy. The copy's path, or absent (logged as
    /// "[Kavero] share: ...") when the file cannot be read or written; a viewer that does not start is
    /// logged and the copy stays.
    static std::optional<std::filesystem::path> Image(const std::filesystem::path& file, std::string_view text,
                                                      std::string_view title, std::string_view name);

    /// The folder shared pictures go to ("Kavero" in the user's pictures folder).
    static std::filesystem::path Folder();

    /// The PNG with an international text chunk (keyword, UTF-8 text) after its header; absent when the
    /// bytes are not a PNG.
    static std::optional<std::string> WithText(std::string_view png, std::string_view keyword, std::string_view text);

    /// A file name from `name`: letters, digits, '-' and '_' kept, everything else '_', at most 200 bytes;
    /// "kavero" when nothing is left.
    static std::string SafeName(std::string_view name);
};

} // namespace engine::Platform
