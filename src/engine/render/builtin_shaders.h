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

/// Programs of the renderer's own passes (not materials): shadow depth, the aspect-filled picture and
/// the smoothing of a one-sample screen's edges (with the full-screen vertex program).
const std::string& ShadowDepthVertexSource();
const std::string& ShadowDepthFragmentSource();
const std::string& FullscreenVertexSource();
const std::string& FullscreenFragmentSource();
const std::string& EdgeSmoothingFragmentSource();

} // namespace engine
