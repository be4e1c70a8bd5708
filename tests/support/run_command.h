#pragma once

#include <string>
#include <vector>

#include "engine/core/json.h"

namespace kavero::testing {

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    /// Wall-clock seconds from the start to the end of the process.
    double seconds = 0;
    /// The process's peak resident memory, in KiB.
    long peakKb = 0;
};

/// Runs the built `kavero` with the arguments (no shell) and the extra environment ("NAME=value"),
/// with standard input from `input`.
CommandResult RunKavero(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                        const std::string& input = {});

/// Each line of a command's output read as one JSON object (JSON-lines output); a line that is not JSON
/// fails the test.
std::vector<engine::OrderedJson> JsonLines(const std::string& out);

/// The node of that name anywhere in the `nodes` of a scene dump (`--dump-scene`), depth first.
const engine::OrderedJson* FindSceneNode(const engine::OrderedJson& nodes, const std::string& name);

} // namespace kavero::testing
