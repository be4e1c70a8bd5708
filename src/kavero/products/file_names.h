#pragma once

#include <string>
#include <string_view>

namespace kavero {

/// A product code as a file name: letters and digits of any script are kept, every other character
/// (and every byte that is not valid UTF-8) becomes "_"; with `keepDashes`, "-" and "_" are kept too.
/// The result never holds a path separator, a dot or a control character, so it cannot leave its
/// folder; it is empty only for an empty code.
std::string FileSafeName(std::string_view code, bool keepDashes);

} // namespace kavero
