#include "engine/render/builtin_shaders.h"

namespace engine {

namespace {

const char* const LitVertex = R"(#version 330 core
in vec3 inPosition;
in vec3 inNormal;
in vec4 inColor;
in vec2 inUV;
uniform mat4 kavero_Model;
uniform mat4 kavero_View;
uniform mat4 kavero_Projection;
uniform mat3 kavero_NormalMatrix;
uniform mat4 kavero_ShadowMatrix;
uniform float kavero_ShadowNormalOffset;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out vec2 vUV;
out vec4 vShadow;
void main()
{
    vec4 world = kavero_Model * vec4(inPosition, 1.0);
    vWorld = world.xyz;
    vNormal = normalize(kavero_NormalMatrix * inNormal);
    vColor = inColor;
    vUV = inUV;
    // Sampling the shadow map a little off the surface keeps lit faces free of acne.
    vShadow = kavero_ShadowMatrix * vec4(world.xyz + vNormal * kavero_ShadowNormalOffset, 1.0);
    gl_Position = kavero_Projection * kavero_View * world;
}
)";

const char* const ShadowFunctions = R"(
uniform sampler2DShadow kavero_ShadowMap;
uniform float kavero_ShadowsOn;
uniform vec2 kavero_ShadowTexel;
uniform float kavero_ShadowStrength;
// 1 where the light reaches, 0 in full shadow. Each tap compares and blends 2 × 2 texels (the map filters
// linearly), so four taps two texels apart soften an edge over four texels: the softness of a 4 × 4 grid
// of taps at a quarter of the cost, which a software renderer feels on every shadowed pixel.
float ShadowVisibility(vec4 shadowPosition)
{
#ifdef KAVERO_NO_SHADOWS
    return 1.0;
#else
    if (kavero_ShadowsOn < 0.5) {
        return 1.0;
    }
    vec3 p = shadowPosition.xyz / shadowPosition.w;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) {
        return 1.0;
    }
    vec2 d = kavero_ShadowTexel;
    float sum = texture(kavero_ShadowMap, vec3(p.xy + vec2(-d.x, -d.y), p.z));
    sum += texture(kavero_ShadowMap, vec3(p.xy + vec2(d.x, -d.y), p.z));
    sum += texture(kavero_ShadowMap, vec3(p.xy + vec2(-d.x, d.y), p.z));
    sum += texture(kavero_ShadowMap, vec3(p.xy + vec2(d.x, d.y), p.z));
    return sum * 0.25;
#endif
}
)";

const char* const TableSurfaceFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in vec2 vUV;
in vec4 vShadow;
uniform vec4 _Color;
uniform float _Metallic;
uniform float _Smoothness;
uniform float _Grain;
uniform vec3 kavero_CameraPosition;
uniform vec3 kavero_LightDirection;
uniform vec4 kavero_LightColor;
uniform vec4 kavero_Ambient;
out vec4 fragColor;

float Hash(vec2 p)
{
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

float Noise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(Hash(i), Hash(i + vec2(1, 0)), u.x), mix(Hash(i + vec2(0, 1)), Hash(i + vec2(1, 1)), u.x), u.y);
}

