#include "engine/core/image_decoder.h"

#include "engine/core/files.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

// The app's only copy of the PNG decoder, private to this file. JPEG goes to libjpeg-turbo: the
// header-only decoder's JPEG reader uses Huffman tables a scan names but no marker defined (it reads
// whatever its heap held), and photos are read by a well-fuzzed library anyway.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// Only PNG: the decoder's other readers (PNM, PSD, TGA, HDR, PIC, GIF, BMP) are not offered downloaded
// bytes (its PNM reader overruns its buffer on a crafted 16-bit header).
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <jerror.h>
#include <jpeglib.h>

namespace engine {
namespace {

using Pixels = std::unique_ptr<stbi_uc, void (*)(void*)>;

// The PNG reader names an unknown chunk by its four type bytes, which come from the file: they may
// be control characters, or a NUL that leaves no message at all.
void Fail(std::string* error, const char* reason)
{
    if (!error) {
        return;
    }
    *error = reason && *reason ? reason : "unreadable image";
    for (char& c : *error) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
}

// The reason a picture of this size is refused, or empty when it is taken.
std::string TooLarge(long long width, long long height, const ImageDecodeOptions& options)
{
    if (options.MaxSide > 0 && (width > options.MaxSide || height > options.MaxSide)) {
        return "image too large";
    }
    if (options.MaxPixels > 0 && width * height > options.MaxPixels) {
        return "the picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the " +
               std::to_string(options.MaxPixels) + " that are read";
    }
    return {};
}

std::optional<DecodedImage> Take(Pixels pixels, int width, int height, int fileChannels,
                                 const ImageDecodeOptions& options, std::string* error)
{
    if (!pixels || width <= 0 || height <= 0) {
        Fail(error, stbi_failure_reason());
        return std::nullopt;
    }
    DecodedImage image;
    image.Width = width;
    image.Height = height;
    image.Channels = options.Channels == 0 ? fileChannels : options.Channels;
    const std::size_t size =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(image.Channels);
    image.Pixels.assign(pixels.get(), pixels.get() + size);
    return image;
}

struct PngChunks {
    bool Fit = true;       // every chunk ends within the file
    bool EmptyData = false; // an image data chunk holds nothing
};

// The PNG reader reserves what a data chunk's header claims before it reads the chunk: a chunk that
// claims more than the file holds would make a small file take gigabytes.
PngChunks WalkPngChunks(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    PngChunks chunks;
    for (std::size_t chunk = 8; chunk + 8 <= bytes.size();) {
        const std::uint64_t length = at(chunk) << 24 | at(chunk + 1) << 16 | at(chunk + 2) << 8 | at(chunk + 3);
        if (chunk + 12 + length > bytes.size()) {
            chunks.Fit = false;
            return chunks;
        }
        chunks.EmptyData = chunks.EmptyData || (length == 0 && bytes.substr(chunk + 4, 4) == "IDAT");
        chunk += 12 + static_cast<std::size_t>(length);
    }
    return chunks;
}

// The PNG without its empty image data chunks: they hold nothing, and the reader copies the nothing of a
// first one into its buffer before it has one (a copy to a null pointer, which the compiler may take as
// proof that the buffer exists).
std::string WithoutEmptyData(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    std::string kept(bytes.substr(0, 8));
    std::size_t chunk = 8;
    for (; chunk + 8 <= bytes.size();) {
        const std::size_t length = at(chunk) << 24 | at(chunk + 1) << 16 | at(chunk + 2) << 8 | at(chunk + 3);
        if (length != 0 || bytes.substr(chunk + 4, 4) != "IDAT") {
            kept += bytes.substr(chunk, 12 + length);
        }
        chunk += 12 + length;
    }
    kept += bytes.substr(std::min(chunk, bytes.size()));
    return kept;
}

std::optional<DecodedImage> DecodePng(std::string_view bytes, const ImageDecodeOptions& options, std::string* error)
{
    const PngChunks chunks = WalkPngChunks(bytes);
    if (!chunks.Fit) {
        Fail(error, "a PNG chunk is longer than the file");
        return std::nullopt;
    }
    if (chunks.EmptyData) {
        return DecodePng(WithoutEmptyData(bytes), options, error);
    }
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        Fail(error, "image data too large");
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (options.MaxSide > 0 || options.MaxPixels > 0) {
        if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
            Fail(error, stbi_failure_reason());
            return std::nullopt;
        }
        if (const std::string reason = TooLarge(width, height, options); !reason.empty()) {
            Fail(error, reason.c_str());
            return std::nullopt;
        }
    }
    Pixels pixels(stbi_load_from_memory(data, length, &width, &height, &channels, options.Channels), stbi_image_free);
    return Take(std::move(pixels), width, height, channels, options, error);
}

// libjpeg reports a failure by calling back; the callbacks jump back to where the reading began with
// the message written down. Nothing between the two has a destructor to skip.
struct JpegFailure {
    jpeg_error_mgr Manager; // first: libjpeg hands the callbacks a pointer to it
    jpeg_progress_mgr Progress;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

// A progressive picture is a series of scans over the whole picture; a small file can declare thousands.
// Encoders write about ten.
constexpr int MaxJpegScans = 100;
// The coefficient store of a progressive picture: 6 bytes a pixel at most, so a 40-megapixel photo fits.
constexpr long MaxJpegMemory = 256L << 20;

[[noreturn]] void JumpBack(j_common_ptr info)
{
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    std::longjmp(failure->Jump, 1);
}

[[noreturn]] void JpegError(j_common_ptr info)
{
    (*info->err->format_message)(info, reinterpret_cast<JpegFailure*>(info->err)->Message);
    JumpBack(info);
}

// Warnings are damaged data the library patches over and reads on; a file that ends early is refused
// like a cut PNG, rather than shown with its lower part grey.
void JpegMessage(j_common_ptr info, int level)
{
    if (level < 0) {
        ++info->err->num_warnings;
        if (info->err->msg_code == JWRN_JPEG_EOF) {
            JpegError(info);
        }
    }
}

void JpegProgress(j_common_ptr info)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MaxJpegScans) {
        auto* failure = reinterpret_cast<JpegFailure*>(info->err);
        std::snprintf(failure->Message, sizeof failure->Message, "a JPEG of more than %d scans", MaxJpegScans);
        JumpBack(info);
    }
}

