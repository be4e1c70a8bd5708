#pragma once

#include "engine/scene/vector_math.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace engine {

enum class BlendMode { Opaque, Alpha, Premultiplied, Additive };
enum class CullMode { Back, Front, None };

/// How the renderer draws with a shader.
struct ShaderOptions {
    BlendMode blend = BlendMode::Opaque;
    bool depthWrite = true;
    bool depthTest = true;
    CullMode cull = CullMode::Back;
    /// Draw order: below 2500 opaque (front to back), from 2500 transparent (back to front).
    int queue = 2000;
    /// Objects drawn with it go into the shadow map (when their renderer casts shadows).
    bool castsShadows = true;
    /// It leaves every pixel outside the shadows as it was (a shadow catcher), so the renderer draws
    /// it only over the part of the screen where shadows can fall.
    bool onlyShadows = false;
};

/// A GLSL 330 core program with its drawing options, found by name. Built-ins: "Kavero/TableSurface"
/// (lit, opaque; `_Color`, `_Metallic`, `_Smoothness`, `_Grain`), "Bramble/ShadowCatcher" (only the
/// shadows it receives, blended over what is behind), "Unlit/VertexColor" (opaque) and
/// "Unlit/Transparent" (alpha blended), both `_Color` × vertex colour × `_MainTex`.
///
/// Vertex inputs: location 0 position, 1 normal, 2 colour, 3 uv, 4 tangent. Uniforms the renderer
/// sets when a program declares them: `kavero_Model`, `kavero_View`, `kavero_Projection`,
/// `kavero_NormalMatrix` (mat3), `kavero_CameraPosition`, `kavero_LightDirection` (towards the light),
/// `kavero_LightColor`, `kavero_Ambient`, `kavero_ShadowMatrix`, `kavero_ShadowMap` (sampler2DShadow),
/// `kavero_ShadowStrength`, `kavero_ShadowTexel`, `kavero_ShadowsOn`; plus the material's properties
/// under their own names (`_Color`, `_MainTex`, ...).
class Shader {
public:
    Shader(std::string name, std::string vertexSource, std::string fragmentSource, ShaderOptions options);
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    /// A registered or built-in shader; nullptr with a warning when there is none of that name.
    static std::shared_ptr<Shader> Find(std::string_view name);
    /// Adds (or replaces) a shader under its name; it compiles on first use.
    static std::shared_ptr<Shader> Register(std::string name, std::string vertexSource,
                                            std::string fragmentSource, ShaderOptions options = {});

    const std::string& Name() const { return _name; }
    const ShaderOptions& Options() const { return _options; }
    /// Whether the program samples the shadow map at all (declares `kavero_ShadowMap`).
    bool ReadsShadows() const { return _readsShadows; }

    /// Makes the program current, compiling it first if needed; false (once logged) when it does not
    /// compile. A source that tests `KAVERO_NO_SHADOWS` gets a second build with it defined, used when
    /// `shadowed` is false: a software renderer runs both sides of a branch, so a lookup skipped at run
    /// time still costs as much as one taken.
    bool Use(bool shadowed = true);
    /// The uniform's location in the current build, −1 when it has none of that name.
    int Location(const std::string& uniform);

    void SetInt(const std::string& uniform, int value);
    void SetFloat(const std::string& uniform, float value);
    void SetVector(const std::string& uniform, Vec4 value);
    void SetVector(const std::string& uniform, Vec3 value);
    void SetColor(const std::string& uniform, Color value);
    void SetMatrix(const std::string& uniform, const Mat4& value);
    void SetMatrix3(const std::string& uniform, const Mat4& value); // upper-left 3 × 3

private:
    struct Build {
        unsigned program = 0;
        unsigned generation = 0;
        bool failed = false;
        std::unordered_map<std::string, int> locations;
    };

    bool Compile(Build& build, bool shadowed);

    std::string _name;
    std::string _vertexSource;
    std::string _fragmentSource;
    ShaderOptions _options;
    bool _hasUnshadowed = false;
    bool _readsShadows = false;
    Build _builds[2]; // shadowed, unshadowed
    Build* _current = &_builds[0];
};

} // namespace engine
