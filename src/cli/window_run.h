#pragma once

#include "cli/camera_run.h"

#include <optional>
#include <string>

namespace kavero::cli {

/// The global options that say how the app's window runs.
struct WindowRun {
    bool headless = false;
    int frames = 0;
    std::string screenshot;
    std::string dumpScene;
    std::string dumpUi;
    std::string script;
    std::string size = "540x960";
    std::string demo;
    /// The app without its launch splash (scripted runs that tap at once, screenshots of the first frame).
    bool noSplash = false;
    /// Where `--demo screens` writes its pictures.
    std::string out;
    // The table demo's pile.
    std::string nutrient = "sugar";
    float grams = 37;
    float compareGrams = -1;
    bool compare = false;
    CameraOptions camera;
};

/// Opens the window (or a headless one) on the scene of `demo` ("render", "canvas", "camera") and runs
/// it. Returns the exit code; 2 for an unknown demo or size, or a camera that cannot be opened.
int RunWindow(const WindowRun& run);

/// The reason the window options cannot be used (a size or demo that is none), or nothing. Checked before
/// any run, so a wrong value is a usage error with a display or without.
std::optional<std::string> CheckWindow(const WindowRun& run);

/// Whether the options ask for a window run even with a subcommand-less, display-less start.
bool WantsWindow(const WindowRun& run);

} // namespace kavero::cli
