#include "engine/core/ticks.h"

#include <chrono>
#include <ctime>

namespace engine {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

std::int64_t Ticks::NowUtc()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return UnixEpoch + std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

std::int64_t Ticks::UtcToLocal(std::int64_t utcTicks)
{
    const std::time_t seconds = static_cast<std::time_t>(FloorDiv(utcTicks - UnixEpoch, PerSecond));
    std::tm local{};
    localtime_r(&seconds, &local);
    return utcTicks + static_cast<std::int64_t>(local.tm_gmtoff) * PerSecond;
}

std::int64_t Ticks::NowLocal() { return UtcToLocal(NowUtc()); }

std::int64_t Ticks::FromCivil(const Civil& c)
{
    const std::int64_t days = DaysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
    const std::int64_t seconds = days * 86'400 + c.hour * 3600 + c.minute * 60 + c.second;
    return UnixEpoch + seconds * PerSecond + c.millisecond * PerMillisecond;
}

Ticks::Civil Ticks::ToCivil(std::int64_t ticks)
{
    const std::int64_t sinceEpoch = ticks - UnixEpoch;
    const std::int64_t days = FloorDiv(sinceEpoch, PerDay);
    const std::int64_t inDay = sinceEpoch - days * PerDay;
    Civil c;
    CivilFromDays(days, c.year, c.month, c.day);
    c.hour = static_cast<int>(inDay / (3600 * PerSecond));
    c.minute = static_cast<int>(inDay / (60 * PerSecond) % 60);
    c.second = static_cast<int>(inDay / PerSecond % 60);
    c.millisecond = static_cast<int>(inDay / PerMillisecond % 1000);
    return c;
}

std::int64_t Ticks::StartOfDay(std::int64_t ticks) { return ticks - (((ticks % PerDay) + PerDay) % PerDay); }

int Ticks::DayOfWeek(std::int64_t ticks)
{
    // 0001-01-01 was a Monday.
    return static_cast<int>((FloorDiv(ticks, PerDay) + 1) % 7);
}

} // namespace engine
