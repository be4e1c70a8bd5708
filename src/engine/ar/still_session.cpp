#include "engine/ar/still_session.h"

#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <stdexcept>
#include <cstring>
#include <memory>
#include <stb_image.h>

namespace engine::ar {

std::optional<GrayFrame> LoadGrayFrame(const std::string& path, std::string* error)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load(path.c_str(), &width, &height, &channels, 1),
                                                     stbi_image_free);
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

ImageTarget* StillSession::CreateImageTarget(const TargetPicture& picture, float widthMeters, const std::string& name)
{
    if (_targetAnswer == TargetAnswer::Throw) {
        throw std::runtime_error("target database full");
    }
    if (_targetAnswer == TargetAnswer::Refuse || picture.Width <= 0 || picture.Height <= 0) {
        return nullptr;
    }
    Node& node = Scene::Main().CreateNode("ImageTarget " + name);
    const float height = widthMeters * static_cast<float>(picture.Height) / static_cast<float>(picture.Width);
    ImageTarget& target = node.AddComponent<ImageTarget>(name, Vec2{widthMeters, height});
    _targets.emplace_back(target);
    return &target;
}

std::vector<ImageTarget*> StillSession::Targets() const
{
    std::vector<ImageTarget*> targets;
    for (const auto& target : _targets) {
        targets.push_back(target.Get());
    }
    return targets;
}

bool StillSession::SetTargetStatus(const std::string& name, TrackingStatus status)
{
    for (const auto& weak : _targets) {
        if (ImageTarget* target = weak.Get(); target && target->TargetName() == name) {
            target->SetStatus(status);
            return true;
        }
    }
    return false;
}

int StillSession::FrameWidth() const
{
    return _frames.empty() ? 0 : _frames[std::min(_index, _frames.size() - 1)].Width;
}

int StillSession::FrameHeight() const
{
    return _frames.empty() ? 0 : _frames[std::min(_index, _frames.size() - 1)].Height;
}

} // namespace engine::ar
