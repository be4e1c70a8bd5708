#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Info, Warning, Error };

/// The app's diagnostic lines: "[Kavero] " + message on standard error.
namespace Log {

void Info(std::string_view message);
void Warning(std::string_view message);
void Error(std::string_view message);

/// Receives every line (prefix included) instead of standard error; an empty sink restores it.
using Sink = std::function<void(LogLevel, std::string_view line)>;
void SetSink(Sink sink);

} // namespace Log

} // namespace engine
