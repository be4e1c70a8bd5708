#pragma once

#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/scene/object.h"
#include "engine/scene/vector_math.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

/// A shader with its property values: a main colour (`_Color`), named floats, vectors and textures.
class Material final : public Object {
public:
    explicit Material(std::shared_ptr<Shader> shader, std::string name = {});
    /// A material of the named shader; its shader is nullptr (and it draws nothing) when the shader
    /// does not exist.
    static std::shared_ptr<Material> Create(std::string_view shaderName, std::string name = {});

    const std::shared_ptr<Shader>& GetShader() const { return _shader; }
    void SetShader(std::shared_ptr<Shader> shader) { _shader = std::move(shader); }

    Color GetColor() const { return GetColor("_Color"); }
    void SetColor(Color color) { SetColor("_Color", color); }
    Color GetColor(const std::string& name) const;
    void SetColor(const std::string& name, Color color);

    void SetFloat(const std::string& name, float value) { _floats[name] = value; }
    /// 0 when the property was never set.
    float GetFloat(const std::string& name) const;
    bool HasFloat(const std::string& name) const { return _floats.contains(name); }

    void SetVector(const std::string& name, Vec4 value) { _vectors[name] = value; }
    Vec4 GetVector(const std::string& name) const;

    /// `_MainTex` unless named otherwise.
    void SetTexture(const std::string& name, std::shared_ptr<Texture> texture);
    void SetMainTexture(std::shared_ptr<Texture> texture) { SetTexture("_MainTex", std::move(texture)); }
    std::shared_ptr<Texture> GetTexture(const std::string& name) const;

    /// The shader's queue unless set.
    int RenderQueue() const;
    void SetRenderQueue(int queue) { _queue = queue; }

    /// Makes the shader current (its build without shadow lookups unless `shadowed`) and sets every
    /// property on it; textures start at `firstTextureUnit`. False when there is no usable shader.
    bool Apply(int firstTextureUnit = 1, bool shadowed = true);

private:
    void OnDestroyRequested() override { MarkDead(); }

    std::shared_ptr<Shader> _shader;
    std::map<std::string, float> _floats;
    std::map<std::string, Vec4> _vectors;
    std::map<std::string, std::shared_ptr<Texture>> _textures;
    int _queue = -1;
};

} // namespace engine