// Four-channel JPEGs are Adobe's inverted CMYK; a channel is its value weighted by black, as the
// PNG path's decoder turns them into RGB.
std::uint8_t Ink(unsigned value, unsigned black)
{
    const unsigned t = value * black + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

void StoreCmykRow(const JSAMPLE* cmyk, JDIMENSION width, int channels, std::uint8_t* out)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, out += channels) {
        const std::uint8_t r = Ink(cmyk[0], cmyk[3]);
        const std::uint8_t g = Ink(cmyk[1], cmyk[3]);
        const std::uint8_t b = Ink(cmyk[2], cmyk[3]);
        if (channels <= 2) {
            out[0] = static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
        } else {
            out[0] = r;
            out[1] = g;
            out[2] = b;
        }
        if (channels == 2 || channels == 4) {
            out[channels - 1] = 255;
        }
    }
}

void StoreGrayRow(const JSAMPLE* gray, JDIMENSION width, std::uint8_t* out)
{
    for (JDIMENSION x = 0; x < width; ++x, out += 2) {
        out[0] = gray[x];
        out[1] = 255;
    }
}

// The reading itself, between the jump target and the library: only plain locals here. `reason` is
// set when the picture is refused.
bool ReadJpeg(jpeg_decompress_struct& info, JpegFailure& failure, std::string_view bytes,
              const ImageDecodeOptions& options, DecodedImage& image, std::string& reason)
{
    if (setjmp(failure.Jump)) {
        reason = failure.Message;
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = MaxJpegMemory;
    info.progress = &failure.Progress;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    reason = TooLarge(info.image_width, info.image_height, options);
    if (!reason.empty()) {
        return false;
    }
    const bool inked = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const int fileChannels = info.num_components == 1 ? 1 : 3;
    const int channels = options.Channels == 0 ? fileChannels : options.Channels;
    if (inked) {
        info.out_color_space = JCS_CMYK;
    } else {
        constexpr J_COLOR_SPACE byChannels[] = {JCS_GRAYSCALE, JCS_GRAYSCALE, JCS_GRAYSCALE, JCS_RGB, JCS_EXT_RGBA};
        info.out_color_space = byChannels[channels];
    }
    // The accurate transform and the smooth chroma upsampling: what the recognition was tuned on.
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&info);
    const JDIMENSION width = info.output_width;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    image.Width = static_cast<int>(width);
    image.Height = static_cast<int>(info.output_height);
    image.Channels = channels;
    image.Pixels.resize(rowBytes * info.output_height);
    // Rows that are not stored as they come out go through one row of the library's own memory.
    const bool converted = inked || channels == 2;
    JSAMPARRAY row = converted ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                           width * static_cast<JDIMENSION>(info.output_components), 1)
                               : nullptr;
    while (info.output_scanline < info.output_height) {
        std::uint8_t* out = image.Pixels.data() + rowBytes * info.output_scanline;
        JSAMPROW target = converted ? row[0] : out;
        if (jpeg_read_scanlines(&info, &target, 1) != 1) {
            reason = "the JPEG data ends early";
            return false;
        }
        if (inked) {
            StoreCmykRow(row[0], width, channels, out);
        } else if (channels == 2) {
            StoreGrayRow(row[0], width, out);
        }
    }
    return true;
}

