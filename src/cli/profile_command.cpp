/*
 * Shows the stored dietary profile or changes one part of it from the command line. Run picks the
 * handler by the first word; the handler checks its words, calls a Profile setter, prints the
 * resulting profile and turns the setter's result into an exit code. The settings themselves live
 * in Profile, and this code keeps only the parsed words. Wrong input ends in Fail before any
 * setter is called, so a rejected command changes nothing.
 */
#include "cli/commands.h"
#include "cli/shown_input.h"
#include "kavero/assessment/profile.h"
#include "kavero/ui/dialogs/form_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace kavero::cli {
namespace {

// Differs from the 1 that Saved returns, so a script can tell wrong words from a change that could
// not be stored.
constexpr int UsageError = 2;

// The separator goes in front of an item once there is text before it, so none trails: "a" and "b"
// with ", " give "a, b". An empty list gives an empty string.
template <typename List, typename Name>
std::string Joined(const List& list, Name name, std::string_view separator)
{
    std::string joined;
    for (const auto& item : list) {
        joined += (joined.empty() ? "" : std::string(separator)) + std::string(name(item));
    }
    return joined;
}

std::string DietNames()
{
    return Joined(Profile::Diets, Profile::DietName, ", ");
}

std::string AllergenNames()
{
    return Joined(
        Profile::Allergens, [](std::string_view tag) { return tag; }, ", ");
}

int Fail(const std::string& message)
{
    std::cerr << "kavero profile: " << message << '\n';
    return UsageError;
}

// The match is exact, so "On" is refused. Callers test whether the optional holds a value, not the
// value itself: "off" holds false and still passes their check.
std::optional<bool> OnOff(const std::string& word)
{
    if (word == "on") {
        return true;
    }
    if (word == "off") {
        return false;
    }
    return std::nullopt;
}

std::optional<float> Grams(const std::string& text)
{
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "5.5" passes, while "5.5g" and "5,5" stop early and are
    // refused. from_chars also accepts "inf" and "nan", hence the isfinite test. Zero and negative
    // numbers pass here and are left to the range check in Norm.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Walks the full tables of allergens and diets and keeps those switched on, so the printed order
// is that of the tables, not the order in which they were set.
void Show()
{
    std::vector<std::string_view> avoided;
    for (std::string_view tag : Profile::Allergens) {
        if (Profile::Avoids(tag)) {
            avoided.push_back(tag);
        }
    }
    std::vector<Profile::Diet> followed;
    for (Profile::Diet d : Profile::Diets) {
        if (Profile::Follows(d)) {
            followed.push_back(d);
        }
    }
    std::cout << "avoid: "
              << (avoided.empty() ? "none"
                                  : Joined(
                                        avoided, [](std::string_view t) { return t; }, ", "))
              << '\n';
    std::cout << "diets: " << (followed.empty() ? "none" : Joined(followed, Profile::DietName, ", ")) << '\n';
    std::cout << "norm:  " << Profile::NormName(Profile::DailyNorm()) << " (per day: sugar "
              << Profile::Daily(Nutrient::Sugar) << " g, salt " << Profile::Daily(Nutrient::Salt)
              << " g, fat " << Profile::Daily(Nutrient::Fat) << " g)\n";
}

// The change holds for this run only when it could not be stored: a failure, not a success.
int Saved(bool saved)
{
    if (!saved) {
        std::cerr << "kavero profile: the change was not saved\n";
        return 1;
    }
    return 0;
}

int Avoid(const std::vector<std::string>& args)
{
    // The first word is the part name itself, so three words mean "avoid", the tag and on or off.
    if (args.size() != 3) {
        return Fail("usage: kavero profile avoid TAG on|off");
    }
    const auto it = std::find(Profile::Allergens.begin(), Profile::Allergens.end(), args[1]);
    if (it == Profile::Allergens.end()) {
        return Fail("unknown allergen \"" + ShownInput(args[1]) + "\"; valid ones: " + AllergenNames());
    }
    const std::optional<bool> on = OnOff(args[2]);
    if (!on) {
        return Fail("say on or off, not \"" + ShownInput(args[2]) + "\"");
    }
    // Passes on the table's own entry that was found, not the typed word.
    const bool saved = Profile::SetAvoid(*it, *on);
    // The profile is printed even when storing failed, so the output shows the state of this run;
    // Saved then adds the error and the exit code.
    Show();
    return Saved(saved);
}

int Diet(const std::vector<std::string>& args)
{
    if (args.size() != 3) {
        return Fail("usage: kavero profile diet " + Joined(Profile::Diets, Profile::DietName, "|") +
                    " on|off");
    }
    // Diets are enum values, so the typed word is compared with each one's name; the match is
    // case-sensitive.
    const auto it = std::find_if(Profile::Diets.begin(), Profile::Diets.end(),
                                 [&](Profile::Diet d) { return Profile::DietName(d) == args[1]; });
    if (it == Profile::Diets.end()) {
        return Fail("unknown diet \"" + ShownInput(args[1]) + "\"; valid ones: " + DietNames());
    }
    const std::optional<bool> on = OnOff(args[2]);
    if (!on) {
        return Fail("say on or off, not \"" + ShownInput(args[2]) + "\"");
    }
    const bool saved = Profile::SetDiet(*it, *on);
    Show();
    return Saved(saved);
}

int Norm(const std::vector<std::string>& args)
{
    bool saved = false;
    if (args.size() == 2 && args[1] == "EuAdult") {
        saved = Profile::SetDailyNorm(Profile::Norm::EuAdult);
    } else if (args.size() == 2 && args[1] == "Who") {
        // Custom is matched before its words are counted, so a wrong number of amounts gets its
        // own usage message instead of "unknown norm".
        saved = Profile::SetDailyNorm(Profile::Norm::Who);
    } else if (args.size() >= 2 && args[1] == "Custom") {
        if (args.size() != 5) {
            return Fail("usage: kavero profile norm Custom SUGAR SALT FAT (grams per day)");
        }
        const auto sugar = Grams(args[2]);
        const auto salt = Grams(args[3]);
        const auto fat = Grams(args[4]);
        if (!sugar || !salt || !fat) {
            return Fail("SUGAR, SALT and FAT are grams per day, written like 50 or 5.5");
        }
        // The same limits as the norm dialog: a stored 0 or less would silently read as the EU amount.
        if (!FormValues::NormsValid(*sugar, *salt, *fat)) {
            // The three words have already parsed completely as numbers, so they are echoed
            // without ShownInput.
            return Fail("custom norms are grams per day with 0 < SUGAR <= 500, 0 < SALT <= 50 and "
                        "0 < FAT <= 500, not " + args[2] + " " + args[3] + " " + args[4]);
        }
        saved = Profile::SetCustom(*sugar, *salt, *fat);
    } else {
        return Fail("unknown norm" + (args.size() > 1 ? " \"" + ShownInput(args[1]) + "\"" : std::string()) +
                    "; valid ones: EuAdult, Who, Custom SUGAR SALT FAT");
    }
    Show();
    return Saved(saved);
}

int Run(const std::vector<std::string>& args)
{
    if (args.empty()) {
        Show();
        return 0;
    }
    if (args[0] == "avoid") {
        return Avoid(args);
    }
    if (args[0] == "diet") {
        return Diet(args);
    }
    if (args[0] == "norm") {
        return Norm(args);
    }
    return Fail("unknown part \"" + ShownInput(args[0]) + "\"; valid ones: avoid, diet, norm");
}

} // namespace

void AddProfileCommands(CLI::App& app, std::vector<Command>& commands)
{
    auto* parser = app.add_subcommand("profile", "Show or change the stored dietary profile");
    // Static because the parser keeps a reference to it and fills it after this function has
    // returned; the callback below reads the same variable.
    static std::vector<std::string> args;
    parser->add_option("ARGS", args,
                       "Nothing (show it), avoid TAG on|off, diet NAME on|off, norm EuAdult|Who, "
                       "or norm Custom SUGAR SALT FAT");
    // Before the exit codes every command's help ends with.
    parser->footer("Allergens: " + AllergenNames() + "\nDiets: " + DietNames() + "\n\n" + parser->get_footer());
    commands.push_back({parser, [] {
                            return Run(args);
                        }});
}

} // namespace kavero::cli
