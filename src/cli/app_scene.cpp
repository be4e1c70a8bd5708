#include "cli/app_scene.h"

#include "engine/ar/kit_plane_finder.h"
#include "engine/ar/view/camera_view.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "kavero/controller/app_controller.h"
#include "kavero/controller/app_controller_link.h"
#include "kavero/recognition/barcode_scanner.h"
#include "kavero/recognition/package_recognition.h"
#include "kavero/recognition/targets/package_targets.h"
#include "kavero/table/table_piles.h"
#include "kavero/ui/app_ui_host.h"

namespace kavero::cli {

std::unique_ptr<AppScene> AppScene::Build(engine::Scene& scene, const CameraOptions& camera, std::string& error)
{
    auto app = std::make_unique<AppScene>();
    app->kit = OpenCamera(camera, error);
    if (!app->kit) {
        if (!camera.camera.empty()) {
            // The camera asked for is not there: running on none would look like success.
            return nullptr;
        }
        engine::Log::Warning("camera: " + error + "; running without one");
    }

    engine::Node& eye = scene.CreateNode("Camera");
    auto& view = eye.AddComponent<engine::Camera>();
    view.SetMain(true);
    view.SetClipPlanes(0.02f, 20);
    view.SetBackgroundColor({0.06f, 0.07f, 0.08f, 1});
    eye.AddComponent<engine::ar::CameraView>();

    engine::Node& recognition = scene.CreateNode("Recognition");
    auto& scanner = recognition.AddComponent<BarcodeScanner>();
    auto& targets = recognition.AddComponent<PackageTargets>();

    engine::Node& table = scene.CreateNode("Table");
    // The piles are lit as on the table demo: without a light, sugar cubes come out grey.
    engine::Node& light = table.CreateChild("Light");
    light.SetLocalRotation(engine::Quat::Euler(55, 30, 0));
    auto& sun = light.AddComponent<engine::Light>();
    sun.SetIntensity(1.05f);
    sun.SetShadowStrength(0.75f);
    engine::Ambient::Set({0.42f, 0.43f, 0.46f, 1});
    auto& finder = table.CreateChild("PlaneFinder").AddComponent<engine::ar::KitPlaneFinder>();
    engine::Node& stage = table.CreateChild("Stage");
    engine::Node& content = stage.CreateChild("Content");
    app->positioner.AnchorStage = &stage;
    auto& piles = table.CreateChild("TablePiles").AddComponent<TablePiles>();
    piles.Configure(&finder, &app->positioner, &stage, &content);

    engine::Node& hub = scene.CreateNode("AppController");
    auto& controller = hub.AddComponent<AppController>();
    // The package text reader is polled every frame beside the controller.
    hub.AddComponent<PackageRecognition>();
    auto& host = AppUIHost::AddTo(scene, std::make_unique<AppControllerLink>(controller));
    controller.Configure(&scanner, &targets, &piles, &host.UI());
    app->controller = &controller;
    return app;
}

} // namespace kavero::cli
