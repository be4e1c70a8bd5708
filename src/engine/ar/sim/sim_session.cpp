#include "engine/ar/sim/sim_session.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/render/camera.h"
#include "engine/render/image.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_target.h"
#include "engine/render/scene_renderer.h"
#include "engine/render/texture.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace engine::ar::sim {

namespace {

constexpr int Fingerprint = 16;

// Mean gray of a 16 × 16 grid over the picture: the same picture gives the same print whatever its
// channel count, a different one differs plainly.
std::array<float, Fingerprint * Fingerprint> Print(int width, int height, int channels,
                                                   std::span<const std::uint8_t> pixels)
{
    std::array<float, Fingerprint * Fingerprint> print{};
    std::array<int, Fingerprint * Fingerprint> counts{};
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 2) {
            const std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * channels];
            const float gray = channels >= 3 ? 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2] : p[0];
            const int cell = (y * Fingerprint / height) * Fingerprint + x * Fingerprint / width;
            print[cell] += gray;
            ++counts[cell];
        }
    }
    for (std::size_t i = 0; i < print.size(); ++i) {
        print[i] = counts[i] ? print[i] / static_cast<float>(counts[i]) : 0;
    }
    return print;
}

std::shared_ptr<Material> Unlit(std::string name, std::shared_ptr<Texture> texture)
{
    auto material = Material::Create("Unlit/VertexColor", std::move(name));
    if (texture) {
        material->SetMainTexture(std::move(texture));
    }
    return material;
}

