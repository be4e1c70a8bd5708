#pragma once

namespace engine {
class Scene;
}

namespace kavero {

/// A page of everything the factory makes, on a portrait screen overlay: texts in the five faces
/// and three languages, rounded images of several radii, every icon, the logo, a button in each
/// state, a slider, an input field, a scroll area with more than fits and a half-faded group.
class CanvasGallery {
public:
    /// Adds the gallery to the scene (it lives as long as the scene's node does).
    static void Build(engine::Scene& scene);
};

} // namespace kavero
