#include "kavero/products/file_names.h"

#include <cstdint>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kavero {
namespace {

// A file name holds at most 255 bytes; with room left for the extension and the temporary suffix of
// an atomic write, a longer name is cut and ends in a hash of the whole code, so that two long codes
// still get two names.
constexpr std::size_t MaxNameBytes = 200;
constexpr std::size_t HashDigits = 16;

std::string Bounded(std::string name, std::string_view code)
{
    if (name.size() <= MaxNameBytes) {
        return name;
    }
    std::uint64_t hash = 0xcbf29ce484222325u; // FNV-1a: the same name in every run
    for (const char c : code) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    }
    std::size_t cut = MaxNameBytes - HashDigits - 1;
    // Never inside a letter of several bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    name.resize(cut);
    name += '_';
    static constexpr char Hex[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) {
        name += Hex[(hash >> shift) & 0xF];
    }
    return name;
}

} // namespace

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
    return Bounded(std::move(name), code);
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
    return Bounded(std::move(name), code);
}

} // namespace kavero
