#pragma once

#include "engine/scene/component.h"
#include "kavero/ui/app_ui.h"

#include <memory>

namespace engine {
class Scene;
}

namespace kavero {

/// Carries the interface in the scene: starts it with the scene, runs its per-frame work and
/// drops it (with its subscriptions and any package search) when the node goes.
class AppUIHost final : public engine::Component {
public:
    AppUIHost() : _ui(std::make_unique<AppUI>()) {}
    AppUI& UI() { return *_ui; }

    /// A node holding the interface, added to `scene`, talking to `controller` (kept by the host).
    static AppUIHost& AddTo(engine::Scene& scene, std::unique_ptr<UiController> controller);

protected:
    void Start() override { _ui->Start(); }
    void Update() override { _ui->Update(); }
    void OnPause(bool paused) override
    {
        if (!paused) {
            _ui->OnFocus();
        }
    }
    void OnDestroy() override { _ui.reset(); }

private:
    std::unique_ptr<UiController> _controller;
    std::unique_ptr<AppUI> _ui;
};

} // namespace kavero
