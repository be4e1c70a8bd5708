#pragma once

#include "engine/render/image.h"
#include "engine/scene/object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <vector>

namespace engine {

enum class TextureFormat { RGBA8, R8 };
enum class FilterMode { Point, Bilinear };
enum class WrapMode { Clamp, Repeat };

/// A 2D texture on the GPU, uploaded lazily on first use after `SetPixels`. With `readable` a copy
/// of the pixels stays in memory (`Pixels()`); otherwise it is dropped after the upload, and a new GL
/// context (a window opened after the first one closed) sees the texture black until `SetPixels` again.
class Texture final : public Object {
public:
    Texture(int width, int height, TextureFormat format = TextureFormat::RGBA8, bool mipmaps = false,
            bool readable = false);
    ~Texture() override;

    static std::shared_ptr<Texture> Create(int width, int height, TextureFormat format = TextureFormat::RGBA8,
                                           bool mipmaps = false, bool readable = false);
    /// A texture from an image; gray images become R8, others RGBA8.
    static std::shared_ptr<Texture> FromImage(const Image& image, bool mipmaps = false,
                                              bool readable = false);
    /// Decodes image bytes (PNG, JPEG); nullptr with a warning when they are not an image.
    static std::shared_ptr<Texture> Decode(std::string_view bytes, bool mipmaps = false,
                                           bool readable = false);
    /// A built-in picture by file name ("Targets/nutella.png"); nullptr with a warning when absent.
    static std::shared_ptr<Texture> LoadResource(std::string_view fileName, bool mipmaps = false);
    /// 1 × 1 white, shared; what samplers read when a material has no texture.
    static const std::shared_ptr<Texture>& White();

    int Width() const { return _width; }
    int Height() const { return _height; }
    TextureFormat Format() const { return _format; }
    bool HasMipmaps() const { return _mipmaps; }
    bool Readable() const { return _readable; }

    FilterMode Filter() const { return _filter; }
    void SetFilter(FilterMode filter);
    WrapMode Wrap() const { return _wrap; }
    void SetWrap(WrapMode wrap);

    /// Rows from the top, `Width() × Height() × (4 or 1)` bytes; uv (0, 0) samples the lower-left corner.
    void SetPixels(std::vector<std::uint8_t> pixels);
    /// The same from borrowed bytes, copied into the texture's own buffer: a picture that changes every
    /// frame (the camera's) reuses its memory and GPU storage instead of allocating them anew.
    void SetPixels(std::span<const std::uint8_t> pixels);
    /// The kept copy of a readable texture; empty otherwise.
    const std::vector<std::uint8_t>& Pixels() const { return _pixels; }
    /// The kept copy as an image; empty when not readable.
    Image ToImage() const;

    /// The OpenGL name, uploading pending pixels first; 0 once destroyed.
    unsigned Handle();

private:
    /// Whether `bytes` of pixels fill this texture exactly; a warning when not.
    bool FitsSize(std::size_t bytes) const;
    friend class RenderTarget;
    Texture(unsigned externalHandle, int width, int height); // a render target's resolved colour
    void OnDestroyRequested() override;
    void Release();
    void ApplySampler();

    int _width;
    int _height;
    TextureFormat _format;
    bool _mipmaps;
    bool _readable;
    bool _ownsHandle = true;
    FilterMode _filter = FilterMode::Bilinear;
    WrapMode _wrap = WrapMode::Clamp;
    std::vector<std::uint8_t> _pixels;
    std::vector<std::uint8_t> _flipped; // kept for a texture given pixels more than once
    bool _streaming = false;
    bool _bottomUp = false; // _pixels already in GL's row order
    bool _allocated = false; // GPU storage of this size and format exists
    bool _dirty = false;
    bool _samplerDirty = true;
    unsigned _handle = 0;
    unsigned _generation = 0;
};

} // namespace engine
