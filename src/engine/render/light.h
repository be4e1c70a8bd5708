#pragma once

#include "engine/scene/component.h"
#include "engine/scene/vector_math.h"

namespace engine {

/// The scene's directional light: it shines along its node's forward axis and casts shadows from a
/// shadow map fitted around the objects that cast them. The first active one is used.
class Light final : public Component {
public:
    Color GetColor() const { return _color; }
    void SetColor(Color color) { _color = color; }
    float Intensity() const { return _intensity; }
    void SetIntensity(float intensity) { _intensity = intensity; }

    bool Shadows() const { return _shadows; }
    void SetShadows(bool on) { _shadows = on; }
    /// 0 (no darkening) to 1 (shadows get no direct light at all).
    float ShadowStrength() const { return _shadowStrength; }
    void SetShadowStrength(float strength) { _shadowStrength = strength; }
    /// Square shadow map size in texels, at most: a map over a small scene uses fewer (see below).
    int ShadowResolution() const { return _shadowResolution; }
    void SetShadowResolution(int texels) { _shadowResolution = texels; }
    /// The least width of a shadow's soft edge, in metres. A map of small casters is drawn with texels
    /// this coarse, so that their shadows' edges blend over a few screen pixels instead of stepping.
    float ShadowSoftness() const { return _shadowSoftness; }
    void SetShadowSoftness(float metres) { _shadowSoftness = metres; }

    /// Unit vector from the scene towards the light.
    Vec3 DirectionToLight() const;

    /// The light used for drawing the main scene; nullptr when there is none.
    static Light* Main();

private:
    Color _color{1, 0.96f, 0.9f, 1};
    float _intensity = 1;
    bool _shadows = true;
    float _shadowStrength = 0.8f;
    int _shadowResolution = 2048;
    float _shadowSoftness = 0.003f;
};

/// Light that reaches everything from everywhere.
class Ambient {
public:
    static Color Get() { return _color; }
    static void Set(Color color) { _color = color; }

private:
    static inline Color _color{0.42f, 0.44f, 0.48f, 1};
};

} // namespace engine
