// The printer of a real machine: the system's print spooler "lp", one print
// job per report. Without a spooler the report is appended to "PRINTER.TXT"
// in the current directory instead, with CR LF line ends like every file the
// program writes. A report is never lost: whenever the spooler is missing,
// refuses the job, fails, ends without reading all of it or stalls, the
// whole report goes to PRINTER.TXT. Whatever the spooler leaves running in
// its process group is ended with it.
// Each report in PRINTER.TXT ends with a form feed, as a printer ejects the
// page at the end of a job.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "services/disk.h"

namespace zv {

inline constexpr const char* printerFileName = "PRINTER.TXT";
inline constexpr const char* printJobTitle = "Zendrovar Conflict Report";
// How long a job may take the spooler before it counts as stalled.
inline constexpr std::chrono::milliseconds spoolerTimeLimit{10000};
// The same for the job of a program that is leaving.
inline constexpr std::chrono::milliseconds leavingSpoolerTimeLimit{3000};

struct PrintJob {
    int spool = -1;      // the report so far, for the spooler: an unnamed file
    AppendChannel file;  // PRINTER.TXT when there is no spooler
    PrintJob() = default;
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;
    ~PrintJob();  // an unfinished job is abandoned
};

// The path of "lp" on PATH, or "" when there is none.
std::string findPrintSpooler();
// "" when a spooler is there, else one line saying where the report goes.
std::string printSpoolerNotice();

void openPrintJob(PrintJob& job);
void printJobLine(PrintJob& job, std::string_view text);
// Hands the report to the spooler and waits for it, within `limit`, calling
// `whileWaiting` now and then: F10 thrown from there ends the spooler and
// saves the report before the program leaves. Returns "" when the report
// went where it should, else the words for the screen: why the spooler did
// not take it, and where it is.
// Throws a DeviceError only when the report could not be saved at all.
std::string closePrintJob(PrintJob& job, std::chrono::milliseconds limit = spoolerTimeLimit,
                          const std::function<void()>& whileWaiting = {});
// The same for a program that is leaving: a shorter limit, no keys heard,
// nothing thrown and nothing to say.
void abandonPrintJob(PrintJob& job) noexcept;
// Ends a spooler still running, from a signal handler of a program that
// dies at once (async-signal-safe).
void endSpoolerBeforeDying() noexcept;

}  // namespace zv
