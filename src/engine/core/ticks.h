#pragma once

#include <cstdint>

namespace engine {

/// Moments as 100-nanosecond intervals since 0001-01-01 00:00 (proleptic Gregorian), the form in
/// which the history and the diary store them. A local value holds the wall-clock time of the
/// machine's zone; a UTC value the time in UTC.
namespace Ticks {

inline constexpr std::int64_t PerMillisecond = 10'000;
inline constexpr std::int64_t PerSecond = 10'000'000;
inline constexpr std::int64_t PerDay = 86'400 * PerSecond;
/// 1970-01-01 00:00.
inline constexpr std::int64_t UnixEpoch = 621'355'968'000'000'000;
/// 9999-12-31 23:59:59.9999999, the last moment a stored time may hold.
inline constexpr std::int64_t Max = 3'155'378'975'999'999'999;

struct Civil {
    int year = 1;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

std::int64_t NowUtc();
std::int64_t NowLocal();
/// The wall-clock time of a UTC moment in the machine's zone.
std::int64_t UtcToLocal(std::int64_t utcTicks);

std::int64_t FromCivil(const Civil& civil);
Civil ToCivil(std::int64_t ticks);
/// Midnight of the day the moment falls on.
std::int64_t StartOfDay(std::int64_t ticks);
/// 0 = Sunday ... 6 = Saturday.
int DayOfWeek(std::int64_t ticks);

} // namespace Ticks
} // namespace engine
