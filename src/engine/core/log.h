#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Debug, Info, Warning, Error };

/// The app's diagnostic lines: "[Kavero] " + message on standard error.
namespace Log {

/// Printed only when `KAVERO_DEBUG` is set; a sink receives it always.
void Debug(std::string_view message);
void Info(std::string_view message);
void Warning(std::string_view message);
void Error(std::string_view message);

/// Receives every line (prefix included) instead of standard error; an empty sink restores it.
using Sink = std::function<void(LogLevel, std::string_view line)>;
void SetSink(Sink sink);

} // namespace Log

} // namespace engine
