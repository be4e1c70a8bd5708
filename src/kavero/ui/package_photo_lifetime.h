#pragma once

#include "engine/canvas/element.h"
#include "engine/render/texture.h"

#include <memory>

namespace kavero {

/// Frees a picture together with the interface element that shows it: when the element goes, the
/// texture is destroyed, unless it was destroyed elsewhere already.
class PackagePhotoLifetime final : public engine::canvas::Component {
public:
    explicit PackagePhotoLifetime(std::shared_ptr<engine::Texture> texture = nullptr) : Texture(std::move(texture)) {}
    ~PackagePhotoLifetime() override;
    PackagePhotoLifetime(const PackagePhotoLifetime&) = delete;
    PackagePhotoLifetime& operator=(const PackagePhotoLifetime&) = delete;

    std::shared_ptr<engine::Texture> Texture;
};

} // namespace kavero
