#pragma once

#include <ostream>
#include <string>

namespace engine {
class Application;
}
namespace kavero {
class AppController;
class AppUI;
}

namespace kavero::cli {

/// `--demo screens --out DIR`: opens the demo product in the running app and writes every screen and
/// every dialog as a PNG named after it into `folder` (long screens also as their later pages,
/// "Product-2.png", ...). Returns the exit code: 0, or 2 when the folder cannot be written.
int RunScreensGallery(engine::Application& app, AppUI& ui, AppController& controller, const std::string& folder,
                      std::ostream& err);

} // namespace kavero::cli