void main()
{
    // The grain: two octaves of value noise over the texture coordinates, darkening crystals and
    // tilting the normal a little.
    float g = Noise(vUV * 9.0) * 0.55 + Noise(vUV * 23.0 + 7.3) * 0.45;
    vec3 albedo = _Color.rgb * vColor.rgb * (1.0 - _Grain * 0.22 * (g - 0.35));
    vec3 n = normalize(vNormal);
    vec3 tilt = vec3(Noise(vUV * 31.0) - 0.5, 0.0, Noise(vUV * 31.0 + 3.1) - 0.5);
    n = normalize(n + tilt * _Grain * 0.25);

    vec3 l = normalize(kavero_LightDirection);
    vec3 v = normalize(kavero_CameraPosition - vWorld);
    vec3 h = normalize(l + v);
    float ndl = max(dot(n, l), 0.0);
    float ndh = max(dot(n, h), 0.0);
    float ndv = max(dot(n, v), 1e-4);

    float visibility = mix(1.0, ShadowVisibility(vShadow), kavero_ShadowStrength);
    float roughness = max(1.0 - _Smoothness, 0.04);
    float a2 = roughness * roughness * roughness * roughness;
    float d = ndh * ndh * (a2 - 1.0) + 1.0;
    float ggx = a2 / (3.14159 * d * d);
    vec3 f0 = mix(vec3(0.04), albedo, _Metallic);
    vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - max(dot(h, v), 0.0), 5.0);
    float k = roughness * 0.5;
    float geometry = ndv / (ndv * (1.0 - k) + k) * (ndl / (ndl * (1.0 - k) + k));
    vec3 specular = fresnel * ggx * geometry / (4.0 * ndv * max(ndl, 1e-4) + 1e-4);

    vec3 diffuse = albedo * (1.0 - _Metallic);
    vec3 direct = (diffuse + specular * 0.6) * kavero_LightColor.rgb * ndl * visibility;
    // Ambient light, with a little more on faces that look up; shiny surfaces (metals most) mirror a
    // room that is bright above and darker below.
    float sky = 0.75 + 0.25 * n.y;
    vec3 r = reflect(-v, n);
    vec3 room = kavero_Ambient.rgb * mix(0.8, 2.1, smoothstep(-0.4, 0.7, r.y));
    vec3 fresnelView = f0 + (1.0 - f0) * pow(1.0 - ndv, 5.0) * _Smoothness;
    vec3 ambient = kavero_Ambient.rgb * sky * diffuse + room * fresnelView * (0.3 + 0.7 * _Smoothness);
    fragColor = vec4(direct + ambient, _Color.a);
}
)";

const char* const ShadowCatcherFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in vec2 vUV;
in vec4 vShadow;
uniform vec4 _Color;
uniform vec3 kavero_LightDirection;
out vec4 fragColor;
void main()
{
    // Only where the light is blocked: black, as opaque as the shadow is deep.
    float facing = dot(normalize(vNormal), normalize(kavero_LightDirection)) > 0.0 ? 1.0 : 0.0;
    float shade = (1.0 - ShadowVisibility(vShadow)) * kavero_ShadowStrength * facing;
    fragColor = vec4(0.0, 0.0, 0.0, shade * 0.85);
}
)";

const char* const UnlitVertex = R"(#version 330 core
in vec3 inPosition;
in vec4 inColor;
in vec2 inUV;
uniform mat4 kavero_Model;
uniform mat4 kavero_View;
uniform mat4 kavero_Projection;
out vec4 vColor;
out vec2 vUV;
void main()
{
    vColor = inColor;
    vUV = inUV;
    gl_Position = kavero_Projection * kavero_View * kavero_Model * vec4(inPosition, 1.0);
}
)";

const char* const UnlitFragment = R"(#version 330 core
in vec4 vColor;
in vec2 vUV;
uniform vec4 _Color;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main()
{
    fragColor = _Color * vColor * texture(_MainTex, vUV);
}
)";

const std::string ShadowDepthVertex = R"(#version 330 core
in vec3 inPosition;
uniform mat4 kavero_Model;
uniform mat4 kavero_LightViewProjection;
void main()
{
    gl_Position = kavero_LightViewProjection * kavero_Model * vec4(inPosition, 1.0);
}
)";

const std::string ShadowDepthFragment = R"(#version 330 core
void main() {}
)";

const std::string FullscreenVertex = R"(#version 330 core
uniform vec4 kavero_UVRect; // scale xy, offset zw
out vec2 vUV;
void main()
{
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUV = corner * kavero_UVRect.xy + kavero_UVRect.zw;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

const std::string FullscreenFragment = R"(#version 330 core
in vec2 vUV;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main()
{
    fragColor = texture(_MainTex, vUV);
}
)";

