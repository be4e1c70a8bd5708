#include "engine/canvas/canvas.h"
#include "kavero/ui/package_photo_lifetime.h"

#include <gtest/gtest.h>

namespace kavero {
namespace {

TEST(PackagePhotoLifetimeTest, TheTextureGoesWithItsElement)
{
    engine::canvas::Canvas canvas;
    auto texture = engine::Texture::Create(4, 4);
    auto other = engine::Texture::Create(4, 4);
    auto* element = canvas.Root().AddChild("Photo");
    element->Add<PackagePhotoLifetime>(texture);
    auto* second = canvas.Root().AddChild("Other");
    second->Add<PackagePhotoLifetime>(other);
    engine::Object::Destroy(other.get()); // destroyed elsewhere first: left alone

    EXPECT_TRUE(texture->IsAlive());
    element->Destroy();
    EXPECT_FALSE(texture->IsAlive());
    second->Destroy();
    EXPECT_FALSE(other->IsAlive());
}

} // namespace
} // namespace kavero
