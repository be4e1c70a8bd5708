#include "engine/render/scene_renderer.h"

#include "engine/render/builtin_shaders.h"
#include "engine/render/camera.h"
#include "engine/render/gpu.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <cmath>
#include <epoxy/gl.h>
#include <memory>
#include <optional>
#include <vector>

namespace engine {

namespace {

const Mat4 FlipZ = Mat4::Scale({1, 1, -1});

struct ShadowMap {
    std::unique_ptr<Shader> shader;
    unsigned framebuffer = 0;
    unsigned depth = 0;
    int size = 0;
    unsigned generation = 0;
    // What the map holds: while the light and every caster stay as they were, it is not drawn again
    // (a resting pile is most of a table's frames).
    struct Caster {
        std::uint64_t mesh;
        Mat4 model;
        bool operator==(const Caster& other) const { return mesh == other.mesh && model.m == other.model.m; }
    };
    std::vector<Caster> drawn;
    Mat4 drawnViewProjection;
    bool holds = false;
};

// Where the frame's shadow map reaches: a box in the light's view space.
struct ShadowVolume {
    bool valid = false;
    Mat4 lightView;
    Vec3 min, max;
};

ShadowVolume& FrameShadowVolume()
{
    static ShadowVolume volume;
    return volume;
}

ShadowMap& Shadows()
{
    static ShadowMap map;
    return map;
}

bool PrepareShadowMap(int size)
{
    ShadowMap& map = Shadows();
    if (!map.shader) {
        map.shader = std::make_unique<Shader>("Hidden/ShadowDepth", ShadowDepthVertexSource(),
                                              ShadowDepthFragmentSource(), ShaderOptions{});
    }
    if (map.generation != Gpu::Generation()) {
        map.framebuffer = map.depth = 0;
        map.size = 0;
    }
    if (map.framebuffer != 0 && map.size == size) {
        return true;
    }
    if (map.framebuffer != 0) {
        glDeleteFramebuffers(1, &map.framebuffer);
        glDeleteTextures(1, &map.depth);
    }
    map.generation = Gpu::Generation();
    map.size = size;
    map.holds = false;
    glGenTextures(1, &map.depth);
    glBindTexture(GL_TEXTURE_2D, map.depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const float border[] = {1, 1, 1, 1};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &map.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, map.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, map.depth, 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

// Rounds a shadow box size up to one of a few steps per octave, so that the box (and with it the
// texel grid) does not change with every small movement of the casters.
float QuantizedSize(float size)
{
    const float octave = std::exp2(std::floor(std::log2(size)));
    const float step = octave / 8;
    return std::ceil(size / step) * step;
}

bool CastsShadow(const Renderer& renderer)
{
    return renderer.CastShadows() && renderer.GetMaterial()->GetShader()->Options().castsShadows;
}

bool ShowsShadows(const Renderer& renderer)
{
    return renderer.ReceiveShadows() && renderer.GetMaterial()->GetShader()->ReadsShadows();
}

// What a camera draws: the renderers on the layers it sees. Only they cast and receive its shadows,
// so another camera's world (the simulated room, say) neither darkens this one nor spreads its map.
std::vector<Renderer*> InView(const Camera& camera, const std::vector<Renderer*>& renderers)
{
    std::vector<Renderer*> seen;
    for (Renderer* renderer : renderers) {
        if ((camera.CullingMask() >> (renderer->GetNode().Layer() & 31) & 1u) != 0) {
            seen.push_back(renderer);
        }
    }
    return seen;
}

// False when the depth program is not there to draw with.
bool DrawShadowMap(ShadowMap& map, int resolution, const Mat4& lightViewProjection,
                   const std::vector<Renderer*>& renderers)
{
    glBindFramebuffer(GL_FRAMEBUFFER, map.framebuffer);
    glViewport(0, 0, resolution, resolution);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE); // thin quads cast from both sides
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.0f);
    const bool drawn = map.shader->Use();
    if (drawn) {
        map.shader->SetMatrix("kavero_LightViewProjection", lightViewProjection);
        for (Renderer* renderer : renderers) {
            if (CastsShadow(*renderer)) {
                map.shader->SetMatrix("kavero_Model", renderer->GetNode().WorldMatrix());
                renderer->GetMesh()->Draw();
            }
        }
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return drawn;
}

// Draws the casters' depth as the light sees them, in a box fitted around the casters (across the
// light) and reaching over every receiver (along it); returns the lighting for the frame.
FrameLighting RenderShadows(const Light& light, const std::vector<Renderer*>& renderers)
{
    FrameLighting lighting;
    lighting.directionToLight = light.DirectionToLight();
    lighting.color = light.GetColor() * light.Intensity();
    lighting.color.a = 1;
    lighting.ambient = Ambient::Get();
    FrameShadowVolume().valid = false;
    if (!light.Shadows()) {
        return lighting;
    }
    const Mat4 lightView = FlipZ * Mat4::Rotate(light.GetNode().Rotation()).Inverse();
    bool anyCaster = false, anyReceiver = false;
    Vec3 casterMin{1e30f, 1e30f, 1e30f}, casterMax{-1e30f, -1e30f, -1e30f};
    Vec3 allMin = casterMin, allMax = casterMax;
    for (Renderer* renderer : renderers) {
        const bool caster = CastsShadow(*renderer), receiver = ShowsShadows(*renderer);
        if (!caster && !receiver) {
            continue; // a camera picture far behind would stretch the map's depth for nothing
        }
        const Bounds inLight = renderer->WorldBounds().Transformed(lightView);
        allMin = Min(allMin, inLight.Min());
        allMax = Max(allMax, inLight.Max());
        anyReceiver = anyReceiver || receiver;
        if (caster) {
            anyCaster = true;
            casterMin = Min(casterMin, inLight.Min());
            casterMax = Max(casterMax, inLight.Max());
        }
    }
    if (!anyCaster || !anyReceiver) {
        return lighting; // no shadow would be seen: the map is not drawn
    }
    const float rawSize = std::max({casterMax.x - casterMin.x, casterMax.y - casterMin.y, 1e-3f}) * 1.1f;
    const float size = QuantizedSize(rawSize);
    // A lookup blends over about four texels: as many as make the softness across the box, in powers of two.
    int resolution = 256;
    const float wanted = 4 * size / std::max(light.ShadowSoftness(), 1e-5f);
    while (resolution < 8192 && static_cast<float>(resolution) < wanted) {
        resolution *= 2;
    }
    resolution = std::clamp(std::min(resolution, light.ShadowResolution()), 256, 8192);
    if (!PrepareShadowMap(resolution)) {
        return lighting;
    }
    const float texel = size / static_cast<float>(resolution);
    const Vec3 centre = (casterMin + casterMax) * 0.5f;
    const float left = std::floor((centre.x - size / 2) / texel) * texel;
    const float bottom = std::floor((centre.y - size / 2) / texel) * texel;
    // Eye space looks along −z: the nearest depth is the largest z.
    const float margin = std::max(size * 0.05f, 1e-3f);
    const float near = -(std::max(allMax.z, casterMax.z) + margin);
    const float far = -(std::min(allMin.z, casterMin.z) - margin);
    const Mat4 projection = Mat4::Orthographic(left, left + size, bottom, bottom + size, near, far);
    const Mat4 lightViewProjection = projection * lightView;

    ShadowMap& map = Shadows();
    std::vector<ShadowMap::Caster> casters;
    for (Renderer* renderer : renderers) {
        if (CastsShadow(*renderer)) {
            casters.push_back({renderer->GetMesh()->Version(), renderer->GetNode().WorldMatrix()});
        }
    }
    if (!map.holds || map.drawnViewProjection.m != lightViewProjection.m || map.drawn != casters) {
        map.holds = DrawShadowMap(map, resolution, lightViewProjection, renderers);
        map.drawn = std::move(casters);
        map.drawnViewProjection = lightViewProjection;
    }

    const Mat4 toTexture = Mat4::Translate({0.5f, 0.5f, 0.5f}) * Mat4::Scale({0.5f, 0.5f, 0.5f});
    lighting.shadows = true;
    lighting.shadowMatrix = toTexture * lightViewProjection;
    lighting.shadowMap = map.depth;
    lighting.shadowTexel = 1.0f / static_cast<float>(resolution);
    lighting.shadowStrength = light.ShadowStrength();
    lighting.shadowNormalOffset = texel * 1.5f;
    // Receivers look the map up a normal offset away from their surface.
    const float reach = lighting.shadowNormalOffset + texel;
    ShadowVolume& volume = FrameShadowVolume();
    volume.valid = true;
    volume.lightView = lightView;
    volume.min = {left - reach, bottom - reach, -far - reach};
    volume.max = {left + size + reach, bottom + size + reach, -near + reach};
    return lighting;
}

// A plane as n · p + d ≥ 0 on its inner side.
struct HalfSpace {
    Vec3 n;
    float d;
};

// The screen rectangle (pixels, origin lower-left) that holds everything of `bounds` that lies in the
// shadow volume and in front of the camera; nullopt when that cannot be told (draw everywhere).
// The corners of that convex region are where three of its planes meet inside all the others.
std::optional<Rect> ShadowedScreenRect(const Bounds& bounds, const ShadowVolume& volume,
                                       const Mat4& viewProjection, Vec3 eye, Vec3 forward, float nearClip,
                                       int width, int height)
{
    std::vector<HalfSpace> planes;
    const Mat4& m = volume.lightView;
    for (int axis = 0; axis < 3; ++axis) {
        const Vec3 row{m(axis, 0), m(axis, 1), m(axis, 2)};
        planes.push_back({row, m(axis, 3) - volume.min[axis]});
        planes.push_back({row * -1.0f, volume.max[axis] - m(axis, 3)});
    }
    // A flat receiver has a box of no thickness; a little slack keeps its corners from cancelling out.
    const float slack = 1e-4f + 1e-3f * std::max({bounds.extents.x, bounds.extents.y, bounds.extents.z});
    const Vec3 low = bounds.Min() - Vec3{slack, slack, slack};
    const Vec3 high = bounds.Max() + Vec3{slack, slack, slack};
    for (int axis = 0; axis < 3; ++axis) {
        Vec3 n;
        n[axis] = 1;
        planes.push_back({n, -low[axis]});
        planes.push_back({n * -1.0f, high[axis]});
    }
    planes.push_back({forward, -Dot(forward, eye) - nearClip});

    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    bool any = false;
    const std::size_t count = planes.size();
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            for (std::size_t k = j + 1; k < count; ++k) {
                const HalfSpace &a = planes[i], &b = planes[j], &c = planes[k];
                const Vec3 bc = Cross(b.n, c.n);
                const float det = Dot(a.n, bc);
                if (std::abs(det) < 1e-9f) {
                    continue;
                }
                const Vec3 p = (bc * -a.d + Cross(c.n, a.n) * -b.d + Cross(a.n, b.n) * -c.d) * (1.0f / det);
                bool inside = true;
                for (const HalfSpace& plane : planes) {
                    if (Dot(plane.n, p) + plane.d < -1e-5f * (1 + std::abs(plane.d))) {
                        inside = false;
                        break;
                    }
                }
                if (!inside) {
                    continue;
                }
                const Vec4 clip = viewProjection * Vec4(p.x, p.y, p.z, 1);
                if (clip.w <= 0) {
                    return std::nullopt;
                }
                const float x = (clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(width);
                const float y = (clip.y / clip.w * 0.5f + 0.5f) * static_cast<float>(height);
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
                any = true;
            }
        }
    }
    if (!any) {
        return std::nullopt;
    }
    // A pixel is drawn when its centre is covered: a pixel more on each side covers rounding.
    const float x0 = std::clamp(std::floor(minX) - 1, 0.0f, static_cast<float>(width));
    const float y0 = std::clamp(std::floor(minY) - 1, 0.0f, static_cast<float>(height));
    const float x1 = std::clamp(std::ceil(maxX) + 1, 0.0f, static_cast<float>(width));
    const float y1 = std::clamp(std::ceil(maxY) + 1, 0.0f, static_cast<float>(height));
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

Rect Union(const Rect& a, const Rect& b)
{
    if (a.width <= 0 || a.height <= 0) {
        return b;
    }
    if (b.width <= 0 || b.height <= 0) {
        return a;
    }
    const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const float x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The pixels (origin lower-left) that can hold a drawing of `bounds`: the whole view when part of it
// lies behind the camera.
Rect ScreenRectOf(const Bounds& bounds, const Mat4& viewProjection, int width, int height)
{
    const Rect all{0, 0, static_cast<float>(width), static_cast<float>(height)};
    const Vec3 low = bounds.Min(), high = bounds.Max();
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z};
        const Vec4 clip = viewProjection * Vec4(p.x, p.y, p.z, 1);
        if (clip.w <= 1e-6f) {
            return all;
        }
        const float x = (clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(width);
        const float y = (clip.y / clip.w * 0.5f + 0.5f) * static_cast<float>(height);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const float x0 = std::clamp(minX, 0.0f, all.width), x1 = std::clamp(maxX, 0.0f, all.width);
    const float y0 = std::clamp(minY, 0.0f, all.height), y1 = std::clamp(maxY, 0.0f, all.height);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

std::vector<Renderer*> Drawable(Scene& scene)
{
    std::vector<Renderer*> renderers = scene.FindComponents<Renderer>();
    std::erase_if(renderers, [](Renderer* r) { return !r->IsActiveAndEnabled() || !r->CanDraw(); });
    return renderers;
}

Light* SceneLight(Scene& scene)
{
    for (Light* light : scene.FindComponents<Light>()) {
        if (light->IsActiveAndEnabled()) {
            return light;
        }
    }
    return nullptr;
}

// `renderers` are those in the camera's view. Returns the pixels of the screen where edges were drawn
// (empty when it drew into a target of its own).
Rect DrawCamera(Camera& camera, Light* light, const std::vector<Renderer*>& renderers, RenderTarget& screen)
{
    Rect edges{};
    FrameLighting lighting;
    lighting.ambient = Ambient::Get();
    if (light) {
        lighting = RenderShadows(*light, renderers);
    }
    Graphics::SetLighting(lighting);
    RenderTarget& target = camera.Target() ? *camera.Target() : screen;
    if (!target.Bind()) {
        return edges;
    }
    Graphics::SetScissor(std::nullopt);
    // A picture behind everything covers every pixel: clearing the colour first would be work for
    // nothing (a frame is mostly fill on a software renderer).
    const bool picture = camera.Background() && camera.Background()->IsAlive();
    switch (camera.GetClearMode()) {
    case ClearMode::SolidColor:
        Graphics::Clear(picture ? std::nullopt : std::optional(camera.BackgroundColor()), true);
        break;
    case ClearMode::DepthOnly:
        Graphics::Clear(std::nullopt, true);
        break;
    case ClearMode::Nothing:
        break;
    }
    if (picture && !Graphics::DrawAspectFilled(*camera.Background(), target.Width(), target.Height()) &&
        camera.GetClearMode() == ClearMode::SolidColor) {
        Graphics::Clear(camera.BackgroundColor(), false);
    }

    struct Item {
        Renderer* renderer;
        int queue;
        float distance;
    };
    const Vec3 eye = camera.GetNode().Position();
    const Vec3 forward = camera.GetNode().Forward();
    std::vector<Item> items;
    for (Renderer* renderer : renderers) {
        const float distance = Dot(renderer->WorldBounds().center - eye, forward);
        items.push_back({renderer, renderer->GetMaterial()->RenderQueue(), distance});
    }
    // Opaque front to back (fewer shaded pixels), transparent back to front (correct blending).
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.queue != b.queue) {
            return a.queue < b.queue;
        }
        if (a.queue >= 2500) {
            if (a.renderer->SortingOrder() != b.renderer->SortingOrder()) {
                return a.renderer->SortingOrder() < b.renderer->SortingOrder();
            }
            return a.distance > b.distance;
        }
        return a.distance < b.distance;
    });
    const DrawView view{camera.ViewMatrix(), camera.ProjectionMatrix(), eye};
    const Mat4 viewProjection = view.projection * view.view;
    const ShadowVolume& volume = FrameShadowVolume();
    for (const Item& item : items) {
        Renderer& renderer = *item.renderer;
        const bool onlyShadows = renderer.GetMaterial()->GetShader()->Options().onlyShadows;
        if (onlyShadows &&
            (!renderer.ReceiveShadows() || !Graphics::CurrentLighting().shadows || !volume.valid)) {
            continue; // there are no shadows on it to show
        }
        std::optional<Rect> scissor;
        if (onlyShadows) {
            scissor = ShadowedScreenRect(renderer.WorldBounds(), volume, viewProjection, eye, forward,
                                         camera.NearClip(), target.Width(), target.Height());
            if (scissor && (scissor->width <= 0 || scissor->height <= 0)) {
                continue;
            }
        }
        Graphics::SetScissor(scissor);
        Graphics::DrawMesh(*renderer.GetMesh(), *renderer.GetMaterial(), renderer.GetNode().WorldMatrix(),
                           view, renderer.ReceiveShadows());
        // A catcher's soft shadows lie around their casters, which are drawn too.
        if (!renderer.Backdrop() && !onlyShadows && target.SmoothsEdges()) {
            edges = Union(edges, ScreenRectOf(renderer.WorldBounds(), viewProjection, target.Width(), target.Height()));
        }
    }
    Graphics::SetScissor(std::nullopt);
    if (camera.Target()) {
        camera.Target()->Resolve();
        return Rect{};
    }
    return edges;
}

} // namespace

Event<RenderTarget&>& SceneRenderer::Overlay()
{
    static Event<RenderTarget&> overlay;
    return overlay;
}

void SceneRenderer::Render(Scene& scene, RenderTarget& screen)
{
    if (!Gpu::Available()) {
        return;
    }
    const std::vector<Renderer*> renderers = Drawable(scene);
    Light* light = SceneLight(scene);
    std::vector<Camera*> cameras = scene.FindComponents<Camera>();
    std::erase_if(cameras, [](Camera* c) { return !c->IsActiveAndEnabled(); });
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](Camera* a, Camera* b) { return a->Depth() < b->Depth(); });
    if (cameras.empty() && screen.Bind()) {
        Graphics::Clear(Color::Black(), true);
    }
    Rect edges{};
    for (Camera* camera : cameras) {
        edges = Union(edges, DrawCamera(*camera, light, InView(*camera, renderers), screen));
    }
    // Only where meshes were drawn can there be edges to smooth (not over a camera picture alone).
    screen.SmoothOnly(edges);
    if (screen.BindResolved()) {
        Overlay().Raise(screen);
    }
    Graphics::SetScissor(std::nullopt);
    screen.Resolve();
}

void SceneRenderer::RenderCamera(Scene& scene, Camera& camera, RenderTarget& screen)
{
    if (!Gpu::Available()) {
        return;
    }
    DrawCamera(camera, SceneLight(scene), InView(camera, Drawable(scene)), screen);
    if (!camera.Target()) {
        screen.Resolve();
    }
}

void SceneRenderer::ReleaseGpu()
{
    ShadowMap& map = Shadows();
    if (map.framebuffer != 0 && Gpu::Owns(map.generation)) {
        glDeleteFramebuffers(1, &map.framebuffer);
        glDeleteTextures(1, &map.depth);
    }
    map.framebuffer = map.depth = 0;
    map.size = 0;
    map.shader.reset();
}

} // namespace engine
