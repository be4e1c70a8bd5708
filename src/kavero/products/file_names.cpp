#include "kavero/products/file_names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kavero {

std::string FileSafeName(std::string_view code, bool keepDashes)
{
    std::string name;
    name.reserve(code.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(code.data());
    const auto length = static_cast<std::int32_t>(code.size());
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        const bool keep = c >= 0 && (u_isalpha(c) || u_isdigit(c) || (keepDashes && (c == '-' || c == '_')));
        if (keep) {
            name.append(
                code.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
        } else {
            name += '_';
        }
    }
    return name;
}

} // namespace kavero
