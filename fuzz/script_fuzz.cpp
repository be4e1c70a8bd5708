// `--script` files are written by people: any text parses into commands or fails with a line number,
// never with a crash.
#include "cli/script_run.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<kavero::cli::ScriptCommand> commands;
    std::string error;
    const bool ok = kavero::cli::ParseScript(text, commands, error);
    if (!ok && error.rfind("script line ", 0) != 0) {
        __builtin_trap();
    }
    return 0;
}
