/*
 * Reads the real-time clock for the local time and date and the monotonic clock for intervals,
 * afresh on each call, so a time and a date asked for separately can straddle midnight.
 */
#include "services/systemclock.h"

#include <cstddef>
#include <ctime>

namespace zv {
namespace {

struct LocalNow {
    std::tm time{};
    double fraction = 0;
};

LocalNow localNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    LocalNow local;
    ::localtime_r(&now.tv_sec, &local.time);
    // A tm holds whole seconds only, so the rest is kept beside it: 250000000 ns gives 0.25.
    local.fraction = static_cast<double>(now.tv_nsec) / 1e9;
    return local;
}

// The fields used are numbers in every locale.
std::string formatted(const std::tm& time, const char* format) {
    char text[32];
    // A text that does not fit gives length 0, hence an empty string.
    std::size_t length = std::strftime(text, sizeof text, format, &time);
    return std::string(text, length);
}

}  // namespace

double systemSecondsSinceMidnight() {
    LocalNow now = localNow();
    // 01:02:03 and a fraction of 0.5 give 3600 + 120 + 3 + 0.5 = 3723.5.
    return now.time.tm_hour * 3600.0 + now.time.tm_min * 60.0 + now.time.tm_sec + now.fraction;
}

double systemSteadySeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string systemTimeOfDay() { return timeOfDayText(localNow().time); }
std::string systemDate() { return dateText(localNow().time); }

std::string timeOfDayText(const std::tm& time) { return formatted(time, "%H:%M:%S"); }
std::string dateText(const std::tm& time) { return formatted(time, "%m-%d-%Y"); }

}  // namespace zv