// A quad from its four corners (counter-clockwise seen from the front) with uvs and one colour.
void Quad(std::vector<Vec3>& positions, std::vector<Vec2>& uvs, std::vector<Color>& colors,
          std::vector<std::uint32_t>& triangles, std::array<Vec3, 4> corners, std::array<Vec2, 4> cornerUvs,
          Color color, Vec3 outward)
{
    const auto base = static_cast<std::uint32_t>(positions.size());
    for (int i = 0; i < 4; ++i) {
        positions.push_back(corners[i]);
        uvs.push_back(cornerUvs[i]);
        colors.push_back(color);
    }
    const Vec3 normal = Cross(corners[1] - corners[0], corners[2] - corners[0]);
    if (Dot(normal, outward) > 0) {
        triangles.insert(triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    } else {
        triangles.insert(triangles.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
}

std::shared_ptr<Mesh> Finish(std::string name, std::vector<Vec3> positions, std::vector<Vec2> uvs,
                             std::vector<Color> colors, std::vector<std::uint32_t> triangles)
{
    auto mesh = Mesh::Create(std::move(name));
    std::vector<Vec3> normals(positions.size(), Vec3::Up());
    mesh->SetVertices(std::move(positions));
    mesh->SetNormals(std::move(normals));
    mesh->SetUVs(std::move(uvs));
    mesh->SetColors(std::move(colors));
    mesh->SetTriangles(std::move(triangles));
    mesh->RecalculateBounds();
    return mesh;
}

// A package: its printed face at z = 0 towards −z, the box behind it; the other sides take the colour
// of the picture's top-left corner, shaded as if lit from above left.
std::shared_ptr<Mesh> PackageMesh(const std::string& name, float w, float h, float d)
{
    std::vector<Vec3> p;
    std::vector<Vec2> uv;
    std::vector<Color> c;
    std::vector<std::uint32_t> t;
    const float x = w / 2;
    const Vec2 plain{0.01f, 0.99f};
    const std::array<Vec2, 4> plainUvs{plain, plain, plain, plain};
    Quad(p, uv, c, t, {Vec3{-x, 0, 0}, Vec3{x, 0, 0}, Vec3{x, h, 0}, Vec3{-x, h, 0}},
         {Vec2{0, 0}, Vec2{1, 0}, Vec2{1, 1}, Vec2{0, 1}}, {1, 1, 1, 1}, {0, 0, -1});
    if (d > 0) {
        Quad(p, uv, c, t, {Vec3{-x, h, 0}, Vec3{x, h, 0}, Vec3{x, h, d}, Vec3{-x, h, d}}, plainUvs,
             {1.05f, 1.05f, 1.05f, 1}, Vec3::Up());
        Quad(p, uv, c, t, {Vec3{-x, 0, 0}, Vec3{-x, h, 0}, Vec3{-x, h, d}, Vec3{-x, 0, d}}, plainUvs,
             {0.82f, 0.82f, 0.82f, 1}, {-1, 0, 0});
        Quad(p, uv, c, t, {Vec3{x, 0, 0}, Vec3{x, h, 0}, Vec3{x, h, d}, Vec3{x, 0, d}}, plainUvs,
             {0.68f, 0.68f, 0.68f, 1}, {1, 0, 0});
        Quad(p, uv, c, t, {Vec3{-x, 0, d}, Vec3{x, 0, d}, Vec3{x, h, d}, Vec3{-x, h, d}}, plainUvs,
             {0.6f, 0.6f, 0.6f, 1}, {0, 0, 1});
    }
    return Finish(name, std::move(p), std::move(uv), std::move(c), std::move(t));
}

// Warm wood: a few wide, uneven growth rings with darker late wood, and fine streaks along the grain,
// from a fixed seed. Every wave has a whole number of periods across the tile, so the tiles meet
// without a seam; wide rings keep the far table from breaking into stripes without mipmaps.
std::shared_ptr<Texture> WoodTexture()
{
    constexpr int size = 256;
    constexpr float turn = 6.2832f;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>((seed >> 9) % 1000) / 1000.0f - 0.5f;
    };
    // Streaks: one value per row, smoothed over neighbouring rows (wrapping, like the tile).
    std::array<float, size> rows{};
    for (float& row : rows) {
        row = next();
    }
    std::array<float, size> streaks{};
    for (int y = 0; y < size; ++y) {
        streaks[y] = (rows[(y + size - 1) % size] + 2 * rows[y] + rows[(y + 1) % size]) / 4;
    }
    Image image(size, size, 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float v = static_cast<float>(y) / size;
            const float u = static_cast<float>(x) / size;
            const float phase = v * 9 + 0.14f * std::sin((u + 2 * v) * turn) +
                                0.08f * std::sin((3 * u - v) * turn + 1.3f) + 0.10f * std::sin(4 * v * turn + 0.7f);
            const float ring = 0.5f + 0.5f * std::sin(phase * turn);
            const float late = ring * ring * ring * ring; // thin dark bands, wide light ones
            const float k = 0.86f - 0.13f * late + 0.08f * streaks[(y + x / 64) % size] + 0.03f * next();
            image.SetPixel(x, y, {0.62f * k, 0.42f * k, 0.26f * k, 1});
        }
    }
    // No mipmaps: trilinear sampling over half the frame costs the software renderer dearly.
    auto texture = Texture::FromImage(image, false);
    texture->SetWrap(WrapMode::Repeat);
    return texture;
}

} // namespace

struct SimSession::Face {
    std::string name;
    std::array<float, Fingerprint * Fingerprint> print{};
    Vec3 bottomCentre;
    float width = 0;
    float height = 0;
};

struct SimSession::Target {
    Weak<ImageTarget> target;
    int face = -1;
    double lastTracked = -1e9;
    std::array<float, Fingerprint * Fingerprint> print{};
};

SimSession::SimSession(const Scenario& scenario) : _scenario(&scenario)
{
    BuildWorld();
}

void SimSession::SwitchScenario(const Scenario& scenario)
{
    // The old world goes at the end of the frame; hidden now, it is in no frame after this one.
    if (Node* old = _worldLife.Get()) {
        old->SetActive(false);
        Object::Destroy(old);
    }
    _faces.clear();
    _faceHeights.clear();
    _scenario = &scenario;
    BuildWorld();
    _scriptStart = Time::Frame().FrameCount() + 1;
    _renderedFrame = -1;
    for (Target& entry : _targets) {
        entry.face = MatchFace(entry.print);
        entry.lastTracked = -1e9;
        if (ImageTarget* target = entry.target.Get(); target && entry.face < 0) {
            target->SetStatus(TrackingStatus::NoPose);
        }
    }
    Log::Info("simulated phone: scenario " + scenario.name);
}

