// The printer of a real machine: the system's print spooler "lp", one print
// job per report. Without a spooler the report is appended to "PRINTER.TXT"
// in the current directory instead, with CR LF line ends like every file the
// program writes. Every failure arrives as a DeviceError.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "console/disk.h"

namespace zv {

inline constexpr const char* printerFileName = "PRINTER.TXT";

struct PrintJob {
    pid_t spooler = -1;        // the running "lp", or -1
    int input = -1;            // the pipe to its standard input
    std::FILE* errors = nullptr;  // what it writes to standard error
    AppendChannel file;        // PRINTER.TXT when there is no spooler
    PrintJob() = default;
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;
    // An unfinished job is handed to the spooler as far as it goes, as lines
    // sent to a printer stay printed.
    ~PrintJob();
};

// The path of "lp" on PATH, or "" when there is none.
std::string findPrintSpooler();
// "" when a spooler is there, else one line saying where the report goes.
std::string printSpoolerNotice();

void openPrintJob(PrintJob& job);
void printJobLine(PrintJob& job, std::string_view text);
void closePrintJob(PrintJob& job);

}  // namespace zv
