// The printer of the real terminal: one "lp" job per report, fake spoolers
// on PATH that fail, never read or never end, and PRINTER.TXT whenever the
// spooler does not take a report.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "services/printer.h"
#include "services/systemclock.h"
#include "support/headless.h"
#include "support/tmux.h"

namespace zv {
namespace {

using std::chrono::milliseconds;

class Printer : public testing::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        std::filesystem::create_directory(directory / "bin");
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        HeadlessTest::TearDown();
    }
    // Puts a spooler made of this shell script first on PATH.
    void installSpooler(const std::string& script) {
        std::filesystem::path lp = directory / "bin" / "lp";
        writeFile("bin/lp", "#!/bin/sh\n" + script + "\n");
        ::chmod(lp.c_str(), 0755);
        ::setenv("PATH", ((directory / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    }
    // What closing the job said.
    std::string printReport(const std::vector<std::string>& lines, milliseconds limit = spoolerTimeLimit) {
        PrintJob job;
        openPrintJob(job);
        for (const std::string& line : lines) printJobLine(job, line);
        return closePrintJob(job, limit);
    }
    // A path in the test directory, for a spooler that runs elsewhere.
    std::string path(const std::string& name) const { return "'" + (directory / name).string() + "'"; }
    // The process whose number a spooler wrote to `name`.
    int processIn(const std::string& name) const {
        const int pid = std::atoi(readFile(name).c_str());
        if (pid <= 0) ADD_FAILURE() << "the spooler wrote no process number to " << name;
        return pid;
    }

private:
    std::string savedPath_;
};

const std::vector<std::string> report = {"Conflict report", "", "Line with \xB3 code 179"};
const std::string reportInPrinterFile = "Conflict report\r\n\r\nLine with \xB3 code 179\r\n\f";

TEST_F(Printer, EachReportIsOneSpoolerJobWithATitleAndPlainLines) {
    installSpooler("cat >> " + path("jobs.txt") + "; echo '----' >> " + path("jobs.txt") +
                   "; for a in \"$@\"; do echo \"[$a]\"; done >> " + path("arguments.txt"));
    EXPECT_EQ(printSpoolerNotice(), "");

    EXPECT_EQ(printReport(report), "");
    EXPECT_EQ(printReport({"second"}), "");

    EXPECT_EQ(readFile("jobs.txt"), "Conflict report\n\nLine with \xB3 code 179\n----\nsecond\n----\n");
    EXPECT_EQ(readFile("arguments.txt"),
              "[-s]\n[-t]\n[Zendrovar Conflict Report]\n[-s]\n[-t]\n[Zendrovar Conflict Report]\n");
    EXPECT_FALSE(exists("PRINTER.TXT"));
}

// The spooler starts with the default actions of the signals a program may
// have been started with ignored, and printing leaves the program's own
// disposition of SIGPIPE as it found it.
TEST_F(Printer, TheSpoolerGetsDefaultSignalsAndTheProgramKeepsItsOwn) {
    installSpooler("cat > /dev/null; sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > " + path("ignored.txt"));
    unsigned long defaulted = 0;
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ}) defaulted |= 1ul << (signal - 1);
    for (auto disposition : {SIG_DFL, SIG_IGN}) {
        SCOPED_TRACE(disposition == SIG_IGN ? "ignored" : "default");
        struct sigaction wanted {
        }, before{}, after{};
        wanted.sa_handler = disposition;
        sigemptyset(&wanted.sa_mask);
        ::sigaction(SIGPIPE, &wanted, &before);
        EXPECT_EQ(printReport(report), "");
        ::sigaction(SIGPIPE, &before, &after);
        EXPECT_EQ(after.sa_handler, disposition);
        const unsigned long ignored = std::stoul(readFile("ignored.txt"), nullptr, 16);
        EXPECT_EQ(ignored & defaulted, 0ul) << std::hex << ignored;
    }
}

// Whatever goes wrong with the spooler, the whole report is in PRINTER.TXT,
// the screen is told why in the spooler's own words, and no spooler process
// is left running.
TEST_F(Printer, AReportTheSpoolerDoesNotTakeGoesToPrinterTxt) {
    const std::string longComplaint =
        "lp: Error - The printer or class does not exist, and the scheduler was asked about queue \"office\" at "
        "localhost:631 without an answer";
    struct Case {
        const char* what;
        std::string script;
        std::string said;
    };
    const std::string recordPid = "echo $$ > " + path("spooler.pid") + "; ";
    const std::vector<Case> cases = {
        {"refuses with a long message on two lines",
         recordPid + "cat > /dev/null; echo 'lp: Error - The printer or class does not exist, and the scheduler was "
                     "asked about queue \"office\"' >&2; echo 'at localhost:631 without an answer' >&2; exit 1",
         "The print spooler failed: " + longComplaint + "."},
        {"fails without a word", recordPid + "cat > /dev/null; exit 2",
         "The print spooler failed: it ended with status 2."},
        {"succeeds without reading", recordPid + "exit 0", "The print spooler ended without reading the whole report."},
        {"succeeds having read a part, with a word",
         recordPid + "dd bs=1 count=5 of=/dev/null 2> /dev/null; echo 'lp: queued' >&2",
         "The print spooler ended without reading the whole report: lp: queued."},
        // The child reads only once the spooler is gone, reaped: the
        // program ends it before that. A background job of sh reads
        // /dev/null unless given the spooler's input on another descriptor.
        {"succeeds without reading, its child reading on",
         recordPid + "exec 3<&0; (while kill -0 $$ 2> /dev/null; do sleep .01; done; cat <&3 > /dev/null) & echo $! > " +
             path("child.pid"),
         "The print spooler ended without reading the whole report."},
        {"is killed", recordPid + "kill -9 $$", "The print spooler failed: it was stopped by signal 9."},
        {"never reads", recordPid + "sleep 30 & echo $! > " + path("child.pid") + "; wait",
         "The print spooler did not finish within 300 milliseconds."},
        {"reads and never ends", recordPid + "cat > /dev/null; echo 'lp: waiting for the scheduler' >&2; sleep 30",
         "The print spooler did not finish within 300 milliseconds: lp: waiting for the scheduler."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(directory / "PRINTER.TXT");
        std::filesystem::remove(directory / "child.pid");
        installSpooler(c.script);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(printReport(report, milliseconds(300)), c.said + " The report was saved to PRINTER.TXT instead.");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(readFile("PRINTER.TXT"), reportInPrinterFile);
        EXPECT_FALSE(testing::processExists(processIn("spooler.pid")));
        if (exists("child.pid")) {
            EXPECT_FALSE(testing::processOutlives(processIn("child.pid"), 1)) << "what the spooler started ends with it";
        }
    }
}

// A spooler that succeeds leaves nothing running: what it started in the
// background ends with it, as on a stall.
TEST_F(Printer, WhatASpoolerLeavesRunningEndsWithIt) {
    installSpooler("(sleep 777) & echo $! > " + path("child.pid") + "; cat > " + path("job.txt"));
    EXPECT_EQ(printReport(report), "");
    EXPECT_EQ(readFile("job.txt"), "Conflict report\n\nLine with \xB3 code 179\n");
    EXPECT_FALSE(exists("PRINTER.TXT"));
    EXPECT_FALSE(testing::processOutlives(processIn("child.pid"), 1));
}

// F10 while the spooler stalls, pressed once it has read the report: the
// program leaves at once, the spooler is ended and the report kept.
class TenOnceTheSpoolerHasRead : public HeadlessFrontEnd {
public:
    std::filesystem::path marker;  // the spooler writes it when it has read everything
    std::string pollKey() override {
        if (!pressed && std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0) {
            pressed = true;
            return testing::key("F10");
        }
        return HeadlessFrontEnd::pollKey();
    }
    // The spooler is waited for in real time, so the keyboard's look-up
    // interval runs on the machine's clock here.
    double steadySeconds() override { return systemSteadySeconds(); }
    bool pressed = false;
};

TEST_F(Printer, TenWhileTheSpoolerStallsEndsItAndKeepsTheReport) {
    TenOnceTheSpoolerHasRead keyboard;
    keyboard.marker = directory / "spooler.pid";
    installFrontEnd(&keyboard);
    installSpooler("cat > /dev/null; echo $$ > " + path("spooler.pid") + "; sleep 30");
    PrintJob job;
    openPrintJob(job);
    for (const std::string& line : report) printJobLine(job, line);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(closePrintJob(job, spoolerTimeLimit, [] { checkExit(); }), ExitRequested);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(keyboard.pressed);
    EXPECT_FALSE(testing::processExists(processIn("spooler.pid")));
    EXPECT_EQ(readFile("PRINTER.TXT"), reportInPrinterFile);
    installFrontEnd(&front);
}

// A job left unfinished (a failure or F10 stopped the run) is still handed
// on, and kept when the spooler will not take it.
TEST_F(Printer, AnAbandonedJobIsPrintedOrKept) {
    installSpooler("cat > " + path("job.txt"));
    {
        PrintJob job;
        printJobLine(job, "half a report");
    }
    EXPECT_EQ(readFile("job.txt"), "half a report\n");
    installSpooler("exit 1");
    PrintJob job;
    printJobLine(job, "half a report");
    abandonPrintJob(job);
    EXPECT_EQ(readFile("PRINTER.TXT"), "half a report\r\n\f");
}

TEST_F(Printer, WithoutASpoolerReportsAreAppendedToPrinterTxtEachEndingWithAFormFeed) {
    // An "lp" reachable only through a relative PATH entry is not trusted.
    writeFile("lp", "#!/bin/sh\ncat > stolen.txt\n");
    ::chmod((directory / "lp").c_str(), 0755);
    ::setenv("PATH", (".:" + (directory / "bin").string()).c_str(), 1);
    writeFile("PRINTER.TXT", "old report\r\n");

    EXPECT_EQ(printSpoolerNotice(), "No print spooler found: the report goes to PRINTER.TXT");
    EXPECT_EQ(printReport({"first", "  two"}), "");
    EXPECT_EQ(printReport({"second"}), "");

    EXPECT_EQ(readFile("PRINTER.TXT"), "old report\r\nfirst\r\n  two\r\n\fsecond\r\n\f");
    EXPECT_FALSE(exists("stolen.txt"));
}

TEST_F(Printer, AReportThatCanGoNowhereIsADeviceError) {
    std::filesystem::create_directory(directory / "PRINTER.TXT");
    ::setenv("PATH", (directory / "bin").c_str(), 1);
    EXPECT_THROW(printReport({"line"}), DeviceError);
    installSpooler("exit 1");
    try {
        printReport({"line"});
        ADD_FAILURE() << "no failure";
    } catch (const DeviceError& error) {
        EXPECT_EQ(error.message.find("The report is lost: the print spooler failed"), 0u) << error.message;
        EXPECT_NE(error.message.find("\"PRINTER.TXT\""), std::string::npos) << error.message;
    }
}

}  // namespace
}  // namespace zv
