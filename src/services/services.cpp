/*
 * Passes the free clock and printer functions on to whichever Services object is installed, at
 * first one that reads the system clock and refuses to open a printer.
 */
#include "services/services.h"

#include "services/systemclock.h"

namespace zv {
namespace {

class MachineServices final : public Services {
public:
    double secondsSinceMidnight() override { return systemSecondsSinceMidnight(); }
    double steadySeconds() override { return systemSteadySeconds(); }
    std::string timeOfDay() override { return systemTimeOfDay(); }
    std::string date() override { return systemDate(); }
    // Opening is where printing is refused, with an error; the other printer calls do nothing, so
    // abandoning a job that never opened is harmless.
    void printerOpen() override { throw DeviceError{"There is no printer without the screens"}; }
    void printerLine(std::string_view) override {}
    std::string printerClose() override { return ""; }
    void printerAbandon() override {}
    std::string printerNotice() override { return ""; }
};

MachineServices machine;
// Never null, as installServices turns nullptr into the machine's own, so the functions below call
// through it unchecked. An installed object must stay alive until it is replaced.
Services* installed = &machine;

}  // namespace

void installServices(Services* services) { installed = services != nullptr ? services : &machine; }

double timerSeconds() { return installed->secondsSinceMidnight(); }
std::string clockTime() { return installed->timeOfDay(); }
std::string clockDate() { return installed->date(); }

void printerOpen() { installed->printerOpen(); }
void printerLine(std::string_view text) { installed->printerLine(text); }
std::string printerClose() { return installed->printerClose(); }
void printerAbandon() { installed->printerAbandon(); }
std::string printerNotice() { return installed->printerNotice(); }

}  // namespace zv
