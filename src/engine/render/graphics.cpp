#include "engine/render/graphics.h"

#include "engine/render/builtin_shaders.h"
#include "engine/render/fullscreen_pass.h"
#include "engine/render/gpu.h"

#include <algorithm>
#include <epoxy/gl.h>
#include <memory>

namespace engine {

namespace {

void ApplyState(const ShaderOptions& options, bool mirrored)
{
    switch (options.blend) {
    case BlendMode::Opaque:
        glDisable(GL_BLEND);
        break;
    case BlendMode::Alpha:
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendMode::Premultiplied:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendMode::Additive:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    }
    if (options.depthTest) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(options.depthWrite ? GL_TRUE : GL_FALSE);
    if (options.cull == CullMode::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(options.cull == CullMode::Back ? GL_BACK : GL_FRONT);
    }
    // Left-handed world: a front face winds clockwise on screen; a mirroring matrix turns that round.
    glFrontFace(mirrored ? GL_CCW : GL_CW);
}

float Determinant3(const Mat4& m)
{
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
           m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

FullscreenPass& Fullscreen()
{
    static FullscreenPass pass;
    return pass.Ready("Hidden/Fullscreen", FullscreenFragmentSource());
}

} // namespace

void Graphics::DrawMesh(Mesh& mesh, Material& material, const Mat4& model, const DrawView& view,
                        bool receiveShadows)
{
    const bool shadows = receiveShadows && _lighting.shadows && _lighting.shadowMap != 0;
    if (!Gpu::Available() || !material.Apply(1, shadows)) {
        return;
    }
    Shader& shader = *material.GetShader();
    ApplyState(shader.Options(), Determinant3(model) < 0);
    shader.SetMatrix("kavero_Model", model);
    shader.SetMatrix("kavero_View", view.view);
    shader.SetMatrix("kavero_Projection", view.projection);
    shader.SetMatrix3("kavero_NormalMatrix", model.Inverse().Transposed());
    shader.SetVector("kavero_CameraPosition", view.cameraPosition);
    shader.SetVector("kavero_LightDirection", _lighting.directionToLight);
    shader.SetColor("kavero_LightColor", _lighting.color);
    shader.SetColor("kavero_Ambient", _lighting.ambient);
    shader.SetFloat("kavero_ShadowsOn", shadows ? 1.0f : 0.0f);
    shader.SetMatrix("kavero_ShadowMatrix", _lighting.shadowMatrix);
    shader.SetVector("kavero_ShadowTexel", Vec4(_lighting.shadowTexel, _lighting.shadowTexel, 0, 0));
    shader.SetFloat("kavero_ShadowStrength", _lighting.shadowStrength);
    shader.SetFloat("kavero_ShadowNormalOffset", shadows ? _lighting.shadowNormalOffset : 0.0f);
    if (shader.Location("kavero_ShadowMap") >= 0) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, _lighting.shadowMap);
        shader.SetInt("kavero_ShadowMap", 0);
    }
    mesh.Draw();
    ++_drawCalls;
}

void Graphics::Clear(std::optional<Color> color, bool depth)
{
    if (!Gpu::Available()) {
        return;
    }
    GLbitfield mask = 0;
    if (color) {
        glClearColor(color->r, color->g, color->b, color->a);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (mask != 0) {
        glClear(mask);
    }
}

void Graphics::SetScissor(std::optional<Rect> pixels)
{
    if (!pixels) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(pixels->x), static_cast<GLint>(pixels->y),
              static_cast<GLsizei>(pixels->width), static_cast<GLsizei>(pixels->height));
}

bool Graphics::DrawAspectFilled(Texture& texture, int viewportWidth, int viewportHeight)
{
    if (!Gpu::Available() || texture.Width() <= 0 || texture.Height() <= 0 || viewportHeight <= 0) {
        return false;
    }
    FullscreenPass& pass = Fullscreen();
    if (!pass.shader->Use()) {
        return false;
    }
    // Cover the viewport: the picture's shorter side (relative to the viewport) fills it, the other
    // is cropped equally on both ends.
    const float pictureAspect = static_cast<float>(texture.Width()) / static_cast<float>(texture.Height());
    const float viewAspect = static_cast<float>(viewportWidth) / static_cast<float>(viewportHeight);
    Vec4 rect(1, 1, 0, 0);
    if (pictureAspect > viewAspect) {
        rect.x = viewAspect / pictureAspect;
        rect.z = (1 - rect.x) / 2;
    } else {
        rect.y = pictureAspect / viewAspect;
        rect.w = (1 - rect.y) / 2;
    }
    pass.shader->SetVector("kavero_UVRect", rect);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, texture.Handle());
    pass.shader->SetInt("_MainTex", 1);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(pass.vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    ++_drawCalls;
    return true;
}

} // namespace engine
