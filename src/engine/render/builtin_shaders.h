#pragma once

#include "engine/render/shader.h"

#include <string>
#include <vector>

namespace engine {

struct BuiltinShader {
    std::string name;
    std::string vertex;
    std::string fragment;
    ShaderOptions options;
};

/// The shaders the engine carries, registered under their names on first `Shader::Find`.
const std::vector<BuiltinShader>& BuiltinShaders();

/// Programs of the renderer's own passes (not materials): shadow depth and the aspect-filled picture.
const std::string& ShadowDepthVertexSource();
const std::string& ShadowDepthFragmentSource();
const std::string& FullscreenVertexSource();
const std::string& FullscreenFragmentSource();

} // namespace engine
