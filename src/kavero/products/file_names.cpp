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

std::string DistinctFileName(std::string_view code)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string name;
    name.reserve(code.size());
    for (const char c : code) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-';
        if (keep) {
            name += c;
        } else {
            name += '_';
            name += Hex[byte >> 4];
            name += Hex[byte & 0xF];
        }
    }
    return name;
}

} // namespace kavero
