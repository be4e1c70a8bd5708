#pragma once

#include "kavero/assessment/additives.h"
#include "kavero/recognition/package_recognition.h"

#include <string>
#include <vector>

namespace kavero {

/// Finds E-numbers in the text boxes of a label read, each with the additive's facts and a box.
class LabelLens {
public:
    struct Hit {
        /// For display ("E150d").
        std::string Code;
        AdditiveInfo Info;
        /// Where the code stands, in fractions of the upright frame.
        PackageRecognition::Rect Box;
    };

    /// Hits by line in input order, within a line in text order; the same code twice gives two hits.
    static std::vector<Hit> Find(const std::vector<PackageRecognition::TextBox>& boxes);
};

} // namespace kavero
