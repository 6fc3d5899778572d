// The machine's services below the screens: the clock and the printer, and
// the two exceptions that every layer may throw. Nothing here draws on the
// screen or reads the keyboard, so that the data parts of the program and
// the command line run on the machine alone. A front end (the terminal, or
// the headless one of the tests) stands in for these services while it is
// installed, so that a test's fake clock is the one a run is timed by.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// Unwinds the whole program to its top level, where the front end restores
// the terminal: F10, or a signal that asks the program to leave.
struct ExitRequested {
    int signal = 0;  // that signal; 0 for F10
};

// A failure the user is told about in plain words (a file that cannot be
// read or written, a printer that fails).
struct DeviceError {
    std::string message;
};

// The timer counts the seconds since midnight, below secondsPerDay.
constexpr double secondsPerDay = 86400;

class Services {
public:
    virtual ~Services() = default;
    virtual double secondsSinceMidnight() = 0;
    // Seconds from any start on a clock that never goes back, for intervals.
    virtual double steadySeconds() = 0;
    virtual std::string timeOfDay() = 0;  // hh:mm:ss
    virtual std::string date() = 0;       // mm-dd-yyyy
    // The printer: one job per report. printerClose says where a report went
    // when it did not reach the printer ("" when it did); printerAbandon ends
    // the job of a program that is leaving, within a short time and quietly.
    virtual void printerOpen() = 0;
    virtual void printerLine(std::string_view text) = 0;
    virtual std::string printerClose() = 0;
    virtual void printerAbandon() = 0;
    // One line for the screen when printing does not go to a real printer, "" otherwise.
    virtual std::string printerNotice() = 0;
};

// Installs the services the functions below use (not owned); nullptr puts
// the machine's own back: its clock, and no printer, which only the
// screens drive.
void installServices(Services* services);

double timerSeconds();
std::string clockTime();
std::string clockDate();

void printerOpen();
void printerLine(std::string_view text);
std::string printerClose();
void printerAbandon();
std::string printerNotice();

}  // namespace zv
