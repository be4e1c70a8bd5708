// Fields that cross the network: a busy answer's "Retry-After" header (seconds or an HTTP date, from
// the server) and the outside text that goes into an address (a scanned or typed code, the words of
// a search). A wait is a finite number of seconds, never negative; an escaped text holds nothing but
// unreserved characters and %XX, and means the same text.
#include "engine/net/web_request.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(bool holds)
{
    if (!holds) {
        __builtin_trap();
    }
}

bool UpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // Now is any moment from 1970 to 2100.
    const auto now = in.ConsumeIntegralInRange<std::int64_t>(0, 4102444800);
    const std::string header = in.ConsumeRandomLengthString(200);
    if (const auto wait = engine::Net::ParseRetryAfter(header, now)) {
        Check(std::isfinite(*wait) && *wait >= 0);
    }

    const std::string text = in.ConsumeRemainingBytesAsString();
    const std::string escaped = engine::Net::EscapeUrl(text);
    std::string back;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '%') {
            Check(i + 2 < escaped.size() && UpperHex(escaped[i + 1]) && UpperHex(escaped[i + 2]));
            back += static_cast<char>(HexValue(escaped[i + 1]) << 4 | HexValue(escaped[i + 2]));
            i += 2;
        } else {
            Check((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_' || c == '~');
            back += c;
        }
    }
    Check(back == text);
    return 0;
}
