/*
 * Holds pixel data on the CPU and turns it into an OpenGL 2D texture only when something asks for
 * the GL name. The setters just store bytes or sampler choices and raise dirty flags; `Handle` is
 * where the upload happens, so it needs a current context, and it leaves the texture bound.
 * Loading narrows down step by step: resource bytes are decoded to an image, the image is
 * converted to one or four channels, and the result passes through `SetPixels`. The context
 * generation stored with the name tells whether that name still means anything.
 */
#include "engine/render/texture.h"

#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/render/gpu.h"

#include <algorithm>
#include <epoxy/gl.h>

namespace engine {

namespace {

// GL's first row is the bottom one; pictures come top row first. Flipped on upload, uv (0, 0) is the
// picture's lower-left corner, as it is for a render target's colour.
void BottomUp(const std::vector<std::uint8_t>& pixels, int width, int height, int channels,
              std::vector<std::uint8_t>& flipped)
{
    flipped.resize(pixels.size());
    // Widening before the multiplication keeps the row size and the offsets below in `std::size_t`
    // rather than `int`. With height 3, source rows 0, 1, 2 land in rows 2, 1, 0.
    const std::size_t row = static_cast<std::size_t>(width) * channels;
    for (int y = 0; y < height; ++y) {
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                    flipped.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * row));
    }
}

} // namespace

Texture::Texture(int width, int height, TextureFormat format, bool mipmaps, bool readable)
    : _width(width), _height(height), _format(format), _mipmaps(mipmaps), _readable(readable)
{
}

// Wraps a GL name that someone else owns: `Handle` returns it without uploading or touching its
// sampler state, and `Release` forgets it without deleting it.
Texture::Texture(unsigned externalHandle, int width, int height)
    : _width(width), _height(height), _format(TextureFormat::RGBA8), _mipmaps(false), _readable(false),
      _ownsHandle(false), _handle(externalHandle)
{
}

Texture::~Texture()
{
    Release();
}

std::shared_ptr<Texture> Texture::Create(int width, int height, TextureFormat format, bool mipmaps,
                                         bool readable)
{
    return std::make_shared<Texture>(width, height, format, mipmaps, readable);
}

std::shared_ptr<Texture> Texture::FromImage(const Image& image, bool mipmaps, bool readable)
{
    if (image.Empty()) {
        return nullptr;
    }
    const bool gray = image.channels == 1;
    auto texture =
        Create(image.width, image.height, gray ? TextureFormat::R8 : TextureFormat::RGBA8, mipmaps, readable);
    if (gray || image.channels == 4) {
        texture->SetPixels(image.pixels);
        return texture;
    }
    // Two- and three-channel images have no matching `TextureFormat`, so they are widened to RGBA.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.At(x, y);
            std::uint8_t* q = &rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
            // Two channels are read as gray plus alpha, so (90, 128) becomes (90, 90, 90, 128);
            // three channels get an opaque alpha, so (10, 20, 30) becomes (10, 20, 30, 255).
            q[0] = p[0];
            q[1] = image.channels >= 3 ? p[1] : p[0];
            q[2] = image.channels >= 3 ? p[2] : p[0];
            q[3] = image.channels == 2 ? p[1] : 255;
        }
    }
    texture->SetPixels(std::move(rgba));
    return texture;
}

std::shared_ptr<Texture> Texture::Decode(std::string_view bytes, bool mipmaps, bool readable)
{
    auto image = Image::Decode(bytes, 4);
    return image ? FromImage(*image, mipmaps, readable) : nullptr;
}

std::shared_ptr<Texture> Texture::LoadResource(std::string_view fileName, bool mipmaps)
{
    const auto bytes = Resources::LoadBytes(fileName);
    if (!bytes) {
        Log::Warning("picture not found: " + std::string(fileName));
        return nullptr;
    }
    return Decode(*bytes, mipmaps);
}

const std::shared_ptr<Texture>& Texture::White()
{
    static const std::shared_ptr<Texture> white = [] {
        auto texture = Create(1, 1, TextureFormat::RGBA8, false, true); // kept: it outlives contexts
        texture->SetPixels({255, 255, 255, 255});
        return texture;
    }();
    return white;
}

void Texture::SetFilter(FilterMode filter)
{
    _filter = filter;
    _samplerDirty = true;
}

void Texture::SetWrap(WrapMode wrap)
{
    _wrap = wrap;
    _samplerDirty = true;
}

bool Texture::FitsSize(std::size_t bytes) const
{
    // The upload reads exactly this many bytes from the buffer, so a wrong size must never get
    // past here. A 2 × 3 texture needs 24 bytes as RGBA8 and 6 as R8.
    const std::size_t expected =
        static_cast<std::size_t>(_width) * _height * (_format == TextureFormat::RGBA8 ? 4 : 1);
    if (bytes != expected) {
        Log::Warning("texture pixels ignored: " + std::to_string(bytes) + " bytes for " + std::to_string(expected));
    }
    return bytes == expected;
}

void Texture::SetPixels(std::vector<std::uint8_t> pixels)
{
    if (!FitsSize(pixels.size())) {
        return;
    }
    // Pixels arriving when storage already exists mean the texture is being updated, and from then
    // on its buffers are kept between uploads. Several calls before the first upload do not count.
    _streaming = _streaming || _allocated;
    _pixels = std::move(pixels);
    _bottomUp = false;
    _dirty = true;
}

