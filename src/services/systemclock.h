// The machine's clock, as the front ends of a real machine report it.
#pragma once

#include <ctime>
#include <string>

namespace zv {

double systemSecondsSinceMidnight();
double systemSteadySeconds();   // the machine's monotonic clock
std::string systemTimeOfDay();  // hh:mm:ss, 24-hour clock
std::string systemDate();       // mm-dd-yyyy

// The same two texts for a broken-down local time.
std::string timeOfDayText(const std::tm& time);
std::string dateText(const std::tm& time);

}  // namespace zv
