/*
 * Draws canvases with the GPU, as overlays on the screen, into a render target, or onto a quad in
 * the 3D scene. Each path runs the layout, builds a draw list and hands it to `DrawBatches`, which
 * fills pooled meshes and materials and takes textures from a cache keyed by bitmap id. The pools
 * and the cache are shared by all canvases through one static state, and may be emptied between
 * draws because they refill on demand. A world canvas draws into its own target and repeats that
 * only when its stamp, target or GPU generation has changed.
 */
#include "engine/canvas/canvas_renderer.h"

#include "engine/core/event.h"
#include "engine/render/camera.h"
#include "engine/render/gpu.h"
#include "engine/render/graphics.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/scene_renderer.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/scene/node.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace engine::canvas {

namespace {

// The untransformed position goes along as `vCanvas`, so that the fragment stage can compare it
// with a clip rectangle in canvas units.
const char* const CanvasVertex = R"(#version 330 core
in vec3 inPosition;
in vec4 inColor;
in vec2 inUV;
uniform mat4 kavero_Model;
uniform mat4 kavero_View;
uniform mat4 kavero_Projection;
out vec4 vColor;
out vec2 vUV;
out vec2 vCanvas;
void main()
{
    vColor = inColor;
    vUV = inUV;
    vCanvas = inPosition.xy;
    gl_Position = kavero_Projection * kavero_View * kavero_Model * vec4(inPosition, 1.0);
}
)";

// Straight-alpha vertex colours and textures in, premultiplied colour out; a clip rectangle fades
// out over its soft edge.
const char* const CanvasFragment = R"(#version 330 core
in vec4 vColor;
in vec2 vUV;
in vec2 vCanvas;
uniform sampler2D _MainTex;
uniform vec4 _ClipRect;
uniform vec4 _Softness;
uniform float _UseClip;
out vec4 fragColor;
float Edge(float inside, float softness)
{
    return softness > 0.0 ? clamp(inside / softness, 0.0, 1.0) : step(0.0, inside);
}
void main()
{
    vec4 c = vColor * texture(_MainTex, vUV);
    if (_UseClip > 0.5) {
        vec2 inside = min(vCanvas - _ClipRect.xy, _ClipRect.zw - vCanvas);
        c.a *= Edge(inside.x, _Softness.x) * Edge(inside.y, _Softness.y);
    }
    fragColor = vec4(c.rgb * c.a, c.a);
}
)";

// The target already holds premultiplied colour, so it goes out unchanged; multiplying by alpha
// once more would darken soft edges.
const char* const CompositeFragment = R"(#version 330 core
in vec4 vColor;
in vec2 vUV;
in vec2 vCanvas;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main()
{
    vec4 c = texture(_MainTex, vUV);
    if (c.a <= 0.002) {
        discard;
    }
    fragColor = c;
}
)";

// Without depth tests or writes, the order of the batches alone decides what covers what.
std::shared_ptr<Shader> CanvasShader()
{
    static std::shared_ptr<Shader> shader = [] {
        ShaderOptions options;
        options.blend = BlendMode::Premultiplied;
        options.depthWrite = false;
        options.depthTest = false;
        options.cull = CullMode::None;
        options.queue = 3000;
        options.castsShadows = false;
        return Shader::Register("Kavero/Canvas", CanvasVertex, CanvasFragment, options);
    }();
    return shader;
}

// Unlike the canvas shader it tests depth, so that nearer solid objects hide the quad.
std::shared_ptr<Shader> CompositeShader()
{
    static std::shared_ptr<Shader> shader = [] {
        ShaderOptions options;
        options.blend = BlendMode::Premultiplied;
        options.depthWrite = false;
        options.depthTest = true;
        options.cull = CullMode::None;
        options.queue = 3000;
        options.castsShadows = false;
        return Shader::Register("Kavero/WorldCanvas", CanvasVertex, CompositeFragment, options);
    }();
    return shader;
}

struct CachedTexture {
    std::shared_ptr<Texture> texture;
    std::uint64_t version = 0;
    // The `Gpu::Generation` of the last upload; another value means that the pixels have to be
    // sent again.
    unsigned generation = 0;
    int unusedFrames = 0;
};

