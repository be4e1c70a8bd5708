#pragma once

#include "engine/render/builtin_shaders.h"
#include "engine/render/gpu.h"
#include "engine/render/shader.h"

#include <epoxy/gl.h>
#include <memory>
#include <string>

namespace engine {

/// A shader drawn over a whole target as one triangle, with the empty vertex array it draws from: the
/// shader made on first use, the array again under each new GL context (arrays are not shared).
struct FullscreenPass {
    std::unique_ptr<Shader> shader;
    unsigned vao = 0;
    unsigned generation = 0;

    FullscreenPass& Ready(const char* name, const std::string& fragmentSource)
    {
        if (!shader) {
            shader = std::make_unique<Shader>(name, FullscreenVertexSource(), fragmentSource, ShaderOptions{});
        }
        if (vao == 0 || generation != Gpu::Generation()) {
            glGenVertexArrays(1, &vao);
            generation = Gpu::Generation();
        }
        return *this;
    }
};

} // namespace engine
