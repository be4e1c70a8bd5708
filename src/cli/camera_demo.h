#pragma once

namespace engine {
class Scene;
}

namespace kavero::cli {

/// The camera view full screen on the current kit, with the barcode scanner active, the package text
/// reader polled every two seconds, and the package targets made; found codes, read text and tracked
/// targets are drawn as simple overlays. Every code, text and target change goes to the event record.
void BuildCameraDemo(engine::Scene& scene);

} // namespace kavero::cli
