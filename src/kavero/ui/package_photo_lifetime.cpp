#include "kavero/ui/package_photo_lifetime.h"

namespace kavero {

PackagePhotoLifetime::~PackagePhotoLifetime()
{
    if (Texture && Texture->IsAlive()) {
        engine::Object::Destroy(Texture.get());
    }
}

} // namespace kavero