struct GpuState {
    std::unordered_map<std::uint64_t, CachedTexture> textures;
    // Meshes and materials reused from frame to frame, one pair per batch drawn in a frame.
    std::vector<std::shared_ptr<Mesh>> meshes;
    std::vector<std::shared_ptr<Material>> materials;
    std::size_t used = 0;
    Subscription overlay;
};

GpuState& State()
{
    static GpuState state;
    return state;
}

// Plain graphics sample this; kept here (not the renderer's shared white) so that it is remade with
// every GL context like the other canvas textures.
const Bitmap& WhiteBitmap()
{
    static const Bitmap white = [] {
        Bitmap b(1, 1);
        std::fill(b.Pixels().begin(), b.Pixels().end(), std::uint8_t(255));
        return b;
    }();
    return white;
}

std::shared_ptr<Texture> TextureFor(const Bitmap& bitmap)
{
    CachedTexture& cached = State().textures[bitmap.Id()];
    cached.unusedFrames = 0;
    // Uploads for a new entry, a moved version or a new GPU generation. An existing texture of the
    // right size is filled again rather than replaced.
    if (!cached.texture || cached.version != bitmap.Version() || cached.generation != Gpu::Generation()) {
        if (!cached.texture || cached.texture->Width() != bitmap.Width() ||
            cached.texture->Height() != bitmap.Height()) {
            cached.texture = Texture::Create(bitmap.Width(), bitmap.Height());
        }
        // Bitmaps keep row 0 at the bottom; textures take rows from the top.
        std::vector<std::uint8_t> rows(bitmap.Pixels().size());
        const std::size_t stride = std::size_t(bitmap.Width()) * 4;
        for (int y = 0; y < bitmap.Height(); ++y) {
            std::copy_n(bitmap.Pixels().begin() + std::ptrdiff_t(std::size_t(y) * stride), stride,
                        rows.begin() + std::ptrdiff_t(std::size_t(bitmap.Height() - 1 - y) * stride));
        }
        cached.texture->SetPixels(std::move(rows));
        // Filter and wrap are read only on an upload, so a change to `bilinear` or `clampEdges`
        // needs `MarkChanged` to take effect.
        cached.texture->SetFilter(bitmap.bilinear ? FilterMode::Bilinear : FilterMode::Point);
        cached.texture->SetWrap(bitmap.clampEdges ? WrapMode::Clamp : WrapMode::Repeat);
        cached.version = bitmap.Version();
        cached.generation = Gpu::Generation();
    }
    return cached.texture;
}

void Age()
{
    // Textures of bitmaps not drawn for a while (freed sprites, say) are let go.
    auto& textures = State().textures;
    for (auto it = textures.begin(); it != textures.end();) {
        // Counts calls, and a call is made for each canvas drawn: an entry unused in 121 calls
        // goes, which with three canvases a frame is about 40 frames. `TextureFor` sets the count
        // back to zero.
        it = ++it->second.unusedFrames > 120 ? textures.erase(it) : std::next(it);
    }
}

