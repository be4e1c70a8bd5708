#include <gtest/gtest.h>

#include "engine/ar/camera_choice.h"

namespace engine::ar {
namespace {

TEST(CameraChoiceTest, NamesAreReadAsSimDeviceOrFile)
{
    using Kind = CameraChoice::Kind;
    struct Case {
        const char* text;
        Kind kind;
        const char* scenario;
        const char* path;
    };
    const Case cases[] = {
        {"sim", Kind::Sim, "", ""},
        {"sim:shelf", Kind::Sim, "shelf", ""},
        {"sim:", Kind::Sim, "", ""},
        {"0", Kind::Device, "", "/dev/video0"},
        {"12", Kind::Device, "", "/dev/video12"},
        {"/dev/video2", Kind::Device, "", "/dev/video2"},
        {"photo.png", Kind::File, "", "photo.png"},
        {"frames/%03d.png", Kind::File, "", "frames/%03d.png"},
        {"simulation.mp4", Kind::File, "", "simulation.mp4"},
        {"20240101", Kind::File, "", "20240101"},
    };
    for (const Case& c : cases) {
        const auto choice = ParseCameraChoice(c.text);
        ASSERT_TRUE(choice) << c.text;
        EXPECT_EQ(choice->kind, c.kind) << c.text;
        EXPECT_EQ(choice->scenario, c.scenario) << c.text;
        EXPECT_EQ(choice->path, c.path) << c.text;
    }
    std::string error;
    EXPECT_FALSE(ParseCameraChoice("", &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace engine::ar
