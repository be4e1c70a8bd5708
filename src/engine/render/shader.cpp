#include "engine/render/shader.h"

#include "engine/core/log.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/gpu.h"

#include <epoxy/gl.h>
#include <map>

namespace engine {

namespace {

std::map<std::string, std::shared_ptr<Shader>, std::less<>>& Registry()
{
    static std::map<std::string, std::shared_ptr<Shader>, std::less<>> registry;
    return registry;
}

void RegisterBuiltins()
{
    static const bool done = [] {
        for (const BuiltinShader& builtin : BuiltinShaders()) {
            Registry()[builtin.name] =
                std::make_shared<Shader>(builtin.name, builtin.vertex, builtin.fragment, builtin.options);
        }
        return true;
    }();
    (void)done;
}

GLuint CompileStage(GLenum stage, const std::string& source, const std::string& name, bool& ok)
{
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_FALSE) {
        char info[2048] = {};
        glGetShaderInfoLog(shader, sizeof(info), nullptr, info);
        Log::Error("shader " + name + " did not compile: " + info);
        ok = false;
    }
    return shader;
}

} // namespace

Shader::Shader(std::string name, std::string vertexSource, std::string fragmentSource, ShaderOptions options)
    : _name(std::move(name)), _vertexSource(std::move(vertexSource)),
      _fragmentSource(std::move(fragmentSource)), _options(options)
{
}

Shader::~Shader()
{
    if (_program != 0 && Gpu::Owns(_generation)) {
        glDeleteProgram(_program);
    }
}

std::shared_ptr<Shader> Shader::Find(std::string_view name)
{
    RegisterBuiltins();
    const auto it = Registry().find(name);
    if (it == Registry().end()) {
        Log::Warning("shader not found: " + std::string(name));
        return nullptr;
    }
    return it->second;
}

std::shared_ptr<Shader> Shader::Register(std::string name, std::string vertexSource,
                                         std::string fragmentSource, ShaderOptions options)
{
    RegisterBuiltins();
    auto shader = std::make_shared<Shader>(name, std::move(vertexSource), std::move(fragmentSource), options);
    Registry()[std::move(name)] = shader;
    return shader;
}

bool Shader::Compile()
{
    bool ok = true;
    const GLuint vertex = CompileStage(GL_VERTEX_SHADER, _vertexSource, _name, ok);
    const GLuint fragment = CompileStage(GL_FRAGMENT_SHADER, _fragmentSource, _name, ok);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, 0, "inPosition");
    glBindAttribLocation(program, 1, "inNormal");
    glBindAttribLocation(program, 2, "inColor");
    glBindAttribLocation(program, 3, "inUV");
    glBindAttribLocation(program, 4, "inTangent");
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (ok && status == GL_FALSE) {
        char info[2048] = {};
        glGetProgramInfoLog(program, sizeof(info), nullptr, info);
        Log::Error("shader " + _name + " did not link: " + info);
        ok = false;
    }
    if (!ok) {
        glDeleteProgram(program);
        _failed = true;
        return false;
    }
    _program = program;
    _generation = Gpu::Generation();
    _locations.clear();
    return true;
}

bool Shader::Use()
{
    if (!Gpu::Available()) {
        return false;
    }
    if (_program != 0 && _generation != Gpu::Generation()) {
        _program = 0; // made under a context that is gone
        _failed = false;
    }
    if (_program == 0 && (_failed || !Compile())) {
        return false;
    }
    glUseProgram(_program);
    return true;
}

int Shader::Location(const std::string& uniform)
{
    if (_program == 0) {
        return -1;
    }
    const auto it = _locations.find(uniform);
    if (it != _locations.end()) {
        return it->second;
    }
    const int location = glGetUniformLocation(_program, uniform.c_str());
    _locations.emplace(uniform, location);
    return location;
}

void Shader::SetInt(const std::string& uniform, int value)
{
    if (const int l = Location(uniform); l >= 0) {
        glUniform1i(l, value);
    }
}

void Shader::SetFloat(const std::string& uniform, float value)
{
    if (const int l = Location(uniform); l >= 0) {
        glUniform1f(l, value);
    }
}

void Shader::SetVector(const std::string& uniform, Vec4 value)
{
    if (const int l = Location(uniform); l >= 0) {
        glUniform4f(l, value.x, value.y, value.z, value.w);
    }
}

void Shader::SetVector(const std::string& uniform, Vec3 value)
{
    if (const int l = Location(uniform); l >= 0) {
        glUniform3f(l, value.x, value.y, value.z);
    }
}

void Shader::SetColor(const std::string& uniform, Color value)
{
    if (const int l = Location(uniform); l >= 0) {
        glUniform4f(l, value.r, value.g, value.b, value.a);
    }
}

void Shader::SetMatrix(const std::string& uniform, const Mat4& value)
{
    if (const int l = Location(uniform); l >= 0) {
        glUniformMatrix4fv(l, 1, GL_FALSE, value.Data());
    }
}

void Shader::SetMatrix3(const std::string& uniform, const Mat4& value)
{
    if (const int l = Location(uniform); l >= 0) {
        const float m[9] = {value.m[0][0], value.m[0][1], value.m[0][2], value.m[1][0], value.m[1][1],
                            value.m[1][2], value.m[2][0], value.m[2][1], value.m[2][2]};
        glUniformMatrix3fv(l, 1, GL_FALSE, m);
    }
}

} // namespace engine
