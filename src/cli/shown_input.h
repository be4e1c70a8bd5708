#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavero::cli {

/// `input` as a message quotes it: at most `limit` characters and then "…", with control characters and
/// bytes that are no UTF-8 as "?", so that a garbage file named on the command line can neither flood
/// the terminal nor send it escape sequences.
inline std::string ShownInput(std::string_view input, std::size_t limit = 60)
{
    std::string shown;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < input.size(); ++characters) {
        if (characters == limit) {
            shown += "…";
            break;
        }
        const auto lead = static_cast<unsigned char>(input[i]);
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xE0) == 0xC0 ? 2
                                   : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4
                                                           : 0;
        bool printable = length > 0 && i + length <= input.size();
        for (std::size_t k = 1; printable && k < length; ++k) {
            printable = (static_cast<unsigned char>(input[i + k]) & 0xC0) == 0x80;
        }
        // C0 controls and DEL; C1 controls (U+0080 to U+009F) include the terminal's CSI.
        if (printable && length == 1) {
            printable = lead >= 0x20 && lead != 0x7F;
        } else if (printable && length == 2) {
            printable = lead >= 0xC2 && !(lead == 0xC2 && static_cast<unsigned char>(input[i + 1]) < 0xA0);
        }
        if (printable) {
            shown.append(input.substr(i, length));
            i += length;
        } else {
            shown += '?';
            ++i;
        }
    }
    return shown;
}

} // namespace kavero::cli
