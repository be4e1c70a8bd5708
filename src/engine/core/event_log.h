#pragma once

#include "engine/core/event.h"
#include "engine/core/json.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

/// The app's event record for people and scripts that watch a run (`--events FILE`): one JSON object
/// per line, {"t": frame-clock seconds, "frame": frame number, "event": name, then the event's own
/// fields}. Each line is flushed as it is written, so a run that ends abruptly keeps what it logged.
/// Writing does nothing while no file is open. Main thread only.
namespace EventLog {

/// Starts a new record in `path` (truncated). False, with the reason in `error`, when it cannot be
/// written; the previous record, if any, stays open then.
bool Open(const std::filesystem::path& path, std::string* error = nullptr);
void Close();
bool Enabled();
/// Whether a line of the open record could not be written (a full disk): the record is incomplete.
bool Failed();

/// Writes one event; `fields` (an object) adds its properties after the three common ones.
void Write(std::string_view event, const OrderedJson& fields = OrderedJson::object());

/// Raised by every `Write`, with the event's name, whether a file is open or not (a script that
/// waits for an event listens here).
Event<std::string_view>& Written();

/// The line `Write` would produce (without the newline), for the current frame.
std::string Line(std::string_view event, const OrderedJson& fields = OrderedJson::object());

} // namespace EventLog

} // namespace engine