void DrawBatches(const DrawList& list, const DrawView& view)
{
    GpuState& state = State();
    // The pool starts over with each list, so the next canvas overwrites these meshes; `DrawMesh`
    // has to be finished with them when it returns.
    state.used = 0;
    for (const DrawBatch& batch : list.batches) {
        if (state.used == state.meshes.size()) {
            state.meshes.push_back(Mesh::Create("Canvas batch"));
            state.materials.push_back(std::make_shared<Material>(CanvasShader(), "Canvas batch"));
        }
        Mesh& mesh = *state.meshes[state.used];
        Material& material = *state.materials[state.used];
        ++state.used;

        std::vector<std::uint32_t> indices(list.indices.begin() + batch.firstIndex,
                                           list.indices.begin() + batch.firstIndex + batch.indexCount);
        // Needs at least one index in the batch, which `Collector::Emit` ensures by skipping
        // meshes without any.
        const auto [lowest, highest] = std::minmax_element(indices.begin(), indices.end());
        const std::uint32_t first = *lowest;
        std::vector<engine::Vec3> positions;
        std::vector<Color> colors;
        std::vector<Vec2> uvs;
        // Copies only the span of vertices the batch uses. Indices 8, 9, 10, 8, 10, 11 take
        // vertices 8 to 11 and, less 8, become 0, 1, 2, 0, 2, 3.
        for (std::uint32_t i = first; i <= *highest; ++i) {
            const UIVertex& v = list.vertices[i];
            positions.push_back({v.position.x, v.position.y, 0});
            colors.push_back(v.color);
            uvs.push_back(v.uv);
        }
        for (std::uint32_t& index : indices) {
            index -= first;
        }
        mesh.Clear();
        mesh.SetVertices(std::move(positions));
        mesh.SetColors(std::move(colors));
        mesh.SetUVs(std::move(uvs));
        mesh.SetTriangles(std::move(indices));

        material.SetMainTexture(TextureFor(batch.texture ? *batch.texture : WhiteBitmap()));
        // Written for every batch, because a pooled material still carries the clip state of its
        // last use.
        material.SetFloat("_UseClip", batch.clip ? 1.0f : 0.0f);
        if (batch.clip) {
            // The shader wants two corners, not a size: x 10, y 20, width 100, height 50 becomes
            // (10, 20, 110, 70).
            material.SetVector("_ClipRect",
                               Vec4(batch.clip->x, batch.clip->y, batch.clip->x + batch.clip->width,
                                    batch.clip->y + batch.clip->height));
            material.SetVector("_Softness", Vec4(batch.softness.x, batch.softness.y, 0, 0));
        }
        Graphics::DrawMesh(mesh, material, Mat4::Identity(), view, false);
    }
}

DrawView OrthographicView(Canvas& canvas)
{
    const Element& root = canvas.Root();
    const canvas::Vec2 size = root.Size();
    const canvas::Vec2 pivot = root.Pivot();
    const canvas::Vec2 bleed =
        canvas.GetMode() == Canvas::Mode::ScreenOverlay ? canvas::Vec2{} : canvas.bleed;
    DrawView view;
    view.view = Mat4::Identity();
    // Spans the root's rectangle around its pivot. A width of 400 with pivot 0.5 and bleed 10
    // gives −210 to 210; an overlay takes no bleed, since its root is exactly the screen.
    view.projection =
        Mat4::Orthographic(-size.x * pivot.x - bleed.x, size.x * (1 - pivot.x) + bleed.x,
                           -size.y * pivot.y - bleed.y, size.y * (1 - pivot.y) + bleed.y, -1, 1);
    return view;
}

// A drawn list and the state of every bitmap it sampled: equal stamps draw equal pixels.
struct ListStamp {
    DrawList list;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bitmaps; // id, version per batch
    Mat4 projection;
};

bool SameVertices(const std::vector<UIVertex>& a, const std::vector<UIVertex>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const UIVertex& x, const UIVertex& y) {
        return x.position == y.position && x.uv == y.uv && x.color == y.color;
    });
}

// Leaves out the texture pointer: a freed bitmap's address can come back for another one, whereas
// the ids and versions in `ListStamp::bitmaps` tell them apart.
bool SameBatches(const std::vector<DrawBatch>& a, const std::vector<DrawBatch>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const DrawBatch& x, const DrawBatch& y) {
        return x.firstIndex == y.firstIndex && x.indexCount == y.indexCount && x.clip == y.clip &&
               x.softness == y.softness;
    });
}

ListStamp StampOf(DrawList list, const Mat4& projection)
{
    ListStamp stamp{std::move(list), {}, projection};
    for (const DrawBatch& batch : stamp.list.batches) {
        const Bitmap& bitmap = batch.texture ? *batch.texture : WhiteBitmap();
        stamp.bitmaps.emplace_back(bitmap.Id(), bitmap.Version());
    }
    return stamp;
}

