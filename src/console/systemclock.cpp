/*
 * Gives the local time of day and date from the real-time clock, and a steady count of seconds
 * from the monotonic one. Each call reads its clock once, so the fields of one result belong to
 * the same instant.
 */
#include "console/systemclock.h"

#include <cstdio>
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
    local.fraction = static_cast<double>(now.tv_nsec) / 1e9;
    return local;
}

std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

double systemSecondsSinceMidnight() {
    LocalNow now = localNow();
    // 01:02:03.5 gives 3600 + 120 + 3 + 0.5 = 3723.5.
    return now.time.tm_hour * 3600.0 + now.time.tm_min * 60.0 + now.time.tm_sec + now.fraction;
}

double systemSteadySeconds() {
    // Setting the system clock does not make this one jump, so differences measure elapsed time;
    // the value itself is no time of day.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string systemTimeOfDay() {
    std::tm time = localNow().time;
    return twoDigits(time.tm_hour) + ":" + twoDigits(time.tm_min) + ":" + twoDigits(time.tm_sec);
}

std::string systemDate() {
    std::tm time = localNow().time;
    // tm_mon counts from 0 and tm_year from 1900, so 11 and 126 give month 12 and year 2026.
    return twoDigits(time.tm_mon + 1) + "-" + twoDigits(time.tm_mday) + "-" + std::to_string(time.tm_year + 1900);
}

}  // namespace zv
