#include "engine/ar/still_session.h"

#include "engine/core/image_decoder.h"

#include <algorithm>

namespace engine::ar {

std::optional<GrayFrame> LoadGrayFrame(const std::string& path, std::string* error)
{
    auto decoded = DecodeImageFile(path, {.Channels = 1}, error);
    if (!decoded) {
        return std::nullopt;
    }
    return GrayFrame{decoded->Width, decoded->Height, decoded->Width, std::move(decoded->Pixels)};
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
