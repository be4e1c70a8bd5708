#include "engine/core/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace engine {
namespace {

std::mutex& SinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

Log::Sink& CurrentSink()
{
    static Log::Sink sink;
    return sink;
}

bool DebugEnabled()
{
    static const bool enabled = [] {
        const char* value = std::getenv("KAVERO_DEBUG");
        return value && *value && std::string_view(value) != "0";
    }();
    return enabled;
}

void Write(LogLevel level, std::string_view message)
{
    std::string line = "[Kavero] ";
    line += message;
    std::lock_guard lock(SinkMutex());
    if (CurrentSink()) {
        CurrentSink()(level, line);
        return;
    }
    if (level == LogLevel::Debug && !DebugEnabled()) {
        return;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

void Log::Debug(std::string_view message) { Write(LogLevel::Debug, message); }
void Log::Info(std::string_view message) { Write(LogLevel::Info, message); }
void Log::Warning(std::string_view message) { Write(LogLevel::Warning, message); }
void Log::Error(std::string_view message) { Write(LogLevel::Error, message); }

void Log::SetSink(Sink sink)
{
    std::lock_guard lock(SinkMutex());
    CurrentSink() = std::move(sink);
}

} // namespace engine
