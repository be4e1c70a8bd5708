#pragma once

#include "engine/scene/scene.h"

namespace kavero {

/// The scene of `kavero --demo badges` on the current AR kit: the camera's view with the demo
/// package targets made, and a score badge over each tracked package, filled from the real lookup
/// of its barcode and ranked among the packages in view.
struct BadgesDemo {
    static void Build(engine::Scene& scene);
};

} // namespace kavero
