#include "engine/ar/camera_choice.h"

#include <algorithm>
#include <cctype>

namespace engine::ar {

std::optional<CameraChoice> ParseCameraChoice(std::string_view text, std::string* error)
{
    if (text.empty()) {
        if (error) {
            *error = "empty camera name";
        }
        return std::nullopt;
    }
    CameraChoice choice;
    if (text == "sim" || text.starts_with("sim:")) {
        choice.kind = CameraChoice::Kind::Sim;
        choice.scenario = text.size() > 4 ? std::string(text.substr(4)) : std::string();
        return choice;
    }
    const bool number = std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (number && text.size() <= 3) {
        choice.kind = CameraChoice::Kind::Device;
        choice.path = "/dev/video" + std::string(text);
        return choice;
    }
    if (text.starts_with("/dev/")) {
        choice.kind = CameraChoice::Kind::Device;
        choice.path = std::string(text);
        return choice;
    }
    choice.kind = CameraChoice::Kind::File;
    choice.path = std::string(text);
    return choice;
}

} // namespace engine::ar
