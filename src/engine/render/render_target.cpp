#include "engine/render/render_target.h"

#include "engine/core/log.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/fullscreen_pass.h"
#include "engine/render/gpu.h"
#include "engine/render/shader.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <epoxy/gl.h>
#include <string_view>

namespace engine {

namespace {

bool SoftwareRenderer()
{
    static unsigned checked = 0;
    static bool software = false;
    if (checked != Gpu::Generation()) {
        checked = Gpu::Generation();
        const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const std::string_view renderer = name ? name : "";
        software = renderer.find("llvmpipe") != renderer.npos || renderer.find("softpipe") != renderer.npos ||
                   renderer.find("swrast") != renderer.npos;
    }
    return software;
}

FullscreenPass& Smoothing()
{
    static FullscreenPass pass;
    return pass.Ready("Hidden/EdgeSmoothing", EdgeSmoothingFragmentSource());
}

unsigned ColorTextureOf(int width, int height)
{
    unsigned texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

unsigned DepthBufferOf(int width, int height, int samples)
{
    unsigned depth = 0;
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    if (samples > 0) {
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
    } else {
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    return depth;
}

} // namespace

RenderTarget::RenderTarget(int width, int height, int samples)
    : _width(std::max(1, width)), _height(std::max(1, height)), _requestedSamples(samples)
{
}

RenderTarget::~RenderTarget()
{
    Release();
}

std::shared_ptr<RenderTarget> RenderTarget::Create(int width, int height, int samples)
{
    return std::make_shared<RenderTarget>(width, height, samples);
}

std::shared_ptr<RenderTarget> RenderTarget::CreateScreen(int width, int height)
{
    auto target = std::make_shared<RenderTarget>(width, height, 4);
    target->_screen = true;
    return target;
}

void RenderTarget::Resize(int width, int height)
{
    width = std::max(1, width);
    height = std::max(1, height);
    if (width == _width && height == _height) {
        return;
    }
    Release();
    _width = width;
    _height = height;
}

bool RenderTarget::Create()
{
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    _smoothing = _screen && SoftwareRenderer();
    _samples = _requestedSamples > 1 && !_smoothing ? std::min(_requestedSamples, static_cast<int>(maxSamples)) : 0;
    _generation = Gpu::Generation();
    _unresolved = false;

    _resolveColor = ColorTextureOf(_width, _height);
    glGenFramebuffers(1, &_resolveFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _resolveFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _resolveColor, 0);

    if (_samples == 0 && !_smoothing) {
        // Drawn straight into the texture; it needs its own depth.
        _resolveDepth = DepthBufferOf(_width, _height, 0);
        _drawFramebuffer = _resolveFramebuffer;
    } else {
        glGenFramebuffers(1, &_drawFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _drawFramebuffer);
        if (_smoothing) {
            _drawColor = ColorTextureOf(_width, _height);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _drawColor, 0);
        } else {
            glGenRenderbuffers(1, &_colorBuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, _colorBuffer);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, _samples, GL_RGBA8, _width, _height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorBuffer);
        }
        _depthBuffer = DepthBufferOf(_width, _height, _samples);
    }
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Log::Error("render target " + std::to_string(_width) + "x" + std::to_string(_height) +
                   " is incomplete: " + std::to_string(status));
        Release();
        return false;
    }
    _texture.reset(new Texture(_resolveColor, _width, _height));
    return true;
}

bool RenderTarget::Ready()
{
    if (!IsAlive() || IsDestroying() || !Gpu::Available()) {
        return false;
    }
    if (_resolveFramebuffer != 0 && _generation != Gpu::Generation()) {
        _drawFramebuffer = _colorBuffer = _depthBuffer = _resolveFramebuffer = _resolveColor = _resolveDepth =
            _drawColor = 0;
        _texture.reset();
    }
    return _resolveFramebuffer != 0 || Create();
}

bool RenderTarget::Bind()
{
    if (!Ready()) {
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, _drawFramebuffer);
    glViewport(0, 0, _width, _height);
    _unresolved = _drawFramebuffer != _resolveFramebuffer;
    return true;
}

