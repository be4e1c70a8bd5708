#include "cli/script_run.h"

#include "cli/camera_run.h"
#include "cli/shown_input.h"
#include "engine/core/clock.h"
#include "engine/core/event_log.h"
#include "engine/render/application.h"
#include "engine/scene/input/input.h"
#include "engine/scene/input/screen.h"
#include "kavero/app/loc.h"
#include "engine/canvas/event_system.h"
#include "engine/canvas/input_field.h"
#include "kavero/ui/app_ui.h"
#include "kavero/ui/startup_splash.h"
#include "kavero/ui/ui_tree_dump.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>

namespace kavero::cli {

namespace {

constexpr double FrameSeconds = 1.0 / 60.0;

std::optional<double> Number(const std::string& text)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string Trim(const std::string& s)
{
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return {};
    }
    return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

// Splits a line into words; a word in double quotes may hold spaces (and \" for a quote).
bool Words(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted)
{
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    word += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    word += line[i++];
                }
            }
            if (!closed) {
                return false;
            }
            quoted.push_back(true);
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                word += line[i++];
            }
            quoted.push_back(false);
        }
        words.push_back(std::move(word));
    }
    return true;
}

// The text after the command word(s): quoted as one word, or the rest of the line as written.
std::string RestOfLine(const std::string& line, int skipWords)
{
    std::size_t i = 0;
    for (int w = 0; w < skipWords; ++w) {
        i = line.find_first_not_of(" \t", i);
        i = line.find_first_of(" \t", i);
        if (i == std::string::npos) {
            return {};
        }
    }
    return Trim(line.substr(i));
}

// The longest a script may run the frame clock in one command: an hour. More is a typo (a headless hour
// already takes minutes of real time), and a run that never ends is a hang.
constexpr double MaxScriptSeconds = 3600;

// A wait a script may ask for: a number of seconds, 0 to an hour.
bool ScriptSeconds(const std::string& text)
{
    const auto seconds = Number(text);
    return seconds && *seconds >= 0 && *seconds <= MaxScriptSeconds;
}

bool IsScreenName(const std::string& name)
{
    for (int i = 0; i < AppUI::ScreenCount; ++i) {
        if (AppUI::ScreenName(static_cast<AppUI::Screen>(i)) == name) {
            return true;
        }
    }
    return false;
}

} // namespace