bool operator==(const ListStamp& a, const ListStamp& b)
{
    return a.projection.m == b.projection.m && a.bitmaps == b.bitmaps && a.list.indices == b.list.indices &&
           SameBatches(a.list.batches, b.list.batches) && SameVertices(a.list.vertices, b.list.vertices);
}

} // namespace

// Draws into whatever target is bound and leaves the layout to the caller. Without a GPU it does
// nothing.
void CanvasRenderer::Draw(Canvas& canvas, int /*width*/, int /*height*/)
{
    if (!Gpu::Available()) {
        return;
    }
    Graphics::SetScissor(std::nullopt);
    DrawBatches(canvas.BuildDrawList(), OrthographicView(canvas));
    Age();
}

void CanvasRenderer::RenderToTarget(Canvas& canvas, RenderTarget& target, Color background)
{
    canvas.UpdateLayout();
    if (!target.Bind()) {
        return;
    }
    Graphics::Clear(background, true);
    Draw(canvas, target.Width(), target.Height());
    target.Resolve();
}

// False means that the camera has no target. True does not prove that pixels were drawn, as
// `RenderToTarget` returns quietly when the target cannot be bound.
bool CanvasRenderer::RenderWithCamera(Canvas& canvas, Camera& camera)
{
    const auto& target = camera.Target();
    if (!target) {
        return false;
    }
    RenderToTarget(canvas, *target, camera.BackgroundColor());
    return true;
}

void CanvasRenderer::DrawOverlays(RenderTarget& screen)
{
    std::vector<Canvas*> overlays;
    for (Canvas* canvas : Canvas::ByTapOrder()) {
        if (canvas->GetMode() == Canvas::Mode::ScreenOverlay) {
            overlays.push_back(canvas);
        }
    }
    // Tap order has the topmost canvas first; painting needs it last.
    std::reverse(overlays.begin(), overlays.end());
    for (Canvas* canvas : overlays) {
        // The size comes before the layout, because it sets the root's dimensions.
        canvas->SetScreenSize(screen.Width(), screen.Height());
        canvas->UpdateLayout();
        Draw(*canvas, screen.Width(), screen.Height());
    }
}

void CanvasRenderer::Install()
{
    // Subscribes once however often it is called; a second subscription would blend each overlay
    // twice.
    if (!State().overlay) {
        State().overlay =
            SceneRenderer::Overlay().Subscribe([](RenderTarget& screen) { DrawOverlays(screen); });
    }
}

// Keeps the overlay subscription, so drawing goes on and fills the caches again.
void CanvasRenderer::ReleaseGpu()
{
    GpuState& state = State();
    state.textures.clear();
    state.meshes.clear();
    state.materials.clear();
}

struct WorldCanvas::Parts {
    std::shared_ptr<RenderTarget> target;
    std::shared_ptr<Mesh> quad;
    std::shared_ptr<Material> material;
    // Matches no real size, so the first `FitQuad` sets the vertices.
    canvas::Vec2 quadSize{-1, -1};
    // What the target shows: a canvas that did not change is not drawn again.
    std::optional<ListStamp> drawn;
    unsigned drawnGeneration = 0;
};

WorldCanvas::WorldCanvas(Vec2 size, float pixelsPerUnit, float worldUnitsPerUnit)
    : _canvas(std::make_unique<Canvas>(Canvas::Mode::WorldSpace)), _parts(std::make_unique<Parts>()),
      _worldUnitsPerUnit(worldUnitsPerUnit)
{
    _canvas->SetSize(size, pixelsPerUnit);
    _canvas->inScene = [this] { return GetNode().ActiveInHierarchy(); };
    // Taps reach the canvas where the main camera's ray meets the quad's plane.
    _canvas->screenToRoot = [this](canvas::Vec2 pixel) -> std::optional<canvas::Vec2> {
        Camera* camera = Camera::Main();
        // The material exists from `Start` on; before that there is no quad to tap.
        if (!camera || !_parts->material) {
            return std::nullopt;
        }
        const Ray ray = camera->ScreenPointToRay({pixel.x, pixel.y});
        const Mat4 toLocal = GetNode().WorldToLocalMatrix();
        const engine::Vec3 origin = toLocal.MultiplyPoint3x4(ray.origin);
        // The difference of two mapped points drops the translation and leaves the direction
        // alone.
        const engine::Vec3 along = toLocal.MultiplyPoint3x4(ray.origin + ray.direction) - origin;
        // A ray parallel to the plane never meets it, and the division below would blow up.
        if (std::abs(along.z) < 1e-8f) {
            return std::nullopt;
        }
        // Solves z = 0 along the ray: origin z −5 and step 2 give t = 2.5. A negative t means that
        // the plane lies behind the ray's start.
        const float t = -origin.z / along.z;
        if (t < 0) {
            return std::nullopt;
        }
        const engine::Vec3 hit = origin + along * t;
        // From the node's units to canvas units: at 0.01 per unit, 0.5 becomes 50. Points outside
        // the rectangle are returned too.
        return canvas::Vec2{hit.x / _worldUnitsPerUnit, hit.y / _worldUnitsPerUnit};
    };
}

