// Arbitrary recognised text as lines and words, past the parser: the readers' own handling of text
// (invalid UTF-8, words that do not occur in their line, odd boxes).
#include "kavero/recognition/label_lens.h"
#include "kavero/recognition/nutrition_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<kavero::PackageRecognition::TextBox> boxes;
    std::string current;
    float position = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n' || c == '\t' || i + 1 == size) {
            if (c != '\n' && c != '\t') {
                current += c;
            }
            const char16_t kind = c == '\t' ? u'E' : u'L';
            boxes.push_back({kind, {position, position * 0.5f, 1 - position, 0.05f}, current});
            position = static_cast<float>(data[i]) / 255.0f;
            current.clear();
        } else {
            current += c;
        }
    }
    kavero::LabelLens::Find(boxes);
    kavero::NutritionReader::Read(boxes);
    kavero::NutritionReader::Clean(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
