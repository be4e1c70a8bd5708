#include "engine/render/render_target.h"

#include "engine/core/log.h"
#include "engine/render/gpu.h"

#include <algorithm>
#include <epoxy/gl.h>

namespace engine {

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
    _samples = _requestedSamples > 1 ? std::min(_requestedSamples, static_cast<int>(maxSamples)) : 0;
    _generation = Gpu::Generation();

    glGenTextures(1, &_resolveColor);
    glBindTexture(GL_TEXTURE_2D, _resolveColor);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, _width, _height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &_resolveFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _resolveFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _resolveColor, 0);

    if (_samples == 0) {
        // Drawn straight into the texture; it needs its own depth.
        glGenRenderbuffers(1, &_resolveDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, _resolveDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, _width, _height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _resolveDepth);
        _drawFramebuffer = _resolveFramebuffer;
    } else {
        glGenFramebuffers(1, &_drawFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _drawFramebuffer);
        glGenRenderbuffers(1, &_colorBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _colorBuffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, _samples, GL_RGBA8, _width, _height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorBuffer);
        glGenRenderbuffers(1, &_depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _depthBuffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, _samples, GL_DEPTH_COMPONENT24, _width, _height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthBuffer);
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

bool RenderTarget::Bind()
{
    if (!IsAlive() || IsDestroying() || !Gpu::Available()) {
        return false;
    }
    if (_resolveFramebuffer != 0 && _generation != Gpu::Generation()) {
        _drawFramebuffer = _colorBuffer = _depthBuffer = _resolveFramebuffer = _resolveColor = _resolveDepth =
            0;
        _texture.reset();
    }
    if (_resolveFramebuffer == 0 && !Create()) {
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, _drawFramebuffer);
    glViewport(0, 0, _width, _height);
    return true;
}

void RenderTarget::Resolve()
{
    if (_samples == 0 || _drawFramebuffer == 0 || !Gpu::Owns(_generation)) {
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _drawFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _resolveFramebuffer);
    glBlitFramebuffer(0, 0, _width, _height, 0, 0, _width, _height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::shared_ptr<Texture> RenderTarget::ColorTexture()
{
    if (_resolveFramebuffer == 0) {
        Bind();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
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
    if (!Bind()) {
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
        if (_resolveColor != 0) {
            glDeleteTextures(1, &_resolveColor);
        }
    }
    _drawFramebuffer = _colorBuffer = _depthBuffer = _resolveFramebuffer = _resolveColor = _resolveDepth = 0;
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
