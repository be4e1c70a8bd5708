#include "cli/camera_demo.h"

#include "engine/ar/view/camera_view.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/canvas_system.h"
#include "engine/canvas/text.h"
#include "engine/core/clock.h"
#include "engine/core/event_log.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "kavero/recognition/barcode_scanner.h"
#include "kavero/recognition/package_recognition.h"
#include "kavero/recognition/targets/package_targets.h"
#include "kavero/ui/theme.h"
#include "kavero/ui/ui_factory.h"

#include <map>
#include <memory>

namespace kavero::cli {

namespace {

using namespace engine::canvas;

// A frame around a tracked face: four thin bars in the target's plane (x across, z up).
std::shared_ptr<engine::Mesh> OutlineMesh(engine::Vec2 size)
{
    auto mesh = engine::Mesh::Create("Target outline");
    std::vector<engine::Vec3> p;
    std::vector<engine::Color> c;
    std::vector<engine::Vec2> uv;
    std::vector<std::uint32_t> t;
    const float x = size.x / 2, z = size.y / 2, b = std::max(0.002f, size.x * 0.03f);
    auto bar = [&](float x0, float z0, float x1, float z1) {
        const auto base = static_cast<std::uint32_t>(p.size());
        for (engine::Vec3 v : {engine::Vec3{x0, 0.001f, z0}, engine::Vec3{x1, 0.001f, z0}, engine::Vec3{x1, 0.001f, z1},
                               engine::Vec3{x0, 0.001f, z1}}) {
            p.push_back(v);
            c.push_back({0.2f, 1.0f, 0.45f, 1});
            uv.push_back({0, 0});
        }
        t.insert(t.end(), {base, base + 1, base + 2, base, base + 2, base + 3, base, base + 2, base + 1, base, base + 3,
                           base + 2});
    };
    bar(-x, z - b, x, z);
    bar(-x, -z, x, -z + b);
    bar(-x, -z, -x + b, z);
    bar(x - b, -z, x, z);
    std::vector<engine::Vec3> normals(p.size(), engine::Vec3::Up());
    mesh->SetVertices(std::move(p));
    mesh->SetNormals(std::move(normals));
    mesh->SetColors(std::move(c));
    mesh->SetUVs(std::move(uv));
    mesh->SetTriangles(std::move(t));
    mesh->RecalculateBounds();
    return mesh;
}

class CameraDemo final : public engine::Component {
public:
    CameraDemo() : _canvas(std::make_unique<Canvas>()) {}

    void Start() override
    {
        auto* scanner = GetNode().GetComponent<BarcodeScanner>();
        auto* targets = GetNode().GetComponent<PackageTargets>();
        _reader = GetNode().GetComponent<PackageRecognition>();
        BuildOverlay();
        if (scanner) {
            scanner->SetActive(true);
            _read = scanner->BarcodeRead.Subscribe([this](const std::string& code) {
                _code->text = "Code " + code;
            });
        }
        if (targets) {
            _found = targets->TargetFound.Subscribe(
                [this](const std::string& barcode, engine::Node& node, engine::Vec2 size) {
                    Outline(node, size).SetActive(true);
                    _tracked[barcode] = true;
                    ShowTargets();
                });
            _lost = targets->TargetLost.Subscribe([this](const std::optional<std::string>& barcode, engine::Node& node) {
                if (engine::Node* outline = node.Find("Outline")) {
                    outline->SetActive(false);
                }
                if (barcode) {
                    _tracked.erase(*barcode);
                }
                ShowTargets();
            });
        }
    }

    void Update() override
    {
        // The text reader, asked again two seconds after each answer.
        if (!_reader || _reader->Pending() || engine::Time::Frame().Now() < _nextRead) {
            return;
        }
        _nextRead = 1e18;
        _reader->Capture([this](const std::string& text, const std::string& error) {
            _nextRead = engine::Time::Frame().Now() + 2;
            if (!error.empty()) {
                engine::EventLog::Write("TextFailed", {{"error", error}});
                return;
            }
            engine::EventLog::Write("TextRead", {{"text", text}});
            const auto firstLine = text.substr(0, text.find('\n'));
            _text->text = firstLine.empty() ? "" : "Text " + firstLine.substr(0, 40);
        });
    }

private:
    void BuildOverlay()
    {
        Element& root = _canvas->Root();
        Element* band = UIFactory::Band(UIFactory::Rect("Overlay", &root), true, 230, 40, 40);
        UIFactory::Stretch(&UIFactory::Radius(UIFactory::Image(band, "Panel", {0, 0, 0, 0.55f}, true), 30)->Owner(),
                           0, 0, 0, 0);
        auto line = [&](const char* name, float top) {
            Text* text = UIFactory::Text(band, name, "", 46, Alignment::MiddleLeft, FontStyle::Normal);
            text->color = {1, 1, 1, 1};
            UIFactory::Band(&text->Owner(), true, 64, top, 30);
            return text;
        };
        _code = line("Code", 12);
        _code->text = "Looking for a barcode";
        _targets = line("Targets", 82);
        _text = line("Text", 152);
        ShowTargets();
    }

    engine::Node& Outline(engine::Node& target, engine::Vec2 size)
    {
        if (engine::Node* existing = target.Find("Outline")) {
            return *existing;
        }
        engine::Node& outline = target.CreateChild("Outline");
        outline.AddComponent<engine::MeshRenderer>(OutlineMesh(size),
                                                   engine::Material::Create("Unlit/VertexColor", "Target outline"));
        return outline;
    }

    void ShowTargets()
    {
        std::string list;
        for (const auto& [barcode, tracked] : _tracked) {
            list += (list.empty() ? "" : " ") + barcode;
        }
        _targets->text = list.empty() ? "No package in view" : "Seen " + list;
    }

    std::unique_ptr<Canvas> _canvas;
    PackageRecognition* _reader = nullptr;
    Text* _code = nullptr;
    Text* _targets = nullptr;
    Text* _text = nullptr;
    std::map<std::string, bool> _tracked;
    double _nextRead = 1;
    engine::Subscription _read;
    engine::Subscription _found;
    engine::Subscription _lost;
};

} // namespace

void BuildCameraDemo(engine::Scene& scene)
{
    engine::Node& cameraNode = scene.CreateNode("Camera");
    auto& camera = cameraNode.AddComponent<engine::Camera>();
    camera.SetMain(true);
    camera.SetClipPlanes(0.02f, 20);
    camera.SetBackgroundColor({0.1f, 0.1f, 0.1f, 1});
    cameraNode.AddComponent<engine::ar::CameraView>();

    engine::Node& recognition = scene.CreateNode("Recognition");
    recognition.AddComponent<BarcodeScanner>();
    recognition.AddComponent<PackageRecognition>();
    recognition.AddComponent<PackageTargets>();
    recognition.AddComponent<CameraDemo>();
    engine::canvas::CanvasSystem::Install(engine::FrameLoop::Main());
}

} // namespace kavero::cli
