#pragma once

#include "engine/scene/scene.h"

#include <string>
#include <vector>

namespace kavero {

/// The scene of `kavero --demo badges`: a shelf of packages seen by a fixed camera, a score badge
/// over each one, filled from the real lookup of its barcode and ranked along the shelf.
struct BadgesDemo {
    /// The demo packages' barcodes, left to right.
    static const std::vector<std::string>& Barcodes();
    static void Build(engine::Scene& scene);
};

} // namespace kavero
