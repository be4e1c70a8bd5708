#include "engine/net/web_image.h"

#include "engine/core/image_decoder.h"

namespace engine {

std::optional<WebImage> DecodeImage(std::string_view bytes)
{
    auto decoded = DecodeImageBytes(bytes, {.Channels = 4, .MaxSide = MaxImageSide});
    if (!decoded) {
        return std::nullopt;
    }
    return WebImage{decoded->Width, decoded->Height, std::move(decoded->Pixels)};
}

} // namespace engine