void RenderTarget::Resolve()
{
    if (!_unresolved || _drawFramebuffer == 0 || !Gpu::Owns(_generation)) {
        return;
    }
    _unresolved = false;
    if (_smoothing) {
        SmoothInto();
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _drawFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _resolveFramebuffer);
    glBlitFramebuffer(0, 0, _width, _height, 0, 0, _width, _height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderTarget::ResolveWithMipmaps()
{
    Resolve();
    if (_resolveColor == 0 || !Gpu::Owns(_generation)) {
        return;
    }
    glBindTexture(GL_TEXTURE_2D, _resolveColor);
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// One pass over the one-sample picture into the resolved colour, blending across the edges it finds.
// Where there are none to find the picture becomes the resolved colour as it is: the two colour
// textures change places, since a copy costs a software renderer as much as the pass.
void RenderTarget::SmoothInto()
{
    const std::optional<Rect> area = std::exchange(_smoothArea, std::nullopt);
    int x0 = 0, y0 = 0, x1 = _width, y1 = _height;
    if (area && (area->width <= 0 || area->height <= 0)) {
        x1 = y1 = 0;
    } else if (area) {
        // A pixel more on each side: the pass reads the neighbours of the edge pixels.
        x0 = std::clamp(static_cast<int>(std::floor(area->x)) - 1, 0, _width);
        y0 = std::clamp(static_cast<int>(std::floor(area->y)) - 1, 0, _height);
        x1 = std::clamp(static_cast<int>(std::ceil(area->x + area->width)) + 1, 0, _width);
        y1 = std::clamp(static_cast<int>(std::ceil(area->y + area->height)) + 1, 0, _height);
    }
    FullscreenPass& pass = Smoothing();
    if (x1 <= x0 || y1 <= y0 || !pass.shader->Use()) {
        SwapColors();
        return;
    }
    const bool whole = x0 == 0 && y0 == 0 && x1 == _width && y1 == _height;
    glBindFramebuffer(GL_FRAMEBUFFER, _resolveFramebuffer);
    glViewport(0, 0, _width, _height);
    if (!whole) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x0, y0, x1 - x0, y1 - y0);
    }
    pass.shader->SetVector("kavero_UVRect", Vec4(1, 1, 0, 0));
    pass.shader->SetVector("kavero_Texel",
                           Vec4(1.0f / static_cast<float>(_width), 1.0f / static_cast<float>(_height), 0, 0));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, _drawColor);
    pass.shader->SetInt("_MainTex", 0);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindVertexArray(pass.vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    if (!whole) {
        // The smoothed part back into the picture, which then is the whole resolved colour.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, _resolveFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _drawFramebuffer);
        glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SwapColors();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderTarget::SwapColors()
{
    std::swap(_drawColor, _resolveColor);
    glBindFramebuffer(GL_FRAMEBUFFER, _drawFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _drawColor, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, _resolveFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _resolveColor, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (_texture) {
        _texture->_handle = _resolveColor; // samplers of the colour see the new one
    }
}

bool RenderTarget::BindResolved()
{
    if (!Ready()) {
        return false;
    }
    Resolve();
    glBindFramebuffer(GL_FRAMEBUFFER, _resolveFramebuffer);
    glViewport(0, 0, _width, _height);
    return true;
}

std::shared_ptr<Texture> RenderTarget::ColorTexture()
{
    Ready();
    return _texture;
}

Image RenderTarget::ReadPixels()
{
    Image image;
    ReadPixels(image);
    return image;
}

bool RenderTarget::ReadPixels(Image& image)
{
    if (!Ready()) {
        image = Image();
        return false;
    }
    Resolve();
    if (image.width != _width || image.height != _height || image.channels != 4 ||
        image.pixels.size() != std::size_t(_width) * std::size_t(_height) * 4) {
        image = Image(_width, _height, 4);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _resolveFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    image.FlipVertically();
    return true;
}

void RenderTarget::Release()
{
    if (Gpu::Owns(_generation)) {
        if (_drawFramebuffer != 0 && _drawFramebuffer != _resolveFramebuffer) {
            glDeleteFramebuffers(1, &_drawFramebuffer);
        }
        if (_resolveFramebuffer != 0) {
            glDeleteFramebuffers(1, &_resolveFramebuffer);
        }
        const GLuint buffers[] = {_colorBuffer, _depthBuffer, _resolveDepth};
        for (GLuint buffer : buffers) {
            if (buffer != 0) {
                glDeleteRenderbuffers(1, &buffer);
            }
        }
        const GLuint textures[] = {_resolveColor, _drawColor};
        for (GLuint texture : textures) {
            if (texture != 0) {
                glDeleteTextures(1, &texture);
            }
        }
    }
    _drawFramebuffer = _colorBuffer = _depthBuffer = _resolveFramebuffer = _resolveColor = _resolveDepth =
        _drawColor = 0;
    _unresolved = false;
    if (_texture) {
        Object::Destroy(_texture.get()); // samplers of it now read white
        _texture.reset();
    }
}

void RenderTarget::OnDestroyRequested()
{
    Release();
    MarkDead();
}

} // namespace engine