int SimSession::MatchFace(std::span<const float> print) const
{
    int match = -1;
    float best = 1e9f;
    for (std::size_t i = 0; i < _faces.size(); ++i) {
        float difference = 0;
        for (std::size_t k = 0; k < print.size(); ++k) {
            difference += std::abs(print[k] - _faces[i].print[k]);
        }
        difference /= static_cast<float>(print.size());
        if (difference < best) {
            best = difference;
            match = static_cast<int>(i);
        }
    }
    // Further off than this, the picture is not a face of this world (a pin's snapshot, say).
    return best > 6 ? -1 : match;
}

SimSession::~SimSession()
{
    _matched.reset();
    if (Session::Current() == this) {
        Session::SetCurrent(nullptr);
    }
    for (Target& target : _targets) {
        if (ImageTarget* alive = target.target.Get()) {
            Object::Destroy(&alive->GetNode());
        }
    }
    // The world may have gone with the scene already.
    Object::Destroy(_worldLife.Get());
}

void SimSession::BuildWorld()
{
    Scene& scene = Scene::Main();
    _world = &scene.CreateNode("SimWorld");
    _worldLife = Weak<Node>(_world);
    _world->SetLayer(WorldLayer);

    auto addChild = [&](std::string name) -> Node& {
        Node& node = _world->CreateChild(std::move(name));
        node.SetLayer(WorldLayer);
        return node;
    };

    {
        std::vector<Vec3> p;
        std::vector<Vec2> uv;
        std::vector<Color> c;
        std::vector<std::uint32_t> t;
        // 3 m square, the wood repeating every 40 cm.
        Quad(p, uv, c, t, {Vec3{-1.5f, 0, -1.5f}, Vec3{-1.5f, 0, 1.5f}, Vec3{1.5f, 0, 1.5f}, Vec3{1.5f, 0, -1.5f}},
             {Vec2{0, 0}, Vec2{0, 7.5f}, Vec2{7.5f, 7.5f}, Vec2{7.5f, 0}}, {1, 1, 1, 1}, Vec3::Up());
        addChild("Table").AddComponent<MeshRenderer>(Finish("Sim table", p, uv, c, t),
                                                     Unlit("Sim table", WoodTexture()));
    }
    {
        std::vector<Vec3> p;
        std::vector<Vec2> uv;
        std::vector<Color> c;
        std::vector<std::uint32_t> t;
        const std::array<Vec3, 4> corners{Vec3{-2, 0, 1.5f}, Vec3{2, 0, 1.5f}, Vec3{2, 2, 1.5f}, Vec3{-2, 2, 1.5f}};
        Quad(p, uv, c, t, corners, {Vec2{}, Vec2{}, Vec2{}, Vec2{}}, {0.80f, 0.78f, 0.74f, 1}, {0, 0, -1});
        // Darker towards the table: the room's light comes from above.
        c[0] = c[1] = Color{0.52f, 0.50f, 0.47f, 1};
        addChild("Wall").AddComponent<MeshRenderer>(Finish("Sim wall", p, uv, c, t), Unlit("Sim wall", nullptr));
    }

    for (const Prop& prop : _scenario->props) {
        const auto bytes = Resources::LoadBytes(prop.picture);
        std::optional<Image> picture = bytes ? Image::Decode(*bytes, 4) : std::nullopt;
        if (!picture) {
            Log::Warning("simulated phone: missing picture " + prop.picture);
            _faceHeights.push_back(prop.widthMeters);
            continue;
        }
        const float height = prop.widthMeters * static_cast<float>(picture->height) / static_cast<float>(picture->width);
        Face face;
        face.name = prop.name;
        face.print = Print(picture->width, picture->height, 4, picture->pixels);
        face.bottomCentre = prop.position;
        face.width = prop.widthMeters;
        face.height = height;
        _faces.push_back(face);
        _faceHeights.push_back(height);

        Node& node = addChild(prop.name);
        node.SetLocalPosition(prop.position);
        node.AddComponent<MeshRenderer>(PackageMesh(prop.name, prop.widthMeters, height, prop.depthMeters),
                                        Unlit(prop.name, Texture::FromImage(*picture, false)));
    }

    Node& cameraNode = addChild("SimCamera");
    _sensor = &cameraNode.AddComponent<engine::Camera>();
    _sensor->SetEnabled(false); // drawn by the kit itself, once per frame, never by the app's pass
    const float half = 65.0f / 2 * std::numbers::pi_v<float> / 180;
    const float vertical = 2 * std::atan(std::tan(half) * FrameHeightPixels / FrameWidthPixels);
    _sensor->SetFieldOfView(vertical * 180 / std::numbers::pi_v<float>);
    _sensor->SetClipPlanes(0.02f, 10);
    _sensor->SetCullingMask(1u << WorldLayer);
    _sensor->SetBackgroundColor({0.55f, 0.53f, 0.50f, 1});
    _target = RenderTarget::Create(FrameWidthPixels, FrameHeightPixels, 0);
    _sensor->SetTarget(_target);
    _pose = PhonePose(*_scenario, _faceHeights, 0);
}

