#pragma once

#include <string>
#include <vector>

namespace kavero::testing {

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// Runs the built `kavero` with the arguments (no shell) and the extra environment ("NAME=value"),
/// with standard input from `input`.
CommandResult RunKavero(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                        const std::string& input = {});

} // namespace kavero::testing
