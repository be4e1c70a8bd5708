#pragma once

#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/scene/vector_math.h"

#include <memory>
#include <string>

namespace kavero {

/// The pieces of the table at their true size, in metres, standing on y = 0: a sugar cube, a fat
/// portion, a teaspoon (handle along −x) and its salt. Each fixed mesh is built on first use and
/// shared by every piece; partial salt fills are built anew for their caller.
class TableModels {
public:
    static constexpr engine::Vec3 SugarSize{0.016f, 0.016f, 0.016f};
    static constexpr engine::Vec3 FatSize{0.029f, 0.015f, 0.026f};

    /// "Sugar cube": a rounded box of `SugarSize`, edges of 1.4 mm radius.
    static std::shared_ptr<engine::Mesh> Sugar();
    /// "Fat portion": a rounded box of `FatSize`, edges of 3.2 mm radius.
    static std::shared_ptr<engine::Mesh> Fat();
    /// "Teaspoon".
    static std::shared_ptr<engine::Mesh> Spoon();
    /// The salt of one level teaspoon, kept.
    static std::shared_ptr<engine::Mesh> Salt();
    /// "Salt fill 0.###": the salt of `fraction` (clamped to 0 … 1) of a level teaspoon by volume,
    /// drawn at the spoon's origin. Not cached: the caller owns it.
    static std::shared_ptr<engine::Mesh> SaltFill(float fraction);

    /// The rounded box construction, for tests and other boxes.
    static std::shared_ptr<engine::Mesh> RoundedBox(engine::Vec3 size, float radius, std::string name);

    static void ResetForTests();
};

/// The surfaces of the table's pieces, made on first use and shared.
class Materials {
public:
    static std::shared_ptr<engine::Material> ShadowCatcher();
    static std::shared_ptr<engine::Material> Sugar();
    static std::shared_ptr<engine::Material> Fat();
    static std::shared_ptr<engine::Material> Spoon();
    static std::shared_ptr<engine::Material> Salt();

    static void ResetForTests();
};

} // namespace kavero
