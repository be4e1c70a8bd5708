// The recogniser's detailed answer comes from outside: parse it, and feed the boxes to both readers.
#include "kavero/recognition/label_lens.h"
#include "kavero/recognition/nutrition_reader.h"
#include "kavero/recognition/package_recognition.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const auto boxes = kavero::PackageRecognition::ParseBoxes(raw);
    kavero::LabelLens::Find(boxes);
    kavero::NutritionReader::Read(boxes);
    return 0;
}
