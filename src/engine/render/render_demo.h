#pragma once

#include "engine/render/image.h"
#include "engine/render/texture.h"
#include "engine/scene/object.h"

#include <memory>
#include <vector>

namespace engine {

class Camera;
class Light;
class Node;
class Scene;

/// The scene of `kavero --demo render`: a background picture behind everything, a table-coloured
/// plane, three cubes of the table material turning slowly, their shadows on a shadow catcher.
struct RenderDemo {
    Weak<Camera> camera;
    Weak<Light> light;
    Weak<Node> table;
    Weak<Node> catcher;
    std::vector<Weak<Node>> cubes;
    /// Degrees per second the cubes turn about the vertical.
    float turnSpeed = 12;

    /// Builds the demo in `scene`; the cubes turn through a component on the root.
    static RenderDemo Build(Scene& scene);
    /// The procedural background picture (a kitchen out of focus: wall, bright window, counter).
    static Image BackgroundImage(int width, int height);
    static std::shared_ptr<Texture> BackgroundPicture(int width, int height);
};

} // namespace engine
