// kavero-app-icon: writes the launcher icons (the app's own logo, drawn by the icon factory) as PNG
// files into the hicolor tree under the given folder. Run by hand when the logo changes:
//     build/kavero-app-icon data/icons
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/render/image.h"
#include "kavero/ui/icon_factory.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kavero-app-icon FOLDER\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (int size : {64, 128, 256}) {
        const auto bitmap = kavero::IconFactory::Render(kavero::Icon::Logo, size);
        engine::Image image(size, size, 4);
        // The bitmap's row 0 is the bottom row; a PNG's is the top one.
        for (int y = 0; y < size; ++y) {
            std::memcpy(image.At(0, size - 1 - y), bitmap->Pixel(0, y), static_cast<std::size_t>(size) * 4);
        }
        const auto folder = root / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        std::filesystem::create_directories(folder);
        if (!image.SavePng(folder / "app.kavero.Kavero.png")) {
            return 1;
        }
    }
    return 0;
}