void SimSession::Start()
{
    if (_running) {
        return;
    }
    _running = true;
    Started.Raise();
}

void SimSession::Stop()
{
    _running = false;
}

void SimSession::BeginFrame()
{
    if (!_running) {
        return;
    }
    const long long frame = Time::Frame().FrameCount();
    if (frame != _renderedFrame) {
        Render(frame);
    }
}

void SimSession::Render(long long frame)
{
    if (!_worldLife.IsAlive()) {
        // The scene was cleared under the kit: nothing left to film.
        _gray.clear();
        _rgba.clear();
        return;
    }
    const double seconds = static_cast<double>(std::max(0LL, frame - _scriptStart)) / ScriptRate;
    _pose = PhonePose(*_scenario, _faceHeights, seconds);
    // Upright phone, landscape sensor: the sensor's up is the screen's right.
    Node& node = _sensor->GetNode();
    node.SetPosition(_pose.Position);
    node.SetRotation(Quat::LookRotation(_pose.Rotation * Vec3::Forward(), _pose.Rotation * Vec3::Right()));
    SceneRenderer::RenderCamera(Scene::Main(), *_sensor, *_target);
    _target->ReadPixels(_frame);
    _renderedFrame = frame;
    if (_frame.Empty()) {
        _gray.clear();
        _rgba.clear();
    } else {
        const std::size_t count = std::size_t(_frame.width) * _frame.height;
        _gray.resize(count);
        const std::uint8_t* in = _frame.pixels.data();
        for (std::size_t i = 0; i < count; ++i, in += 4) {
            // BT.601 luma in integers: the same bytes on every machine.
            _gray[i] = static_cast<std::uint8_t>((77 * in[0] + 150 * in[1] + 29 * in[2] + 128) >> 8);
        }
        // The frame's buffer becomes the picture; the last picture's is read into next.
        std::swap(_rgba, _frame.pixels);
    }
    UpdateTargets(seconds);
    if (_matched && !_gray.empty()) {
        _matched->Update(GrayImage{FrameWidthPixels, FrameHeightPixels, FrameWidthPixels, _gray},
                         camera::Intrinsics::FromFieldOfView(FrameWidthPixels, FrameHeightPixels, SensorFieldOfView()),
                         Pose{node.Position(), node.Rotation()}, seconds);
    }
}

