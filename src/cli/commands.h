#pragma once

#include <functional>
#include <vector>

#include <CLI/CLI.hpp>

namespace kavero::cli {

/// A subcommand of `kavero`: its parser and what runs when it was given. `run` returns the exit code.
struct Command {
    CLI::App* parser = nullptr;
    std::function<int()> run;
};

// One function per command file; each adds its subcommands to the app.
void AddCodeCommands(CLI::App& app, std::vector<Command>& commands);
void AddTextCommands(CLI::App& app, std::vector<Command>& commands);
void AddRecognitionCommands(CLI::App& app, std::vector<Command>& commands);
void AddScoreCommands(CLI::App& app, std::vector<Command>& commands);
void AddProfileCommands(CLI::App& app, std::vector<Command>& commands);
void AddProductCommands(CLI::App& app, std::vector<Command>& commands);

} // namespace kavero::cli