WorldCanvas::~WorldCanvas() = default;

void WorldCanvas::FitQuad()
{
    // Bleed counts on both sides, hence twice. 400 × 200 units with bleed (10, 0) at 0.01 make 420
    // × 200, so hw = 2.1 and hh = 1.
    const canvas::Vec2 size = _canvas->Root().Size() + _canvas->bleed * 2;
    if (size == _parts->quadSize) {
        return;
    }
    _parts->quadSize = size;
    const float hw = size.x * 0.5f * _worldUnitsPerUnit, hh = size.y * 0.5f * _worldUnitsPerUnit;
    // Keep this corner order in step with the texture coordinates set in `Start`.
    _parts->quad->SetVertices({{-hw, -hh, 0}, {-hw, hh, 0}, {hw, hh, 0}, {hw, -hh, 0}});
    _parts->quad->RecalculateBounds();
}

void WorldCanvas::Start()
{
    _parts->quad = Mesh::Create("World canvas");
    FitQuad();
    _parts->quad->SetColors({Color::White(), Color::White(), Color::White(), Color::White()});
    _parts->quad->SetUVs({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    _parts->quad->SetTriangles({0, 1, 2, 0, 2, 3});
    _parts->quad->RecalculateBounds();
    _parts->material = std::make_shared<Material>(CompositeShader(), "World canvas");
    auto& renderer = GetNode().AddComponent<MeshRenderer>(_parts->quad, _parts->material);
    renderer.SetCastShadows(false);
    renderer.SetReceiveShadows(false);
}

void WorldCanvas::LateUpdate()
{
    if (!Gpu::Available() || !_parts->material) {
        return;
    }
    // The root may have been resized since the last frame.
    FitQuad();
    const canvas::Vec2 pixels = (_canvas->Root().Size() + _canvas->bleed * 2) * _canvas->ScaleFactor();
    const int width = std::max(1, int(pixels.x)), height = std::max(1, int(pixels.y));
    if (!_parts->target || _parts->target->Width() != width || _parts->target->Height() != height) {
        _parts->target = RenderTarget::Create(width, height);
        // A new target holds no picture yet, so the stamp of the old one must go.
        _parts->drawn.reset();
    }
    _canvas->UpdateLayout();
    const DrawView view = OrthographicView(*_canvas);
    ListStamp stamp = StampOf(_canvas->BuildDrawList(), view.projection);
    RenderTarget& target = *_parts->target;
    if (_parts->drawn && _parts->drawnGeneration == Gpu::Generation() && *_parts->drawn == stamp) {
        return; // the texture still shows this canvas
    }
    // Dropped before binding, so that after a failed bind nothing counts as drawn and the next
    // frame tries again.
    _parts->drawn.reset();
    if (!target.Bind()) {
        return;
    }
    Graphics::SetScissor(std::nullopt);
    Graphics::Clear(Color::Clear(), true);
    DrawBatches(stamp.list, view);
    Age();
    target.ResolveWithMipmaps();
    _parts->material->SetMainTexture(target.ColorTexture());
    _parts->drawn = std::move(stamp);
    _parts->drawnGeneration = Gpu::Generation();
}

} // namespace engine::canvas