void SimSession::UpdateTargets(double seconds)
{
    const Vec3 eye = _sensor->GetNode().Position();
    for (Target& entry : _targets) {
        ImageTarget* target = entry.target.Get();
        if (!target || entry.face < 0) {
            continue;
        }
        const Face& face = _faces[static_cast<std::size_t>(entry.face)];
        const Vec3 centre = face.bottomCentre + Vec3{0, face.height / 2, 0};
        const float x = face.width / 2;
        const std::array<Vec3, 4> corners{face.bottomCentre + Vec3{-x, 0, 0}, face.bottomCentre + Vec3{x, 0, 0},
                                          face.bottomCentre + Vec3{x, face.height, 0},
                                          face.bottomCentre + Vec3{-x, face.height, 0}};
        bool inside = true;
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const Vec3& corner : corners) {
            const Vec3 s = _sensor->WorldToScreenPoint(corner);
            inside = inside && s.z > 0 && s.x >= 0 && s.x <= FrameWidthPixels && s.y >= 0 && s.y <= FrameHeightPixels;
            minX = std::min(minX, s.x);
            maxX = std::max(maxX, s.x);
            minY = std::min(minY, s.y);
            maxY = std::max(maxY, s.y);
        }
        const Vec3 c = _sensor->WorldToScreenPoint(centre);
        const bool centreIn = c.z > 0 && c.x >= 0 && c.x <= FrameWidthPixels && c.y >= 0 && c.y <= FrameHeightPixels;
        // The face looks towards −z.
        const float facing = Dot(Vec3{0, 0, -1}, Normalize(eye - centre));
        const float extent = std::min(maxX - minX, maxY - minY);

        TrackingStatus status = TrackingStatus::NoPose;
        if (inside && facing > 0.35f && extent >= 60) {
            status = TrackingStatus::Tracked;
            entry.lastTracked = seconds;
        } else if (seconds - entry.lastTracked < 1.0) {
            status = TrackingStatus::ExtendedTracked;
        } else if (entry.lastTracked > -1e8 && centreIn && facing > 0 && extent >= 20) {
            // Limited only for a picture the kit has recognised: one it never tracked has no pose to lose.
            status = TrackingStatus::Limited;
        }
        if (status == TrackingStatus::Tracked || status == TrackingStatus::ExtendedTracked) {
            // +y out of the face, +z along the picture's up.
            target->GetNode().SetPosition(centre);
            target->GetNode().SetRotation(Quat::LookRotation(Vec3::Up(), Vec3{0, 0, -1}));
        }
        target->SetStatus(status);
    }
}

ImageTarget* SimSession::CreateImageTarget(const TargetPicture& picture, float widthMeters, const std::string& name)
{
    if (picture.Width <= 0 || picture.Height <= 0 || widthMeters <= 0 ||
        picture.Pixels.size() < std::size_t(picture.Width) * picture.Height * picture.Channels) {
        return nullptr;
    }
    const auto print = Print(picture.Width, picture.Height, picture.Channels, picture.Pixels);
    const int match = MatchFace(print);
    if (match < 0) {
        // Not a face of this world (a pin's snapshot): found in the frames by its features.
        if (!_matched) {
            _matched = std::make_unique<camera::MatchedTargets>();
        }
        return _matched->Add(picture, widthMeters, name);
    }
    ImageTarget& target = ImageTarget::Create(name, widthMeters, picture.Width, picture.Height);
    _targets.push_back({Weak<ImageTarget>(target), match, -1e9, print});
    return &target;
}

bool SimSession::SetFocusMode(FocusMode mode)
{
    _focus = mode;
    return true;
}

bool SimSession::SetGrayscaleFormat(bool enabled)
{
    _grayscale = enabled;
    return true;
}

std::optional<GrayImage> SimSession::CurrentGrayImage()
{
    if (!_running || !_grayscale || _gray.empty()) {
        return std::nullopt;
    }
    return GrayImage{FrameWidthPixels, FrameHeightPixels, FrameWidthPixels, _gray};
}

std::optional<ColorImage> SimSession::CurrentColorImage()
{
    if (!_running || _rgba.empty()) {
        return std::nullopt;
    }
    return ColorImage{FrameWidthPixels, FrameHeightPixels, _rgba};
}

} // namespace engine::ar::sim
