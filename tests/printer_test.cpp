// The printer of the real terminal: one "lp" job per report, failures of the
// spooler as DeviceErrors, and PRINTER.TXT when no spooler is installed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/printer.h"
#include "support/headless.h"

namespace zv {
namespace {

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
    void printReport(const std::vector<std::string>& lines) {
        PrintJob job;
        openPrintJob(job);
        for (const std::string& line : lines) printJobLine(job, line);
        closePrintJob(job);
    }
    std::string failureOf(const std::vector<std::string>& lines) {
        try {
            printReport(lines);
        } catch (const DeviceError& error) {
            return error.message;
        }
        return "";
    }

private:
    std::string savedPath_;
};

TEST_F(Printer, EachReportIsOneSpoolerJobWithFixedArgumentsAndPlainLines) {
    // The job directory is named by full path: the spooler's own directory is not the test's.
    std::string jobs = (directory / "jobs.txt").string();
    std::string arguments = (directory / "arguments.txt").string();
    installSpooler("cat >> '" + jobs + "'; echo '----' >> '" + jobs + "'; echo \"$*\" >> '" + arguments + "'");
    EXPECT_EQ(printSpoolerNotice(), "");

    printReport({"Conflict report", "", "Line with \xB3 code 179 and a \r inside"});
    printReport({"second"});

    EXPECT_EQ(readFile("jobs.txt"), "Conflict report\n\nLine with \xB3 code 179 and a \r inside\n----\nsecond\n----\n");
    EXPECT_EQ(readFile("arguments.txt"), "-s\n-s\n");
    EXPECT_FALSE(exists("PRINTER.TXT"));
}

TEST_F(Printer, SpoolerFailuresComeBackAsDeviceErrors) {
    struct Case {
        const char* script;
        std::size_t lines;
        const char* expected;
    };
    const Case cases[] = {
        {"cat > /dev/null; echo 'lp: Error - No default destination.' >&2; exit 1", 3,
         "The print spooler failed: lp: Error - No default destination."},
        {"cat > /dev/null; exit 2", 3, "The print spooler failed: it ended with status 2"},
        {"cat > /dev/null; kill -9 $$", 3, "The print spooler failed: it was stopped by signal 9"},
        // Quits before reading: far more than a pipe holds is written, and
        // the program must hear of it instead of being killed by SIGPIPE.
        {"exit 0", 20000, "The print spooler stopped taking the report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        installSpooler(c.script);
        std::string failure = failureOf(std::vector<std::string>(c.lines, std::string(60, 'x')));
        EXPECT_EQ(failure.substr(0, std::string(c.expected).size()), c.expected) << failure;
    }
}

TEST_F(Printer, WithoutASpoolerReportsAreAppendedToPrinterTxtWithCrLf) {
    // An "lp" reachable only through a relative PATH entry is not trusted.
    writeFile("lp", "#!/bin/sh\ncat > stolen.txt\n");
    ::chmod((directory / "lp").c_str(), 0755);
    ::setenv("PATH", (".:" + (directory / "bin").string()).c_str(), 1);
    writeFile("PRINTER.TXT", "old report\r\n");

    EXPECT_EQ(printSpoolerNotice(), "No print spooler found: the report goes to PRINTER.TXT");
    printReport({"first", "  two"});
    printReport({"second"});

    EXPECT_EQ(readFile("PRINTER.TXT"), "old report\r\nfirst\r\n  two\r\nsecond\r\n");
    EXPECT_FALSE(exists("stolen.txt"));
}

TEST_F(Printer, UnwritablePrinterFileIsADeviceError) {
    ::setenv("PATH", (directory / "bin").c_str(), 1);
    std::filesystem::create_directory(directory / "PRINTER.TXT");
    EXPECT_THROW(printReport({"line"}), DeviceError);
}

}  // namespace
}  // namespace zv
