#include "engine/ar/still_session.h"

#include "engine/core/image_decoder.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <stdexcept>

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
