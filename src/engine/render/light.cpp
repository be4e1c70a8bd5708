#include "engine/render/light.h"

#include "engine/scene/node.h"
#include "engine/scene/scene.h"

namespace engine {

Vec3 Light::DirectionToLight() const
{
    return Normalize(-GetNode().Forward());
}

Light* Light::Main()
{
    for (Light* light : Scene::Main().FindComponents<Light>()) {
        if (light->IsActiveAndEnabled()) {
            return light;
        }
    }
    return nullptr;
}

} // namespace engine
