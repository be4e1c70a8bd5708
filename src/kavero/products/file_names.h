#pragma once

#include <string>
#include <string_view>

namespace kavero {

/// A product code as a file name: letters and digits of any script are kept, every other character
/// (and every byte that is not valid UTF-8) becomes "_"; with `keepDashes`, "-" and "_" are kept too.
/// The result never holds a path separator, a dot or a control character, so it cannot leave its
/// folder; it is empty only for an empty code. A name of more than 200 bytes is cut to 183 and ends in
/// "_" and 16 hexadecimal digits of a hash of the whole code.
std::string FileSafeName(std::string_view code, bool keepDashes);

/// A product code as a file name that no other code shares: ASCII letters, digits and "-" are kept,
/// every other byte becomes "_" and two hexadecimal digits ("4006381333.93" is "4006381333_2E93").
/// Like `FileSafeName`, it never leaves its folder, and a long one is cut the same way.
std::string DistinctFileName(std::string_view code);

} // namespace kavero
