#include "engine/ar/still_session.h"

#include "engine/core/files.h"

#include <algorithm>
#include <limits>
#include <cstring>
#include <memory>
#include <stb_image.h>

namespace engine::ar {

std::optional<GrayFrame> LoadGrayFrame(const std::string& path, std::string* error)
{
    const auto bytes = Files::ReadAll(path, error);
    if (!bytes) {
        return std::nullopt;
    }
    if (bytes->empty() || bytes->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        if (error) {
            *error = bytes->empty() ? "empty file" : "file too large";
        }
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes->data());
    const int length = static_cast<int>(bytes->size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(data, length, &width, &height, &channels) &&
        static_cast<long long>(width) * height > MaxFramePixels) {
        if (error) {
            *error = "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, more than the " + std::to_string(MaxFramePixels / 1'000'000) +
                     " million that are read";
        }
        return std::nullopt;
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(data, length, &width, &height, &channels, 1), stbi_image_free);
    if (!pixels || width <= 0 || height <= 0) {
        if (error) {
            const char* reason = stbi_failure_reason();
            *error = reason ? reason : "unreadable image";
        }
        return std::nullopt;
    }
    GrayFrame frame;
    frame.Width = width;
    frame.Height = height;
    frame.Stride = width;
    frame.Pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::memcpy(frame.Pixels.data(), pixels.get(), frame.Pixels.size());
    return frame;
}

void StillSession::Start()
{
    _running = true;
    Started.Raise();
}

void StillSession::SetFrames(std::vector<GrayFrame> frames)
{
    _frames = std::move(frames);
    _index = 0;
}

void StillSession::Advance()
{
    if (_index + 1 < _frames.size()) {
        ++_index;
    }
}

bool StillSession::SetFocusMode(FocusMode mode)
{
    _focus = mode;
    return true;
}

bool StillSession::SetGrayscaleFormat(bool enabled)
{
    ++_formatRequests;
    if (enabled && _refusals > 0) {
        --_refusals;
        return false;
    }
    _grayscale = enabled;
    return true;
}

std::optional<GrayImage> StillSession::CurrentGrayImage()
{
    ++_frameRequests;
    if (!_running || !_grayscale || _frames.empty()) {
        return std::nullopt;
    }
    return _frames[std::min(_index, _frames.size() - 1)].View();
}

} // namespace engine::ar
