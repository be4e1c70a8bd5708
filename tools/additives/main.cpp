// kavero-additives: builds the resources "AdditivesDb" and "AdditiveClasses" from the Open Food Facts
// additive taxonomies (ODbL 1.0). Usage: kavero-additives <taxonomies folder> <resources folder>
#include <iostream>

#include "additives_convert.h"
#include "engine/core/files.h"

// Exits with 2 for wrong usage, 1 when reading, parsing or writing fails, and 0 otherwise. Nothing
// is written until the whole conversion has succeeded.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: kavero-additives <taxonomies folder> <resources folder>\n"
                     "  reads additives.txt, additives-build-2023-01.json and additives_classes.txt;\n"
                     "  writes AdditivesDb.json and AdditiveClasses.json\n";
        return 2;
    }
    const std::filesystem::path input = argv[1];
    const std::filesystem::path output = argv[2];

    std::string error;
    const std::optional<kavero::tools::AdditiveResources> resources =
        kavero::tools::ConvertAdditives(input, error);
    if (!resources) {
        std::cerr << "kavero-additives: " << error << "\n";
        return 1;
    }
    // The pairs hold pointers, so the JSON trees are not copied; resources must stay alive through
    // the loop.
    for (const auto& [name, json] : {std::pair{"AdditivesDb.json", &resources->Additives},
                                     std::pair{"AdditiveClasses.json", &resources->Classes}}) {
        // The first failure ends the program. If it is the second file that fails, the first has
        // already been written.
        if (!engine::Files::WriteAtomic(output / name, kavero::tools::WriteItems(*json), &error)) {
            std::cerr << "kavero-additives: " << (output / name).string() << ": " << error << "\n";
            return 1;
        }
    }
    // The three counts in brackets add up to the number of additives. Skipped covers both sources,
    // so an entry rejected in each counts twice.
    std::cout << "AdditivesDb: " << resources->Additives["items"].size() << " additives ("
              << resources->Merged << " from both sources, " << resources->FromBuild
              << " only in the JSON build, " << resources->FromText << " only in the text), "
              << resources->Skipped << " entries without an E-number left out\n"
              << "AdditiveClasses: " << resources->Classes["items"].size() << " classes\n";
    // Unknown classes are only reported and do not change the exit code, as their tags remain in
    // the records.
    for (const std::string& tag : resources->UnknownClasses) {
        std::cout << "class without names: " << tag << "\n";
    }
    return 0;
}
