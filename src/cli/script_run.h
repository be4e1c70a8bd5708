#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace engine {
class Application;
}

namespace kavero::cli {

/// One line of a script: its number in the file, the command and its arguments.
struct ScriptCommand {
    int line = 0;
    std::string verb;
    std::vector<std::string> args;
    bool quoted = false; // the single argument was written in quotes
};

/// Reads a script (`--script FILE`): one command a line, `#` comments, blank lines ignored. On an
/// unknown command or a bad argument, returns false with "script line N: ..." in `error`.
bool ParseScript(const std::string& text, std::vector<ScriptCommand>& commands, std::string& error);

/// Drives the app frame by frame through the commands; input goes into the window's event queue, as
/// the mouse and keyboard's do. Returns 0 when every expectation held, 1 when one failed (each
/// failure printed to `err` as "script line N: expected ..., got ..."), 2 when a command could not
/// run (a file that cannot be written).
int RunScript(engine::Application& app, const std::vector<ScriptCommand>& commands, std::ostream& err);

} // namespace kavero::cli