bool ParseScript(const std::string& text, std::vector<ScriptCommand>& commands, std::string& error)
{
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = "script line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++number;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> words;
        std::vector<bool> quoted;
        if (!Words(line, words, quoted)) {
            return fail("a quote is not closed");
        }
        ScriptCommand c;
        c.line = number;
        c.verb = words[0];
        const std::vector<std::string> args(words.begin() + 1, words.end());
        const auto numbers = [&](std::size_t count) {
            if (args.size() != count) {
                return false;
            }
            for (const auto& a : args) {
                if (!Number(a)) {
                    return false;
                }
            }
            return true;
        };
        const std::string& v = c.verb;
        if (v == "wait") {
            if (!numbers(1) || *Number(args[0]) < 0 || *Number(args[0]) > MaxScriptSeconds) {
                return fail("wait takes a number of seconds, 0 to 3600");
            }
        } else if (v == "frames") {
            if (!numbers(1) || *Number(args[0]) < 0 || std::floor(*Number(args[0])) != *Number(args[0]) ||
                *Number(args[0]) > MaxScriptSeconds * 60) {
                return fail("frames takes a whole number, 0 to 216000 (an hour)");
            }
        } else if (v == "tap") {
            if (!(args.size() == 1 || numbers(2))) {
                return fail("tap takes a name, a \"text\" or X Y in canvas units");
            }
            c.quoted = args.size() == 1 && quoted[1];
        } else if (v == "drag") {
            if (!numbers(5) || *Number(args[4]) < 0) {
                return fail("drag takes X1 Y1 X2 Y2 SECONDS");
            }
        } else if (v == "back") {
            if (!args.empty()) {
                return fail("back takes nothing");
            }
        } else if (v == "type") {
            const std::string rest = args.size() == 1 && quoted[1] ? args[0] : RestOfLine(line, 1);
            if (rest.empty()) {
                return fail("type takes the text to type");
            }
            c.args = {rest};
        } else if (v == "key") {
            if (args.size() != 1 || SDL_GetKeyFromName(args[0].c_str()) == SDLK_UNKNOWN) {
                return fail("key takes a key name such as Backspace, Return, Escape or Left");
            }
        } else if (v == "camera") {
            if (args.size() != 1) {
                return fail("camera takes a scenario name");
            }
            if (auto problem = CheckScenario(args[0])) {
                return fail("camera: " + *problem);
            }
        } else if (v == "lang") {
            if (args.size() != 1 || !Loc::IsSupported(args[0])) {
                return fail("lang takes lv, en or ru");
            }
        } else if (v == "theme") {
            if (args.size() != 1 || (args[0] != "light" && args[0] != "dark")) {
                return fail("theme takes light or dark");
            }
        } else if (v == "screenshot" || v == "dump") {
            if (args.size() != 1) {
                return fail(v + " takes a file name");
            }
        } else if (v == "expect") {
            if (args.empty()) {
                return fail("expect takes screen, text, event or dialog");
            }
            const std::string& what = args[0];
            // "within SECONDS" after a screen, a dialog or an event waits for it to come.
            const bool within = args.size() == 4 && args[2] == "within" && ScriptSeconds(args[3]);
            if (what == "screen") {
                if ((args.size() != 2 && !within) || !IsScreenName(args[1])) {
                    return fail("expect screen takes a screen name (Scan, Product, Table, History, Settings, "
                                "How, Additive, Profile, Onboarding) [within SECONDS]");
                }
            } else if (what == "text") {
                // "within SECONDS" after a quoted text or a single word waits for it to show.
                const bool within = args.size() == 4 && args[2] == "within";
                if (within && !ScriptSeconds(args[3])) {
                    return fail("expect text takes TEXT [within SECONDS], SECONDS 0 to 3600");
                }
                const std::string rest =
                    within || (args.size() == 2 && quoted[2]) ? args[1] : RestOfLine(line, 2);
                if (rest.empty()) {
                    return fail("expect text takes the text to look for");
                }
                c.args = {"text", rest};
                if (within) {
                    c.args.insert(c.args.end(), {"within", args[3]});
                }
            } else if (what == "event") {
                if (args.size() != 2 && !within) {
                    return fail("expect event takes NAME [within SECONDS], SECONDS 0 to 3600");
                }
            } else if (what == "dialog") {
                const auto& names = AppUI::DialogNames();
                if ((args.size() != 2 && !within) ||
                    (args[1] != "none" && std::find(names.begin(), names.end(), args[1]) == names.end())) {
                    std::string known;
                    for (const auto& n : names) {
                        known += ", " + std::string(n);
                    }
                    return fail("expect dialog takes none" + known + " [within SECONDS]");
                }
            } else {
                return fail("expect takes screen, text, event or dialog, not \"" + ShownInput(what) + "\"");
            }
        } else {
            return fail("unknown command \"" + ShownInput(v) + "\"");
        }
        if (c.args.empty()) {
            c.args = args;
        }
        commands.push_back(std::move(c));
    }
    return true;
}

namespace {

class Driver {
public:
    Driver(engine::Application& app, std::ostream& err) : _app(app), _err(err)
    {
        _events = engine::EventLog::Written().Subscribe([this](std::string_view name) { _seen.emplace_back(name); });
    }

    int Run(const std::vector<ScriptCommand>& commands)
    {
        // The app starts (and builds its interface) in the first frame, before the first command.
        Frame();
        for (const ScriptCommand& c : commands) {
            _line = c.line;
            if (!Do(c)) {
                return 2;
            }
            if (_closed) {
                break;
            }
        }
        return _failed ? 1 : 0;
    }

private:
    void Frame()
    {
        if (!_closed && !_app.Step(FrameSeconds)) {
            _closed = true;
        }
    }
    void Frames(long long n)
    {
        for (long long i = 0; i < n && !_closed; ++i) {
            Frame();
        }
    }
    void Seconds(double s) { Frames(static_cast<long long>(std::ceil(s / FrameSeconds - 1e-9))); }

    static engine::canvas::Vec2 FromUnits(double x, double y)
    {
        const float perUnit = float(engine::Screen::Width()) / 1080.0f;
        return {float(x) * perUnit, float(y) * perUnit};
    }
    void TapAt(engine::canvas::Vec2 pixel)
    {
        engine::Input::Inject(engine::InputEvent::MouseMove(pixel));
        engine::Input::Inject(engine::InputEvent::MouseButton(0, true, pixel));
        Frame();
        engine::Input::Inject(engine::InputEvent::MouseButton(0, false, pixel));
        Frame();
    }
    void Key(SDL_Keycode key)
    {
        engine::Input::Inject(engine::InputEvent::Key(key));
        Frame();
        Frame();
    }
    void Type(const std::string& text)
    {
        engine::Input::Inject(engine::InputEvent::Text(text));
        Frame();
    }
    void Fail(const std::string& expected, const std::string& got)
    {
        _failed = true;
        _err << "script line " << _line << ": expected " << expected << ", got " << got << "\n";
    }
    bool Error(const std::string& what)
    {
        _err << "script line " << _line << ": " << what << "\n";
        return false;
    }
    static std::string Quoted(const std::string& s) { return "\"" + ShownInput(s) + "\""; }

