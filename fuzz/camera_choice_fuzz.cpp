// `--camera` and KAVERO_CAMERA name a camera: any text is a choice or a refusal with a reason.
#include "engine/ar/camera_choice.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto choice = engine::ar::ParseCameraChoice(text, &error);
    if (!choice && error.empty()) {
        __builtin_trap();
    }
    return 0;
}
