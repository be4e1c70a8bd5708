#include "engine/core/event_log.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace engine::EventLog {

namespace {

struct Record {
    std::ofstream out;
    std::filesystem::path path;
    bool failed = false;
};

std::unique_ptr<Record>& Current()
{
    static std::unique_ptr<Record> record;
    return record;
}

} // namespace

bool Open(const std::filesystem::path& path, std::string* error)
{
    auto record = std::make_unique<Record>();
    record->path = path;
    record->out.open(path, std::ios::binary | std::ios::trunc);
    if (!record->out) {
        if (error) {
            *error = std::strerror(errno);
        }
        return false;
    }
    Current() = std::move(record);
    return true;
}

void Close()
{
    Current().reset();
}

bool Enabled()
{
    return Current() != nullptr;
}

bool Failed()
{
    return Current() && Current()->failed;
}

std::string Line(std::string_view event, const OrderedJson& fields)
{
    OrderedJson line = OrderedJson::object();
    line["t"] = Time::Frame().Now();
    line["frame"] = Time::Frame().FrameCount();
    line["event"] = std::string(event);
    if (fields.is_object()) {
        for (const auto& [key, value] : fields.items()) {
            // The common fields are the record's own; an event cannot overwrite them.
            if (key != "t" && key != "frame" && key != "event") {
                line[key] = value;
            }
        }
    }
    return line.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

Event<std::string_view>& Written()
{
    static Event<std::string_view> written;
    return written;
}

void Write(std::string_view event, const OrderedJson& fields)
{
    Written().Raise(event);
    auto& record = Current();
    if (!record) {
        return;
    }
    record->out << Line(event, fields) << '\n';
    record->out.flush();
    if (!record->out && !record->failed) {
        // Warned once: a full disk should not flood the log with the same line every frame.
        record->failed = true;
        Log::Warning("events not written: " + record->path.string());
    }
}

} // namespace engine::EventLog