// Edges found by the contrast of luma around a pixel and blended along them, so that a one-sample
// picture shows smooth edges at the cost of one pass; flat or low-contrast areas (a texture's grain)
// are passed through unchanged.
const std::string EdgeSmoothingFragment = R"(#version 330 core
in vec2 vUV;
uniform sampler2D _MainTex;
uniform vec4 kavero_Texel; // xy
out vec4 fragColor;
float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
void main()
{
    // The five lumas at whole texels: fetched, not filtered.
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 centre = texelFetch(_MainTex, p, 0);
    float nw = Luma(texelFetch(_MainTex, p + ivec2(-1, 1), 0).rgb);
    float ne = Luma(texelFetch(_MainTex, p + ivec2(1, 1), 0).rgb);
    float sw = Luma(texelFetch(_MainTex, p + ivec2(-1, -1), 0).rgb);
    float se = Luma(texelFetch(_MainTex, p + ivec2(1, -1), 0).rgb);
    float m = Luma(centre.rgb);
    float lowest = min(m, min(min(nw, ne), min(sw, se)));
    float highest = max(m, max(max(nw, ne), max(sw, se)));
    if (highest - lowest < max(0.05, highest * 0.125)) {
        fragColor = centre;
        return;
    }
    vec2 texel = kavero_Texel.xy;
    // Along the edge: across the gradient (v runs up).
    vec2 dir = vec2(-((nw + ne) - (sw + se)), (ne + se) - (nw + sw));
    float reduce = max((nw + ne + sw + se) * 0.03125, 1.0 / 128.0);
    dir = clamp(dir / (min(abs(dir.x), abs(dir.y)) + reduce), vec2(-8.0), vec2(8.0)) * texel;
    vec3 inner = 0.5 * (texture(_MainTex, vUV - dir / 6.0).rgb + texture(_MainTex, vUV + dir / 6.0).rgb);
    vec3 outer = inner * 0.5 + 0.25 * (texture(_MainTex, vUV - dir * 0.5).rgb + texture(_MainTex, vUV + dir * 0.5).rgb);
    float l = Luma(outer);
    // The wide blend reached across another edge: the narrow one holds.
    fragColor = vec4(l < lowest || l > highest ? inner : outer, centre.a);
}
)";

std::string Lit(const char* fragment)
{
    return std::string("#version 330 core\n") + ShadowFunctions + fragment;
}

} // namespace

const std::vector<BuiltinShader>& BuiltinShaders()
{
    static const std::vector<BuiltinShader> shaders = [] {
        ShaderOptions opaque;
        ShaderOptions catcher;
        catcher.blend = BlendMode::Alpha;
        catcher.depthWrite = false;
        catcher.queue = 2450; // after the opaque table, before anything transparent
        catcher.castsShadows = false;
        catcher.onlyShadows = true;
        ShaderOptions transparent;
        transparent.blend = BlendMode::Alpha;
        transparent.depthWrite = false;
        transparent.cull = CullMode::None;
        transparent.queue = 3000;
        transparent.castsShadows = false;
        return std::vector<BuiltinShader>{
            {"Kavero/TableSurface", LitVertex, Lit(TableSurfaceFragment), opaque},
            {"Bramble/ShadowCatcher", LitVertex, Lit(ShadowCatcherFragment), catcher},
            {"Unlit/VertexColor", UnlitVertex, UnlitFragment, opaque},
            {"Unlit/Transparent", UnlitVertex, UnlitFragment, transparent},
        };
    }();
    return shaders;
}

const std::string& ShadowDepthVertexSource()
{
    return ShadowDepthVertex;
}
const std::string& ShadowDepthFragmentSource()
{
    return ShadowDepthFragment;
}
const std::string& FullscreenVertexSource()
{
    return FullscreenVertex;
}
const std::string& FullscreenFragmentSource()
{
    return FullscreenFragment;
}
const std::string& EdgeSmoothingFragmentSource()
{
    return EdgeSmoothingFragment;
}

} // namespace engine
