// Additive tags arrive from product documents and label text: any bytes must give a code, and the code
// must agree with what the catalogue answers for it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kavero/assessment/additives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view tag(reinterpret_cast<const char*>(data), size);
    const std::string code = kavero::Additives::Normalize(tag);
    const kavero::AdditiveInfo info = kavero::Additives::Get(tag);
    if (info.Code != code) {
        __builtin_trap();
    }
    const bool rated = kavero::Additives::Map().contains(code);
    if (rated != (info.Risk != kavero::Risk::Unknown)) {
        __builtin_trap();
    }
    // A code of the table is its own canonical form.
    if (rated && kavero::Additives::Normalize(code) != code) {
        __builtin_trap();
    }
    (void)kavero::Additives::Pretty(tag);
    return 0;
}