void Texture::SetPixels(std::span<const std::uint8_t> pixels)
{
    if (!FitsSize(pixels.size())) {
        return;
    }
    _streaming = _streaming || _allocated;
    // A readable copy has to stay top row first, because `Pixels` hands it out as it is; its flip
    // waits for the upload.
    if (_readable) {
        _pixels.assign(pixels.begin(), pixels.end());
        _bottomUp = false;
    } else {
        // Nobody reads the copy back: it is kept in GL's row order at once, one pass over a camera
        // frame instead of a copy and then a flip.
        const std::size_t row = static_cast<std::size_t>(_width) * (_format == TextureFormat::RGBA8 ? 4 : 1);
        // After an upload of a streaming texture the vector is empty but keeps its capacity, so
        // this resize needs no new allocation.
        _pixels.resize(pixels.size());
        for (int y = 0; y < _height; ++y) {
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row), row,
                        _pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(_height - 1 - y) * row));
        }
        _bottomUp = true;
    }
    _dirty = true;
}

Image Texture::ToImage() const
{
    Image image;
    if (_pixels.empty()) {
        return image;
    }
    image.width = _width;
    image.height = _height;
    image.channels = _format == TextureFormat::RGBA8 ? 4 : 1;
    image.pixels = _pixels;
    // Pixels of a texture that is not readable can still be here before their upload, already
    // flipped, so the image is turned back to top row first.
    if (_bottomUp) {
        image.FlipVertically();
    }
    return image;
}

unsigned Texture::Handle()
{
    if (!IsAlive() || IsDestroying() || !Gpu::Available()) {
        return 0;
    }
    if (!_ownsHandle) {
        return _handle;
    }
    if (_handle != 0 && _generation != Gpu::Generation()) {
        _handle = 0; // made under a context that is gone
    }
    // A new name starts with no storage and default sampler state, so everything is marked for
    // sending again. A readable texture gets its picture back this way after a context change.
    if (_handle == 0) {
        glGenTextures(1, &_handle);
        _generation = Gpu::Generation();
        _dirty = true;
        _samplerDirty = true;
        _allocated = false;
    }
    glBindTexture(GL_TEXTURE_2D, _handle);
    if (_dirty && !_pixels.empty()) {
        const bool rgba = _format == TextureFormat::RGBA8;
        // Rows are tightly packed, while GL assumes 4-byte alignment by default: an R8 row 5
        // pixels wide would be read as 8 bytes and the picture would shear.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (!_bottomUp) {
            BottomUp(_pixels, _width, _height, rgba ? 4 : 1, _flipped);
        }
        const std::uint8_t* rows = _bottomUp ? _pixels.data() : _flipped.data();
        if (_allocated) {
            // Same size and format: new pixels into the storage there is, nothing reallocated.
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, _width, _height, rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE,
                            rows);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, rgba ? GL_RGBA8 : GL_R8, _width, _height, 0, rgba ? GL_RGBA : GL_RED,
                         GL_UNSIGNED_BYTE, rows);
            _allocated = true;
        }
        if (!_streaming) {
            _flipped.clear();
            _flipped.shrink_to_fit();
        }
        // Makes a single-channel texture sample as opaque gray: a stored 0.5 reads as (0.5, 0.5,
        // 0.5, 1) instead of (0.5, 0, 0, 1).
        if (!rgba) {
            const GLint swizzle[] = {GL_RED, GL_RED, GL_RED, GL_ONE};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        }
        // The upload writes level 0 only, so the smaller levels must be rebuilt after each one.
        if (_mipmaps) {
            glGenerateMipmap(GL_TEXTURE_2D);
        }
        if (!_readable) {
            _pixels.clear(); // its memory stays for the next pixels of a streaming texture
            if (!_streaming) {
                _pixels.shrink_to_fit();
            }
        }
        // With no pixels to send, storage is still reserved at the right size; its contents are
        // undefined until pixels arrive, and those then go in through `glTexSubImage2D`.
        _dirty = false;
    } else if (_dirty) {
        glTexImage2D(GL_TEXTURE_2D, 0, _format == TextureFormat::RGBA8 ? GL_RGBA8 : GL_R8, _width, _height, 0,
                     _format == TextureFormat::RGBA8 ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, nullptr);
        _allocated = true;
        _dirty = false;
    }
    if (_samplerDirty) {
        ApplySampler();
    }
    return _handle;
}

// Acts on whichever texture is bound, so `Handle` calls it only after binding this one.
void Texture::ApplySampler()
{
    const bool linear = _filter == FilterMode::Bilinear;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    _mipmaps ? (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                             : (linear ? GL_LINEAR : GL_NEAREST));
    // Magnification has no mipmap modes, so the choice here ignores `_mipmaps`.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    const GLint wrap = _wrap == WrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    _samplerDirty = false;
}

void Texture::Release()
{
    // GL names are per context: deleting one from an earlier context could hit an unrelated
    // texture that got the same number.
    if (_ownsHandle && _handle != 0 && Gpu::Owns(_generation)) {
        glDeleteTextures(1, &_handle);
    }
    _handle = 0;
}

// Frees the GPU and pixel memory at once, even while shared pointers keep the object itself
// around. The destructor's later `Release` then finds a zero handle and does nothing.
void Texture::OnDestroyRequested()
{
    Release();
    _pixels.clear();
    MarkDead();
}

} // namespace engine
