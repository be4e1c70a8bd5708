// Pictures come from the network (product pictures), from files a user hands the command and from the
// camera: any bytes must decode into a picture or be refused, and whatever decodes goes down the
// barcode path as a camera frame would.
#include "engine/ar/ar_session.h"
#include "engine/core/image_decoder.h"
#include "kavero/recognition/barcode_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Downloads: RGBA within the side limit of web pictures; files and frames: grayscale. Smaller pixel
    // limits than the app's keep the runs fast and within the fuzzer's memory; the limits themselves are
    // checked by the unit tests.
    (void)engine::DecodeImageBytes(bytes, {.Channels = 4, .MaxSide = 8192, .MaxPixels = 1 << 22});
    auto gray = engine::DecodeImageBytes(bytes, {.Channels = 1, .MaxPixels = 1 << 20});
    if (!gray) {
        return 0;
    }
    const engine::ar::GrayImage image{gray->Width, gray->Height, gray->Width, gray->Pixels};
    std::vector<std::uint8_t> scratch;
    for (const bool sideways : {false, true}) {
        (void)kavero::DecodeBarcode(image, kavero::DecodePass::Fast, sideways, &scratch);
    }
    (void)kavero::DecodeBarcode(image, kavero::DecodePass::Thorough, false);
    return 0;
}