std::optional<DecodedImage> DecodeJpeg(std::string_view bytes, const ImageDecodeOptions& options, std::string* error)
{
    JpegFailure failure{};
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&failure.Manager);
    failure.Manager.error_exit = JpegError;
    failure.Manager.emit_message = JpegMessage;
    failure.Progress.progress_monitor = JpegProgress;
    const std::unique_ptr<jpeg_decompress_struct, void (*)(jpeg_decompress_struct*)> destroy(
        &info, [](jpeg_decompress_struct* created) { jpeg_destroy_decompress(created); });
    DecodedImage image;
    std::string reason;
    if (!ReadJpeg(info, failure, bytes, options, image, reason)) {
        Fail(error, reason.c_str());
        return std::nullopt;
    }
    return image;
}

} // namespace

std::optional<DecodedImage> DecodeImageBytes(std::string_view bytes, ImageDecodeOptions options, std::string* error)
{
    if (bytes.empty()) {
        Fail(error, "no image data");
        return std::nullopt;
    }
    if (options.Channels < 0 || options.Channels > 4) {
        Fail(error, "channels must be 0 to 4");
        return std::nullopt;
    }
    if (bytes.starts_with("\x89PNG")) {
        return DecodePng(bytes, options, error);
    }
    if (bytes.starts_with("\xff\xd8")) {
        return DecodeJpeg(bytes, options, error);
    }
    Fail(error, "unknown image type");
    return std::nullopt;
}

std::optional<DecodedImage> DecodeImageFile(const std::filesystem::path& path, ImageDecodeOptions options,
                                            std::string* error)
{
    // Read whole within a limit: a device or a huge file never fills the memory.
    const std::optional<std::string> bytes = Files::ReadAll(path, error);
    if (!bytes) {
        return std::nullopt;
    }
    if (bytes->empty()) {
        Fail(error, "empty file");
        return std::nullopt;
    }
    return DecodeImageBytes(*bytes, options, error);
}

} // namespace engine
