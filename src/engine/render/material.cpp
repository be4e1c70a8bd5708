#include "engine/render/material.h"

#include <epoxy/gl.h>

namespace engine {

Material::Material(std::shared_ptr<Shader> shader, std::string name)
    : Object(std::move(name)), _shader(std::move(shader))
{
}

std::shared_ptr<Material> Material::Create(std::string_view shaderName, std::string name)
{
    return std::make_shared<Material>(Shader::Find(shaderName), std::move(name));
}

Color Material::GetColor(const std::string& name) const
{
    const auto it = _vectors.find(name);
    return it == _vectors.end() ? Color::White()
                                : Color{it->second.x, it->second.y, it->second.z, it->second.w};
}

void Material::SetColor(const std::string& name, Color color)
{
    _vectors[name] = {color.r, color.g, color.b, color.a};
}

float Material::GetFloat(const std::string& name) const
{
    const auto it = _floats.find(name);
    return it == _floats.end() ? 0.0f : it->second;
}

Vec4 Material::GetVector(const std::string& name) const
{
    const auto it = _vectors.find(name);
    return it == _vectors.end() ? Vec4{} : it->second;
}

void Material::SetTexture(const std::string& name, std::shared_ptr<Texture> texture)
{
    _textures[name] = std::move(texture);
}

std::shared_ptr<Texture> Material::GetTexture(const std::string& name) const
{
    const auto it = _textures.find(name);
    return it == _textures.end() ? nullptr : it->second;
}

int Material::RenderQueue() const
{
    if (_queue >= 0) {
        return _queue;
    }
    return _shader ? _shader->Options().queue : 2000;
}

bool Material::Apply(int firstTextureUnit, bool shadowed)
{
    if (!IsAlive() || IsDestroying() || !_shader || !_shader->Use(shadowed)) {
        return false;
    }
    _shader->SetColor("_Color", GetColor());
    for (const auto& [name, value] : _floats) {
        _shader->SetFloat(name, value);
    }
    for (const auto& [name, value] : _vectors) {
        _shader->SetVector(name, value);
    }
    // Every sampler the program has reads something: its texture, else white.
    int unit = firstTextureUnit;
    bool mainBound = false;
    for (const auto& [name, texture] : _textures) {
        if (_shader->Location(name) < 0) {
            continue;
        }
        glActiveTexture(GL_TEXTURE0 + unit);
        const unsigned handle =
            texture && texture->IsAlive() ? texture->Handle() : Texture::White()->Handle();
        glBindTexture(GL_TEXTURE_2D, handle);
        _shader->SetInt(name, unit);
        mainBound = mainBound || name == "_MainTex";
        ++unit;
    }
    if (!mainBound && _shader->Location("_MainTex") >= 0) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, Texture::White()->Handle());
        _shader->SetInt("_MainTex", unit);
    }
    glActiveTexture(GL_TEXTURE0);
    return true;
}

} // namespace engine
