#pragma once

#include "engine/render/image.h"
#include "engine/render/texture.h"
#include "engine/scene/object.h"
#include "engine/scene/vector_math.h"

#include <memory>
#include <optional>

namespace engine {

/// An offscreen picture to draw into: RGBA8 colour and 24-bit depth, multisampled (4× unless asked
/// otherwise), resolved into a texture that can be sampled or read back.
class RenderTarget final : public Object {
public:
    RenderTarget(int width, int height, int samples = 4);
    ~RenderTarget() override;
    static std::shared_ptr<RenderTarget> Create(int width, int height, int samples = 4);
    /// What a screen is drawn into: multisampled 4× on a GPU; on a software renderer, where the samples
    /// cost as much as the rest of the frame, drawn with one sample and its edges smoothed on resolve.
    static std::shared_ptr<RenderTarget> CreateScreen(int width, int height);

    int Width() const { return _width; }
    int Height() const { return _height; }
    /// The samples the GPU gave (at most what was asked; 0 when not multisampled).
    int Samples() const { return _samples; }
    /// Whether edges are smoothed on resolve instead of by samples (known once it was first bound).
    bool SmoothsEdges() const { return _smoothing; }
    void Resize(int width, int height);

    /// Makes it the target of drawing, with a viewport over all of it.
    bool Bind();
    /// Resolves what was drawn since the last resolve into `ColorTexture()`.
    void Resolve();
    /// Resolves and fills the resolved colour's smaller levels, sampled trilinearly from then on: for a
    /// picture shown much smaller than it is drawn (a world canvas's text seen from afar breaks up
    /// when sampled from its full size alone).
    void ResolveWithMipmaps();
    /// Where the next resolve smooths edges (pixels, origin lower-left; nullopt: everywhere, the
    /// default again after each resolve); outside it the pixels are copied as drawn.
    void SmoothOnly(std::optional<Rect> pixels) { _smoothArea = pixels; }
    /// Resolves, then makes the resolved colour the target of drawing (no depth): flat drawing on top
    /// (an interface) needs no samples and is not smoothed.
    bool BindResolved();
    /// The resolved colour; call `Resolve` after drawing.
    std::shared_ptr<Texture> ColorTexture();
    /// Resolves and reads the colour, rows from the top.
    Image ReadPixels();
    /// The same into `image`, in the memory it has when it is already of this size (a frame read
    /// back every frame); false (and `image` empty) when the target cannot be drawn.
    bool ReadPixels(Image& image);
    /// The framebuffer holding the resolved colour (for blits).
    unsigned ResolvedFramebuffer() const { return _resolveFramebuffer; }

private:
    void OnDestroyRequested() override;
    bool Create();
    bool Ready();
    void SmoothInto();
    void SwapColors();
    void Release();

    int _width;
    int _height;
    int _requestedSamples;
    bool _screen = false;
    int _samples = 0;
    bool _smoothing = false;
    bool _unresolved = false; // drawn into since the last resolve
    std::optional<Rect> _smoothArea;
    unsigned _generation = 0;
    unsigned _drawFramebuffer = 0;
    unsigned _colorBuffer = 0;
    unsigned _depthBuffer = 0;
    unsigned _resolveFramebuffer = 0;
    unsigned _resolveColor = 0;
    unsigned _resolveDepth = 0;
    unsigned _drawColor = 0; // the one-sample picture smoothed on resolve
    std::shared_ptr<Texture> _texture;
};

} // namespace engine
