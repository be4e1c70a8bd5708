#include <charconv>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "kavero/app/loc.h"

namespace kavero::cli {
namespace {

// A tester types numbers as text: one that reads back as a plain number is passed as a number, so
// that number formats in the text apply; codes with leading zeros stay text.
engine::Text::FormatArg AsArgument(const std::string& text)
{
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const bool leadingZero = text.size() > 1 && text[0] == '0' && text[1] != '.';
    if (!text.empty() && !leadingZero) {
        std::int64_t whole = 0;
        if (auto [ptr, ec] = std::from_chars(begin, end, whole); ec == std::errc() && ptr == end) {
            return whole;
        }
        double real = 0;
        if (auto [ptr, ec] = std::from_chars(begin, end, real); ec == std::errc() && ptr == end) {
            return real;
        }
    }
    return text;
}

} // namespace

void AddTextCommands(CLI::App& app, std::vector<Command>& commands)
{
    auto* parser = app.add_subcommand("text", "Print a text of the string table in the current language");
    static std::string key;
    static std::vector<std::string> args;
    parser->add_option("KEY", key, "The text's key, for example status.loading")->required();
    parser->add_option("ARG", args, "Values for the text's placeholders {0}, {1}, ...");

    commands.push_back({parser, [] {
                            std::vector<engine::Text::FormatArg> values;
                            for (const std::string& arg : args) {
                                values.push_back(AsArgument(arg));
                            }
                            std::cout << Loc::TWith(key, values) << '\n';
                            return 0;
                        }});
}

} // namespace kavero::cli