    static constexpr std::string_view SplashEarly =
        "the launch splash, which takes no tap in its first 1.1 s (wait until it has gone, or start with "
        "--no-splash)";

    // The splash lies over the point and ignores taps yet.
    static bool SplashTakesNoTap(engine::canvas::Vec2 pixel)
    {
        const StartupSplash* splash = StartupSplash::Showing();
        const auto hit = engine::canvas::EventSystem::Raycast(pixel);
        return splash && hit && hit->canvas == &splash->GetCanvas() &&
               splash->Time() <= StartupSplash::SkipAfter;
    }

    // What a tap at the pixel would reach instead of `target`, or nothing when it reaches the target.
    static std::optional<std::string> CoveredBy(engine::canvas::Element& target, engine::canvas::Vec2 pixel)
    {
        if (SplashTakesNoTap(pixel)) {
            return std::string(SplashEarly);
        }
        const auto hit = engine::canvas::EventSystem::Raycast(pixel);
        if (!hit) {
            return std::string("nothing at its centre");
        }
        for (const engine::canvas::Element* e = &hit->graphic->Owner(); e; e = e->Parent()) {
            if (e == &target) {
                return std::nullopt;
            }
        }
        const StartupSplash* splash = StartupSplash::Showing();
        if (splash && hit->canvas == &splash->GetCanvas()) {
            return std::string("the launch splash over it (wait until it has gone, or start with --no-splash)");
        }
        return "it covered by " + Quoted(UiTreeDump::PathOf(hit->graphic->Owner()));
    }

