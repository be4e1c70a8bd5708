#pragma once

#include <optional>
#include <string>

#include "kavero/products/open_food_facts.h"
#include "kavero/products/product_data.h"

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
void AddVoiceCommands(CLI::App& app, std::vector<Command>& commands);
void AddShareCommands(CLI::App& app, std::vector<Command>& commands);

/// What a lookup answered: its status and, when one came, the product.
struct LookupAnswer {
    OpenFoodFacts::LookupStatus status;
    Product product;
};

/// Runs a lookup on the frame loop until it answers; absent, after "kavero COMMAND: no answer in time"
/// on stderr, when it did not within the lookup's own time limits.
std::optional<LookupAnswer> AwaitLookup(const std::string& code, bool refresh, const std::string& command);

/// Exit code of a command given something it cannot use.
constexpr int UsageErrorExit = 2;

/// True for a code worth looking up: a barcode with a valid check digit, or a hand-entered product's
/// code. Otherwise "kavero COMMAND: CODE: not a barcode ..." on stderr: such a code would go to the
/// database (and name a cache file) for nothing.
bool LookableCode(const std::string& code, const std::string& command);

/// Looks a barcode up for a command (demo, hand-entered, cache, offline set, network) and names the
/// product in the current language; absent, after the app's status line on stderr, when it was not
/// found, with `failure` the exit code: 3 not found, 4 no network or the database busy.
std::optional<Product> LookUpForCommand(const std::string& code, const std::string& command, int& failure);

} // namespace kavero::cli
