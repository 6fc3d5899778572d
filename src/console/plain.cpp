/*
 * Answers the clock calls straight from the system clock functions and turns every attempt to open
 * the printer into a DeviceError.
 */
#include "console/plain.h"

#include "console/systemclock.h"

namespace zv {

double PlainFrontEnd::secondsSinceMidnight() { return systemSecondsSinceMidnight(); }
double PlainFrontEnd::steadySeconds() { return systemSteadySeconds(); }
std::string PlainFrontEnd::timeOfDay() { return systemTimeOfDay(); }
std::string PlainFrontEnd::date() { return systemDate(); }

void PlainFrontEnd::printerOpen() { throw DeviceError{"There is no printer without the screens"}; }

}  // namespace zv
