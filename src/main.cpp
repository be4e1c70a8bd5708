// The `kavero` executable: the app, and the subcommands that reach its parts from a terminal.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/window_run.h"
#include "engine/core/event_log.h"
#include "engine/core/paths.h"
#include "engine/core/resources.h"
#include "engine/net/web_request.h"
#include "engine/platform/package_text.h"
#include "kavero/app/hosts.h"
#include "kavero/app/loc.h"
#include "kavero/ui/theme.h"

namespace {

// The parser is bound to these fields and writes into them during app.parse, so the object must
// outlive the parser's use of it. An empty string stands for an option that was not given: the
// checks let it pass, and for the folders, theme and events Apply then leaves the setting alone.
struct GlobalOptions {
    std::string dataDir;
    std::string cacheDir;
    std::string resources;
    std::string lang;
    std::string theme;
    kavero::cli::WindowRun window;
    std::string api;
    std::string searchApi;
    bool offline = false;
    std::string events;
};

// A web service's address as the options take it: http:// (a local server) or https://, a host, and no
// space or control character.
bool IsWebAddress(std::string_view url)
{
    const auto rest = url.starts_with("https://") ? url.substr(8) : url.starts_with("http://") ? url.substr(7) : "";
    if (rest.empty() || rest.front() == '/') {
        return false;
    }
    // Taking each byte as unsigned matters where char is signed: a byte such as 0xD0 would
    // otherwise be negative, fall below 0x20 and count as a control character.
    return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

/// The values the parser's own checks let through but that cannot be used: an address that is none, a
/// resource folder that is missing. (Odd grams for the table demo are taken: they give no pile.)
std::optional<std::string> CheckValues(const GlobalOptions& options)
{
    // Pairs each option's name with a pointer to its value, so that the message can say which of
    // the two addresses is wrong. An empty one was not given and is skipped.
    const std::pair<const char*, const std::string*> addresses[] = {{"--api", &options.api},
                                                                      {"--search-api", &options.searchApi}};
    for (const auto& [name, url] : addresses) {
        if (!url->empty() && !IsWebAddress(*url)) {
            return std::string(name) + ": expected an address such as https://world.openfoodfacts.org, not \"" +
                   *url + "\"";
        }
    }
    // With an error code to fill, is_directory returns false for a path it cannot examine and does
    // not throw, so such a path gets the same one-line message as a missing folder.
    std::error_code ec;
    if (!options.resources.empty() && !std::filesystem::is_directory(options.resources, ec)) {
        return "--resources: no such folder: " + options.resources;
    }
    return std::nullopt;
}

/// Applies the global options; false (after a one-line message) when one of them cannot be used.
bool Apply(const GlobalOptions& options)
{
    if (!options.dataDir.empty()) {
        engine::Paths::SetDataDir(options.dataDir);
    }
    if (!options.cacheDir.empty()) {
        engine::Paths::SetCacheDir(options.cacheDir);
    }
    if (!options.resources.empty()) {
        engine::Resources::SetRoot(options.resources);
    }
    // Both addresses are passed on even when empty, unlike the folders above, so the setters must
    // accept an empty string.
    kavero::Hosts::SetApi(options.api);
    kavero::Hosts::SetSearchApi(options.searchApi);
    // The flag can only switch the network off. Without it nothing is called, so a state that came
    // from elsewhere, such as KAVERO_OFFLINE, is not overwritten with false.
    if (options.offline) {
        engine::Net::SetOffline(true);
    }
    if (!options.theme.empty()) {
        // The parser lets only "light" and "dark" through, so whatever is not "dark" here is
        // "light". A third palette would need a case of its own, or it would silently run as
        // light.
        kavero::Theme::OverrideForRun(options.theme == "dark" ? kavero::Theme::Mode::Dark : kavero::Theme::Mode::Light);
    }
    if (!options.events.empty()) {
        std::string error;
        // The record is opened here, before main runs any command, so that a file that cannot be
        // written stops the run with exit code 2 before any work is done.
        if (!engine::EventLog::Open(options.events, &error)) {
            std::cerr << "kavero: --events: cannot write " << options.events << ": " << error << "\n";
            return false;
        }
    }
    return true;
}

// Reached when no subcommand was parsed. The window's options decide whether there is anything to
// run on; if not, the user gets a hint and exit code 1.
int RunApp(const GlobalOptions& options)
{
    if (kavero::cli::WantsWindow(options.window)) {
        return kavero::cli::RunWindow(options.window);
    }
    std::cerr << "kavero: no display to open the app's window on; start it in a desktop session, or run it without "
                 "one (--headless --frames N --screenshot FILE); see `kavero --help`\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Kavero: point the camera at a food package and see what is in it."};
    // A wrong argument is one line; the parser's own hint to run --help would make it two.
    app.failure_message([](const CLI::App*, const CLI::Error& e) { return std::string(e.what()) + "\n"; });
    app.set_version_flag("--version", std::string("kavero ") + KAVERO_VERSION);
    // No subcommand at all is allowed, since that is how the app itself is started; at most one
    // may be given.
    app.require_subcommand(0, 1);
    // The options every subcommand honours may also follow it: `kavero product --offline CODE`.
    app.fallthrough();
    app.footer("Exit codes: 0 done; 1 a check that failed (an invalid code, no code in the images, an expect of a "
               "--script) or an output file (a screenshot, a dump, a store) that could not be written; 2 a wrong "
               "option, argument or input file, or an --events record that could not be written; 3 a product or "
               "search not found; 4 no network, or the database busy.\nThe program's options (--data-dir, --lang, "
               "--offline and the others of `kavero --help`) may stand before or after a subcommand.");

    GlobalOptions options;
    app.add_option("--data-dir", options.dataDir, "Folder for preferences, history, diary and custom products")
        ->envname("KAVERO_DATA_DIR");
    app.add_option("--cache-dir", options.cacheDir, "Folder for scratch files such as the shared score card")
        ->envname("KAVERO_CACHE_DIR");
    app.add_option("--resources", options.resources, "Folder of the built-in resources")
        ->envname("KAVERO_RESOURCES");
    app.add_option("--lang", options.lang, "Run in this language without storing it")
        ->check(CLI::IsMember({"lv", "en", "ru"}));
    app.add_flag("--headless", options.window.headless, "Run without a window (offscreen OpenGL)");
    app.add_option("--frames", options.window.frames, "Stop after this many frames (1 or more)")
        ->check(CLI::Validator(
            [](const std::string& value) {
                int frames = 0;
                const auto* end = value.data() + value.size();
                // The check works on the text as typed. The number must use up the whole of it:
                // "2.5" stops at the point, so last is not end, and "many" yields no number. "-3"
                // and "0" do parse but fail the lower bound, and a number too large for an int
                // comes back as an error. An empty string returned means the value is accepted.
                const auto [last, error] = std::from_chars(value.data(), end, frames);
                return error == std::errc() && last == end && frames >= 1
                           ? std::string()
                           : "expected a whole number of frames, 1 or more, not \"" + value + "\"";
            },
            "N"));
    app.add_option("--screenshot", options.window.screenshot,
                   "Write the last frame to this PNG file (missing folders on its path are made)");
    app.add_option("--dump-scene", options.window.dumpScene,
                   "Write the scene tree at the last frame to this JSON file (per node: name, active, layer, world "
                   "position in metres, rotation as a quaternion and as euler degrees, scale, mesh, resting for "
                   "physics bodies)");
    app.add_option("--dump-ui", options.window.dumpUi,
                   "Write the interface's element tree at the last frame to this JSON file (name, path, rect in "
                   "canvas units from the lower-left of the screen, active, alpha, tappable, text, font, size, "
                   "colours as #RRGGBBAA)");
    app.add_option("--script", options.window.script,
                   "Drive the app with the commands in this file, one a line (wait, frames, tap, drag, back, "
                   "type, key, camera, lang, theme, screenshot, dump, expect); exit 1 when an expect fails, "
                   "2 on a bad line");
    app.add_option("--events", options.events,
                   "Write every app event to this file, one JSON object per line: "
                   "{\"t\": frame-clock seconds, \"frame\": n, \"event\": name, ...}");
    app.add_option("--out", options.window.out, "Screens demo: the folder to write every screen and dialog into");
    app.add_flag("--no-splash", options.window.noSplash,
                 "Start the app without its 2.55 s launch splash (a tap after 1.1 s skips it)");
    app.add_option("--size", options.window.size, "Window size in pixels, WIDTHxHEIGHT")
        ->capture_default_str();
    app.add_option("--demo", options.window.demo, "Show a demo scene: render, canvas, table, badges, camera, screens (with --out DIR)");
    app.add_option("--nutrient", options.window.nutrient, "Table demo: the pile's nutrient (sugar, salt, fat)")
        ->capture_default_str();
    app.add_option("--grams", options.window.grams, "Table demo: grams of the nutrient in the pile")
        ->capture_default_str();
    // The option itself is kept, because after parsing only its count tells whether it was given.
    auto* compare = app.add_option("--compare-grams", options.window.compareGrams,
                                   "Table demo: grams in a second pile beside the first");
    app.add_option("--camera", options.window.camera.camera,
                   "The camera: sim[:SCENARIO] (the simulated phone), DEVICE (/dev/video0) or FILE (video, "
                   "image, image sequence frames/%03d.png); `--camera help` lists the scenarios")
        ->envname("KAVERO_CAMERA");
    app.add_option("--camera-fov", options.window.camera.fieldOfView,
                   "A real camera's field of view across its frames' long side, in degrees (20 to 150)")
        ->capture_default_str();
    app.add_option("--theme", options.theme, "Run in this palette without storing it")->check(CLI::IsMember({"light", "dark"}));
    app.add_option("--api", options.api, "Product database API host")->envname("KAVERO_API");
    app.add_option("--search-api", options.searchApi, "Product search service host")->envname("KAVERO_SEARCH_API");
    app.add_flag("--offline", options.offline, "Act as if the device had no network (also KAVERO_OFFLINE=1)");

    // Each call below registers its subcommands with the parser and gets this list for what is to
    // run. All of them must come before app.parse, which would otherwise take the names for
    // unknown arguments.
    std::vector<kavero::cli::Command> commands;
    kavero::cli::AddCodeCommands(app, commands);
    kavero::cli::AddTextCommands(app, commands);
    kavero::cli::AddRecognitionCommands(app, commands);
    kavero::cli::AddScoreCommands(app, commands);
    kavero::cli::AddProfileCommands(app, commands);
    kavero::cli::AddProductCommands(app, commands);
    kavero::cli::AddVoiceCommands(app, commands);
    kavero::cli::AddShareCommands(app, commands);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end with 0; every wrong argument with the one usage code, 2.
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        // One line that names the command it is about and where its usage is.
        const std::string what = e.what();
        // Messages about an option start with its name, so "--lang: xx not in {lv,en,ru}" gives
        // "--lang". One such as "CODE is required" gives an empty string, and the error then
        // counts as the subcommand's.
        const std::string option = what.starts_with("--") ? what.substr(0, what.find(':')) : std::string();
        std::string command = "kavero";
        // Goes through the subcommands that were parsed. For `kavero code` without its argument
        // the name becomes "kavero code"; for `kavero text --lang xx hi` it stays "kavero",
        // because text has no --lang of its own. The no-throw lookup matters, as an exception here
        // would leave the handler without a message.
        for (const CLI::App* sub : app.get_subcommands()) {
            // A wrong global option is the program's, wherever it stood.
            if (!option.empty() && sub->get_option_no_throw(option) == nullptr) {
                break;
            }
            command += " " + sub->get_name();
        }
        std::cerr << command << ": " << what << " (" << command << " --help)\n";
        return 2;
    }
    // Asks whether the option was given, not what it holds, so `--compare-grams 0` also counts as
    // a comparison.
    options.window.compare = compare->count() > 0;
    // Answered before the value checks and before Apply, so the list is printed even when another
    // option has an unusable value, and no setting is changed for it.
    if (options.window.camera.camera == "help") {
        std::cout << kavero::cli::CameraHelp();
        return 0;
    }
    // All three checks run while the list is built; the loop then reports only the first problem,
    // in the order camera, window, addresses and folder. That keeps the message to one line even
    // when several values are wrong.
    for (const auto& problem :
         {kavero::cli::CheckCamera(options.window.camera), kavero::cli::CheckWindow(options.window), CheckValues(options)}) {
        if (problem) {
            std::cerr << "kavero: " << *problem << "\n";
            return 2;
        }
    }
    // Comes after every check, so a refused value leaves the folders, hosts and theme untouched.
    if (!Apply(options)) {
        return 2;
    }

    // Runs the first registered command whose parser was used and passes its exit code on. With no
    // subcommand on the line the loop finds none, and the app starts.
    const auto run = [&] {
        for (const auto& command : commands) {
            if (command.parser->parsed()) {
                return command.run();
            }
        }
        return RunApp(options);
    };
    int exitCode = 0;
    if (options.lang.empty()) {
        exitCode = run();
    } else {
        // The language holds for the length of this call, so the whole run has to happen inside
        // it. The exit code leaves through the captured variable; the returned string is empty and
        // not used.
        kavero::Loc::In(options.lang, [&] {
            exitCode = run();
            return std::string();
        });
    }
    // Whatever path read text, the recogniser's worker ends here, before Tesseract's own statics go.
    engine::Platform::PackageText::Shutdown();
    // The record asked for is incomplete (its failure was logged when it happened): the run did not do
    // what it was asked to, like a record that cannot be opened.
    if (exitCode == 0 && engine::EventLog::Failed()) {
        // Replaces only a 0: a run that already failed keeps its own code, so a product not found
        // still ends with 3 even when the record failed too.
        exitCode = 2;
    }
    return exitCode;
}
