#include "engine/core/event_log.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"

#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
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

// A float handed in as a field arrives widened to a double, and would be written with the digits of the
// widening (225.1999969482422 for 225.2f): such a value is written as the shortest decimal that reads
// back as the same float. A double that is no float is kept as it is.
void ShortenFloats(OrderedJson& value)
{
    if (value.is_structured()) {
        for (auto& element : value) {
            ShortenFloats(element);
        }
        return;
    }
    if (!value.is_number_float()) {
        return;
    }
    const double wide = value.get<double>();
    const auto narrow = static_cast<float>(wide);
    if (!std::isfinite(wide) || static_cast<double>(narrow) != wide) {
        return;
    }
    std::array<char, 32> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size() - 1, narrow);
    if (error == std::errc()) {
        *end = '\0';
        value = std::strtod(digits.data(), nullptr);
    }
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
    // To the microsecond: a sum of 1/60 s frames drifts in its last digits (17.10000000000031).
    line["t"] = std::round(Time::Frame().Now() * 1e6) / 1e6;
    line["frame"] = Time::Frame().FrameCount();
    line["event"] = std::string(event);
    if (fields.is_object()) {
        for (const auto& [key, value] : fields.items()) {
            // The common fields are the record's own; an event cannot overwrite them.
            if (key != "t" && key != "frame" && key != "event") {
                line[key] = value;
                ShortenFloats(line[key]);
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
