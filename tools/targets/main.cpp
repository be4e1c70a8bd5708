// kavero-targets RESOURCES: draws Targets/<barcode>.png for every demo package, the list
// Demo/targets.json, and the printed sheets Sim/label.png and Sim/nutrition.png, into the resource folder.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "artwork.h"

namespace fs = std::filesystem;
using namespace kavero::artwork;

// Exit status 2 means the run stopped before drawing, on a wrong argument count or a font that did
// not load; 1 means a face could not be encoded or an image not saved. Images written before a
// failure stay on disk.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: kavero-targets RESOURCES\n";
        return 2;
    }
    const fs::path root = argv[1];
    // Both pens are opened once and lent by reference to every drawing call below, so they must
    // outlive them all.
    Pen regular(root / "Fonts" / "NotoSans-Regular.ttf");
    Pen bold(root / "Fonts" / "Onest-SemiBold.ttf");
    if (!regular.Ok() || !bold.Ok()) {
        std::cerr << "kavero-targets: the fonts are missing under " << (root / "Fonts") << "\n";
        return 2;
    }
    // The error_code overload does not throw, and a folder that already exists is no error. The
    // code is not read here; SavePng's result is what stops the run.
    std::error_code ec;
    fs::create_directories(root / "Targets", ec);
    fs::create_directories(root / "Sim", ec);
    for (const Package& package : DemoPackages()) {
        std::string error;
        const auto face = DrawFace(package, regular, bold, &error);
        if (!face) {
            std::cerr << "kavero-targets: " << package.barcode << ": " << error << "\n";
            return 1;
        }
        if (!face->SavePng(root / "Targets" / (package.barcode + ".png"))) {
            std::cerr << "kavero-targets: cannot write " << (root / "Targets") << "\n";
            return 1;
        }
    }
    // Runs after the loop, so a face that fails leaves the previous list untouched. The temporary
    // stream closes the file at the end of this statement.
    std::ofstream(root / "Demo" / "targets.json") << TargetListJson(DemoPackages());

    const Canvas label = DrawSheet({"Ingredients:", "sugar, glucose syrup, water,", "gelatine, acid: citric acid",
                                    "(E330), colours: E120, E150d,", "thickener: E415,",
                                    "preservative: E202."},
                                   1000, 44, regular, bold);
    const Canvas nutrition = DrawSheet({"Nutrition per 100 g", "Energy 1580 kJ / 372 kcal", "Fat 0.5 g",
                                        "of which saturates 0.1 g", "Carbohydrate 77 g",
                                        "of which sugars 46 g", "Protein 6.9 g", "Salt 0.07 g"},
                                       1000, 44, regular, bold);
    // The || short-circuits: if the label fails, the nutrition sheet is not attempted.
    if (!label.SavePng(root / "Sim" / "label.png") || !nutrition.SavePng(root / "Sim" / "nutrition.png")) {
        std::cerr << "kavero-targets: cannot write " << (root / "Sim") << "\n";
        return 1;
    }
    std::cout << DemoPackages().size() << " package faces and 2 sheets written to " << root << "\n";
    return 0;
}