    bool Do(const ScriptCommand& c)
    {
        const auto& a = c.args;
        const std::string& v = c.verb;
        if (v == "wait") {
            Seconds(*Number(a[0]));
        } else if (v == "frames") {
            Frames(static_cast<long long>(*Number(a[0])));
        } else if (v == "tap") {
            if (a.size() == 2) {
                const auto pixel = FromUnits(*Number(a[0]), *Number(a[1]));
                if (SplashTakesNoTap(pixel)) {
                    Fail("the tap at " + a[0] + " " + a[1] + " to land", std::string(SplashEarly));
                    return true;
                }
                TapAt(pixel);
            } else {
                const std::string wanted =
                    (c.quoted ? "a tappable element showing " : "a tappable element named ") + Quoted(a[0]);
                engine::canvas::Element* target =
                    c.quoted ? UiTreeDump::FindTappableByText(a[0]) : UiTreeDump::FindTappable(a[0]);
                if (!target) {
                    Fail(wanted, "none");
                    return true;
                }
                // The interface may still be settling (the sheet grows as a package comes into view, and
                // the mode bar over it moves up): when the element has gone from under the pressed point
                // by the end of the press's frame, the release would tap nothing, so it is pressed again
                // where it is now.
                for (int attempt = 0; target; ++attempt) {
                    const auto pixel = UiTreeDump::CentrePixel(*target);
                    // A tap there would reach something else (a dialog, the splash, a bar over a scrolled
                    // row): said, rather than acted on by what lies on top.
                    if (auto cover = CoveredBy(*target, pixel)) {
                        Fail(wanted + " to take the tap", *cover);
                        return true;
                    }
                    engine::Input::Inject(engine::InputEvent::MouseMove(pixel));
                    engine::Input::Inject(engine::InputEvent::MouseButton(0, true, pixel));
                    Frame();
                    const bool stayed = _closed || !CoveredBy(*target, pixel);
                    engine::Input::Inject(engine::InputEvent::MouseButton(0, false, pixel));
                    Frame();
                    if (stayed || attempt == 3) {
                        break;
                    }
                    target = c.quoted ? UiTreeDump::FindTappableByText(a[0]) : UiTreeDump::FindTappable(a[0]);
                }
            }
        } else if (v == "drag") {
            const auto from = FromUnits(*Number(a[0]), *Number(a[1]));
            const auto to = FromUnits(*Number(a[2]), *Number(a[3]));
            const long long steps = std::max(1LL, static_cast<long long>(std::ceil(*Number(a[4]) / FrameSeconds)));
            engine::Input::Inject(engine::InputEvent::MouseMove(from));
            engine::Input::Inject(engine::InputEvent::MouseButton(0, true, from));
            Frame();
            for (long long i = 1; i <= steps; ++i) {
                const float t = float(i) / float(steps);
                const engine::canvas::Vec2 at{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
                engine::Input::Inject(engine::InputEvent::MouseMove(at));
                Frame();
            }
            engine::Input::Inject(engine::InputEvent::MouseButton(0, false, to));
            Frame();
        } else if (v == "back") {
            Key(SDLK_ESCAPE);
        } else if (v == "type") {
            // Typed text goes to the focused field alone: with none it would vanish unsaid.
            engine::canvas::Element* focused = engine::canvas::EventSystem::Main().Focused();
            const auto* field = focused ? focused->Get<engine::canvas::InputField>() : nullptr;
            if (!field || !field->IsFocused()) {
                Fail("a focused field to type " + Quoted(a[0]) + " into", "none (tap a field first)");
                return true;
            }
            Type(a[0]);
        } else if (v == "key") {
            Key(SDL_GetKeyFromName(a[0].c_str()));
        } else if (v == "camera") {
            if (auto problem = SwitchScenario(a[0])) {
                return Error("camera: " + *problem);
            }
            Frame();
        } else if (v == "lang") {
            Loc::Select(a[0]);
            Frame();
        } else if (v == "theme") {
            Theme::OverrideForRun(a[0] == "dark" ? Theme::Mode::Dark : Theme::Mode::Light);
            Frame();
        } else if (v == "screenshot") {
            if (!_app.Screenshot().SavePng(a[0])) {
                return Error("screenshot not written: " + a[0]);
            }
        } else if (v == "dump") {
            std::string why;
            if (!UiTreeDump::WriteDump(a[0], &why)) {
                return Error("dump not written: " + a[0] + ": " + why);
            }
        } else if (v == "expect") {
            Expect(a);
        }
        return true;
    }

    void Expect(const std::vector<std::string>& a)
    {
        AppUI* ui = AppUI::Active();
        if (a[0] == "screen") {
            std::string now;
            const bool shown = HoldsWithin(a, [&] {
                ui = AppUI::Active();
                now = ui ? std::string(AppUI::ScreenName(ui->Current())) : "no interface";
                return now == a[1];
            });
            if (!shown) {
                Fail("screen " + a[1] + WithinSaid(a), now);
            }
        } else if (a[0] == "dialog") {
            std::string now;
            const bool open = HoldsWithin(a, [&] {
                ui = AppUI::Active();
                now = ui && !ui->OpenDialogName().empty() ? ui->OpenDialogName() : "none";
                return now == a[1];
            });
            if (!open) {
                Fail("dialog " + a[1] + WithinSaid(a), now);
            }
        } else if (a[0] == "text") {
            std::size_t shown = 0;
            const bool found = HoldsWithin(a, [&] {
                const auto texts = UiTreeDump::VisibleTexts();
                shown = texts.size();
                return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
                    return UiTreeDump::PlainSpaces(t).find(UiTreeDump::PlainSpaces(a[1])) != std::string::npos;
                });
            });
            if (!found) {
                Fail("a visible text containing " + Quoted(a[1]) + WithinSaid(a),
                     std::to_string(shown) + " visible texts without it");
            }
        } else if (a[0] == "event") {
            const bool came = HoldsWithin(a, [&] {
                for (std::size_t i = _eventCursor; i < _seen.size(); ++i) {
                    if (_seen[i] == a[1]) {
                        _eventCursor = i + 1;
                        return true;
                    }
                }
                return false;
            });
            if (came) {
                return;
            }
            std::string got = "no such event";
            if (_seen.size() > _eventCursor) {
                got = "events";
                for (std::size_t i = _eventCursor; i < _seen.size() && i < _eventCursor + 8; ++i) {
                    got += (i == _eventCursor ? " " : ", ") + _seen[i];
                }
            }
            Fail("event " + a[1] + WithinSaid(a), got);
        }
    }

    // An expectation's "within SECONDS" (its last two words) as said in a failure; empty without one.
    static std::string WithinSaid(const std::vector<std::string>& a)
    {
        return a.size() == 4 && *Number(a[3]) > 0 ? " within " + a[3] + " s" : "";
    }

    // Runs frames until `holds` does, for at most the expectation's "within SECONDS" of the frame clock
    // (without one it is checked once).
    bool HoldsWithin(const std::vector<std::string>& a, const std::function<bool()>& holds)
    {
        const double until = engine::Time::Frame().Now() + (a.size() == 4 ? *Number(a[3]) : 0);
        while (!holds()) {
            if (_closed || engine::Time::Frame().Now() + 1e-9 >= until) {
                return false;
            }
            Frame();
        }
        return true;
    }

    engine::Application& _app;
    std::ostream& _err;
    engine::Subscription _events;
    std::vector<std::string> _seen;
    std::size_t _eventCursor = 0;
    int _line = 0;
    bool _failed = false;
    bool _closed = false;
};

} // namespace

int RunScript(engine::Application& app, const std::vector<ScriptCommand>& commands, std::ostream& err)
{
    Driver driver(app, err);
    return driver.Run(commands);
}

} // namespace kavero::cli
