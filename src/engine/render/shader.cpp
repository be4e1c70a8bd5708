/*
 * Keeps shaders by name and builds their GL programs on first use. Find and Register share one
 * registry, filled with the built-in shaders before either touches it. A shader holds its sources
 * and up to two builds, one plain and one with the no-shadows define. Use picks a build, compiles
 * it when needed and makes it current; the setters then look up uniforms in that build, so Use has
 * to succeed before they are called. A build remembers the GL context generation it was made under
 * and is made again when that changes.
 */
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

// The static initialiser runs the loop once per process, however often this is called.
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

// Returns the shader object even when compiling failed, so that the caller deletes it either way.
// `ok` is only ever set to false here, which lets both stages share one flag.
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

constexpr std::string_view NoShadowsDefine = "KAVERO_NO_SHADOWS";

// The source with the define after its #version line (which must stay the first).
std::string WithDefine(const std::string& source, bool shadowed)
{
    if (shadowed) {
        return source;
    }
    const std::string define = "#define " + std::string(NoShadowsDefine) + "\n";
    // For "#version 330\nvoid main" the newline is at index 12, so the define goes in at 13. A
    // source of nothing but the version line gets a newline first; one without a version line gets
    // the define at the very top.
    const std::size_t line = source.rfind("#version", 0) == 0 ? source.find('\n') : std::string::npos;
    if (line == std::string::npos) {
        return source.rfind("#version", 0) == 0 ? source + "\n" + define : define + source;
    }
    return source.substr(0, line + 1) + define + source.substr(line + 1);
}

} // namespace

Shader::Shader(std::string name, std::string vertexSource, std::string fragmentSource, ShaderOptions options)
    : _name(std::move(name)), _vertexSource(std::move(vertexSource)),
      _fragmentSource(std::move(fragmentSource)), _options(options)
{
    // A plain text search over both stages: a name in either one is enough, even inside a GLSL
    // comment.
    _hasUnshadowed = _vertexSource.find(NoShadowsDefine) != std::string::npos ||
                     _fragmentSource.find(NoShadowsDefine) != std::string::npos;
    _readsShadows = _vertexSource.find("kavero_ShadowMap") != std::string::npos ||
                    _fragmentSource.find("kavero_ShadowMap") != std::string::npos;
}

Shader::~Shader()
{
    // Program names mean something only in the context that made them; in another one the same
    // number could be someone else's program.
    for (const Build& build : _builds) {
        if (build.program != 0 && Gpu::Owns(build.generation)) {
            glDeleteProgram(build.program);
        }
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
    // The built-ins go in first, so that a shader registered under a built-in name replaces it and
    // is not overwritten by a later Find. Whoever already holds the replaced shader keeps it.
    RegisterBuiltins();
    auto shader = std::make_shared<Shader>(name, std::move(vertexSource), std::move(fragmentSource), options);
    Registry()[std::move(name)] = shader;
    return shader;
}

bool Shader::Compile(Build& build, bool shadowed)
{
    bool ok = true;
    const GLuint vertex = CompileStage(GL_VERTEX_SHADER, WithDefine(_vertexSource, shadowed), _name, ok);
    const GLuint fragment =
        CompileStage(GL_FRAGMENT_SHADER, WithDefine(_fragmentSource, shadowed), _name, ok);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Fixed attribute slots let one vertex layout serve every shader. They take effect at link
    // time, so they must be bound before glLinkProgram.
    glBindAttribLocation(program, 0, "inPosition");
    glBindAttribLocation(program, 1, "inNormal");
    glBindAttribLocation(program, 2, "inColor");
    glBindAttribLocation(program, 3, "inUV");
    glBindAttribLocation(program, 4, "inTangent");
    glLinkProgram(program);
    // Still attached, the stages are only marked for deletion here and go when the program does.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    // After a stage failed to compile, the link fails too; its message is left out because the
    // cause is already logged.
    if (ok && status == GL_FALSE) {
        char info[2048] = {};
        glGetProgramInfoLog(program, sizeof(info), nullptr, info);
        Log::Error("shader " + _name + " did not link: " + info);
        ok = false;
    }
    if (!ok) {
        glDeleteProgram(program);
        // Keeps Use from compiling, and logging, the same broken source on every draw.
        build.failed = true;
        return false;
    }
    build.program = program;
    build.generation = Gpu::Generation();
    // Locations belong to one linked program, so those of an earlier one must not be reused.
    build.locations.clear();
    return true;
}

bool Shader::Use(bool shadowed)
{
    if (!Gpu::Available()) {
        return false;
    }
    // Without the define in its sources both variants would be the same program, so Use(false)
    // then shares build 0, compiled as the shadowed one.
    const bool own = !shadowed && _hasUnshadowed;
    Build& build = _builds[own ? 1 : 0];
    _current = &build;
    if (build.program != 0 && build.generation != Gpu::Generation()) {
        build.program = 0; // made under a context that is gone
        build.failed = false;
    }
    if (build.program == 0 && (build.failed || !Compile(build, !own))) {
        return false;
    }
    glUseProgram(build.program);
    return true;
}

int Shader::Location(const std::string& uniform)
{
    Build& build = *_current;
    if (build.program == 0) {
        return -1;
    }
    const auto it = build.locations.find(uniform);
    if (it != build.locations.end()) {
        return it->second;
    }
    const int location = glGetUniformLocation(build.program, uniform.c_str());
    // A missing uniform is remembered as -1 as well, so the driver is asked once per name and
    // program.
    build.locations.emplace(uniform, location);
    return location;
}

// Like the other setters, skips a uniform the program does not have or the GLSL compiler dropped.
// glUniform writes to the program in use, so no other may have been bound since Use.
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
        // Takes the upper-left 3×3 part. GL reads the nine floats column by column, so the first
        // index of `m` is the column.
        const float m[9] = {value.m[0][0], value.m[0][1], value.m[0][2], value.m[1][0], value.m[1][1],
                            value.m[1][2], value.m[2][0], value.m[2][1], value.m[2][2]};
        glUniformMatrix3fv(l, 1, GL_FALSE, m);
    }
}

} // namespace engine
