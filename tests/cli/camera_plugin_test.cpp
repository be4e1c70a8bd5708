// A real camera is read through the camera plug-in, found next to the program or in its library
// folder: without a working one, a camera option is refused in one line that names the file.
#include "engine/core/files.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <zlib.h>

namespace kavero {
namespace {

namespace fs = std::filesystem;
using testing::RunKavero;
using testing::TempDir;

// Runs a copy of the built program from `folder`, with what the case put beside it.
class CopiedProgram {
public:
    explicit CopiedProgram(const fs::path& folder) : _saved(std::getenv("KAVERO_BIN"))
    {
        fs::copy_file(_saved, folder / "kavero");
        setenv("KAVERO_BIN", (folder / "kavero").c_str(), 1);
    }
    ~CopiedProgram() { setenv("KAVERO_BIN", _saved.c_str(), 1); }

private:
    std::string _saved;
};

fs::path BuiltPlugin()
{
    return fs::path(std::getenv("KAVERO_BIN")).parent_path() / "libkavero-camera.so";
}

// A shared library that is no camera plug-in: the zlib this test runs with.
fs::path SomeOtherLibrary()
{
    Dl_info info{};
    EXPECT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &info), 0);
    return info.dli_fname;
}

TEST(CameraPluginTest, ARealCameraNeedsAWorkingPlugin)
{
    const std::string photo = testing::Fixture("recognition/barcode_ean13.png").string();
    const fs::path built = BuiltPlugin();
    struct Case {
        const char* name;
        std::string camera;
        // What stands beside the program as the plug-in: nothing, text, another library, the real one,
        // or the real one in the installed layout's library folder.
        enum class Beside { Nothing, Text, OtherLibrary, Plugin, InstalledPlugin } beside;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"missing", photo, Case::Beside::Nothing, 2, "the camera plug-in is missing: neither "},
        {"not a library", photo, Case::Beside::Text, 2, "cannot be loaded: "},
        {"another library", photo, Case::Beside::OtherLibrary, 2, "is not one of this program's version"},
        {"next to the program", photo, Case::Beside::Plugin, 0, ""},
        {"in the library folder", photo, Case::Beside::InstalledPlugin, 0, ""},
        {"the simulated phone needs none", "sim:scan", Case::Beside::Nothing, 0, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directories(dir / "bin");
        const CopiedProgram program(dir / "bin");
        const fs::path plugin = dir / "bin/libkavero-camera.so";
        switch (c.beside) {
        case Case::Beside::Nothing:
            break;
        case Case::Beside::Text:
            ASSERT_TRUE(engine::Files::WriteAtomic(plugin, "not a library"));
            break;
        case Case::Beside::OtherLibrary:
            fs::copy_file(SomeOtherLibrary(), plugin);
            break;
        case Case::Beside::Plugin:
            fs::copy_file(built, plugin);
            break;
        case Case::Beside::InstalledPlugin:
            fs::create_directories(dir / "lib/kavero");
            fs::copy_file(built, dir / "lib/kavero/libkavero-camera.so");
            break;
        }
        const auto result = RunKavero({"--camera", c.camera, "score", "--json",
                                       testing::Fixture("products/3017620422003.json").string()});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(result.err, "") << c.name;
            continue;
        }
        EXPECT_NE(result.err.find("--camera " + photo + ": "), std::string::npos) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(plugin.string()), std::string::npos) << c.name << ": the file is named: " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.name << ": " << result.err;
    }
}

} // namespace
} // namespace kavero
