// The program binary's command line: `zendrovar check` on the sample sites,
// its exit statuses and messages, --help and --version, the report a run to
// the file writes, the progress bar on a terminal, and an installation.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/samples.h"
#include "support/tmux.h"

namespace zv::testing {
namespace {

const std::string binary = ZV_BINARY;
const std::string examples = std::string(ZV_SOURCE_DIR) + "/examples";

using E2eCheck = SampleSitesTest;

std::string masked(std::string report) {
    report = std::regex_replace(report, std::regex("Time Now \\d\\d:\\d\\d:\\d\\d  Today's Date \\d\\d-\\d\\d-\\d{4}"),
                                "Time Now hh:mm:ss  Today's Date mm-dd-yyyy");
    return std::regex_replace(report, std::regex("Total Seconds to Compute was: +[\\d.]+"), "Total Seconds ...");
}

// HILLTOP conflicts, TOWER does not; the files are only read: bytes and
// modification time stay, though the receivers are tested sorted.
TEST_F(E2eCheck, ExitStatusTellsWhetherAProductConflictsAndTheSiteFilesStayAsTheyWere) {
    writeWholeFile(directory.file("HILLTOP.RCV"), "158.5\r\n150\r\n153.075\r\n");
    const std::filesystem::file_time_type before = std::filesystem::last_write_time(directory.file("HILLTOP.RCV"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"check", "HILLTOP.XMT", "HILLTOP.RCV"}, 1},
        {{"check", "--format", "csv", "HILLTOP.XMT", "HILLTOP.RCV"}, 1},
        {{"check", "--format", "summary", "HILLTOP.XMT", "HILLTOP.RCV"}, 1},
        {{"check", "--format", "csv", "--max-order", "2", "HILLTOP.XMT", "HILLTOP.RCV"}, 1},  // 153.075 itself
        {{"check", "-H", "1", "--format", "summary", "--max-order", "1", "TOWER.XMT", "HILLTOP.RCV"}, 0},
        {{"check", "TOWER.XMT", "TOWER.RCV"}, 0},
        {{"check", "--format", "csv", "TOWER.XMT", "TOWER.RCV"}, 0},
    };
    for (const Case& c : cases) {
        const Outcome outcome = zendrovar(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments[2];
        EXPECT_EQ(outcome.err, "");
        EXPECT_FALSE(outcome.out.empty());
    }
    EXPECT_EQ(readWholeFile(directory.file("HILLTOP.RCV")), "158.5\r\n150\r\n153.075\r\n");
    EXPECT_EQ(std::filesystem::last_write_time(directory.file("HILLTOP.RCV")), before);
    EXPECT_EQ(readWholeFile(directory.file("HILLTOP.XMT")), readWholeFile(examples + "/HILLTOP.XMT"));
    EXPECT_FALSE(std::filesystem::exists(directory.file("CONFLICT.DAT")));
}

TEST_F(E2eCheck, UsageErrorsPrintTheUsageOnStandardErrorWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"check"},
        {"check", "HILLTOP.XMT"},
        {"check", "--colour", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"check", "-H", "4", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"check", "-H", "0", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"check", "--format", "pdf", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"check", "--threads", "0", "HILLTOP.XMT", "HILLTOP.RCV"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        const Outcome outcome = zendrovar(arguments);
        EXPECT_EQ(outcome.status, 2) << arguments.back();
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(outcome.err.starts_with("zendrovar: ")) << outcome.err;
        EXPECT_NE(outcome.err.find("\nUsage: zendrovar check [OPTIONS] TRANSMITTERS RECEIVERS\n"), std::string::npos)
            << outcome.err;
    }
    const Outcome unknown = zendrovar({"chekc", "HILLTOP.XMT", "HILLTOP.RCV"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.err.starts_with("zendrovar: unknown command chekc\nUsage: zendrovar\n")) << unknown.err;
}

TEST_F(E2eCheck, HelpAndVersionGoToStandardOutputWithStatusZero) {
    struct Case {
        std::vector<std::string> arguments;
        std::string start;
    };
    const Case cases[] = {
        {{"--help"}, "Usage: zendrovar\n"},
        {{"-h"}, "Usage: zendrovar\n"},
        {{"--help", "HILLTOP.XMT"}, "Usage: zendrovar\n"},
        {{"check", "--help"}, "Usage: zendrovar check [OPTIONS] TRANSMITTERS RECEIVERS\n"},
        {{"check", "-h", "HILLTOP.XMT"}, "Usage: zendrovar check [OPTIONS] TRANSMITTERS RECEIVERS\n"},
        {{"--version"}, "zendrovar "},
        {{"check", "--version"}, "zendrovar "},
        {{"check", "-q", "--version", "HILLTOP.XMT"}, "zendrovar "},
        {{"suggest", "--version"}, "zendrovar "},
    };
    for (const Case& c : cases) {
        const Outcome outcome = zendrovar(c.arguments);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_TRUE(outcome.out.starts_with(c.start)) << outcome.out;
    }
    EXPECT_TRUE(std::regex_match(zendrovar({"--version"}).out, std::regex("zendrovar \\d+\\.\\d+\\.\\d+\n")));
    for (const char* command : {"check", "suggest"})
        EXPECT_EQ(zendrovar({command, "--version"}).out, zendrovar({"--version"}).out) << command;
    const std::string help = zendrovar({"--help"}).out;
    for (const char* words : {"F10", "Ctrl-C", "current directory", "zendrovar check"})
        EXPECT_NE(help.find(words), std::string::npos) << words;
    const std::string checkHelp = zendrovar({"check", "--help"}).out;
    for (const char* words : {"--harmonic", "--passband", "--format", "--output", "--max-order", "--threads", "--quiet"})
        EXPECT_NE(checkHelp.find(words), std::string::npos) << words;
}

TEST_F(E2eCheck, AFileThatCannotBeReadOrWrittenIsOneLineAndStatusTwo) {
    std::filesystem::create_directory(directory.file("SITES.RCV"));
    struct Case {
        std::vector<std::string> arguments;
        std::string redirect;
        std::string message;
        std::string before = "";
    };
    const Case cases[] = {
        {{"check", "NONE.XMT", "HILLTOP.RCV"},
         "> \"$OUT\"",
         "zendrovar: Cannot open \"NONE.XMT\": No such file or directory\n"},
        {{"check", "HILLTOP.XMT", "SITES.RCV"}, "> \"$OUT\"", "zendrovar: Cannot read \"SITES.RCV\": Is a directory\n"},
        {{"check", "--format", "csv", "-o", "gone/out.csv", "HILLTOP.XMT", "HILLTOP.RCV"},
         "> \"$OUT\"",
         "zendrovar: Cannot write \"gone/out.csv\": No such file or directory\n"},
        {{"check", "-o", "gone/CONFLICT.DAT", "HILLTOP.XMT", "HILLTOP.RCV"},
         "> \"$OUT\"",
         "zendrovar: Cannot open \"gone/CONFLICT.DAT\": No such file or directory\n"},
        {{"check", "--format", "csv", "HILLTOP.XMT", "HILLTOP.RCV"},
         "> /dev/full",
         "zendrovar: Cannot write standard output: No space left on device\n"},
        {{"check", "--format", "csv", "-o", "HILLTOP.RCV", "HILLTOP.XMT", "HILLTOP.RCV"},
         "> \"$OUT\"",
         "zendrovar: Cannot write \"HILLTOP.RCV\": it is a site file of this check\n"},
        {{"check", "-o", "./HILLTOP.XMT", "HILLTOP.XMT", "HILLTOP.RCV"},
         "> \"$OUT\"",
         "zendrovar: Cannot write \"./HILLTOP.XMT\": it is a site file of this check\n"},
        // A report longer than the file-size limit: the program's own
        // message, not the end by SIGXFSZ.
        {{"check", "-o", "CONFLICT.DAT", "HILLTOP.XMT", "HILLTOP.RCV"},
         "> \"$OUT\"",
         "zendrovar: Cannot write \"CONFLICT.DAT\": File too large; the line it cut short was taken off\n",
         "ulimit -f 1; "},
    };
    for (const Case& c : cases) {
        const Outcome outcome = zendrovar(c.arguments, c.redirect, c.before);
        EXPECT_EQ(outcome.status, 2) << c.message;
        EXPECT_EQ(outcome.err, c.message);
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(directory.file("gone")));
    for (const char* site : {"HILLTOP.XMT", "HILLTOP.RCV"})
        EXPECT_EQ(readWholeFile(directory.file(site)), readWholeFile(examples + "/" + site)) << site;
}

// `check -o CONFLICT.DAT` adds to the report file what the interactive run
// to the file adds, line for line but the times.
TEST_F(E2eCheck, TheReportIsWhatTheInteractiveRunAppendsToConflictDat) {
    std::filesystem::remove(directory.file("TOWER.XMT"));
    std::filesystem::remove(directory.file("TOWER.RCV"));
    ASSERT_EQ(zendrovar({"check", "-H", "2", "-p", ".005", "-o", "CONFLICT.DAT", "HILLTOP.XMT", "HILLTOP.RCV"}).status,
              1);
    const std::string fromCheck = readWholeFile(directory.file("CONFLICT.DAT"));

    TmuxSession session(binary, directory.path);
    ASSERT_TRUE(session.waitForText("Pick Site Data File")) << session.screen();
    session.sendKeys({"1"});
    ASSERT_TRUE(session.waitForText("Select (R)ecv or (T)rans Site File"));
    session.sendKeys({"r"});
    ASSERT_TRUE(session.waitForText("HILLTOP .RCV")) << session.screen();
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("HILLTOP .XMT")) << session.screen();
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("Pick Site Data File"));
    session.sendKeys({"3"});
    ASSERT_TRUE(session.waitForText("transmit Freq's (Y/N)")) << session.screen();
    session.sendKeys({"n", "n"});
    ASSERT_TRUE(session.waitForText("Test up to what Harmonic")) << session.screen();
    session.sendKeys({"2"});
    ASSERT_TRUE(session.waitForText("PassBand (.0125=12.5Khz) ?")) << session.screen();
    session.sendText(".005");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("Send Results to")) << session.screen();
    session.sendKeys({"f"});
    ASSERT_TRUE(session.waitForText("Total Computations completed:")) << session.screen();
    session.sendKeys({"x"});
    ASSERT_TRUE(session.waitForText("Pick Site Data File"));
    session.sendKeys({"F10"});
    ASSERT_TRUE(session.waitUntilEnded());

    const std::string both = readWholeFile(directory.file("CONFLICT.DAT"));
    ASSERT_TRUE(both.starts_with(fromCheck));
    EXPECT_EQ(masked(both.substr(fromCheck.size())), masked(fromCheck));
    EXPECT_NE(fromCheck.find("R 150.0000 = (T 151.0250*H2)-(T 152.0500*H1)\r\n"), std::string::npos) << fromCheck;
}

// Transmitters 7 channels of 12.5 kHz apart: 300 make no product on a
// HILLTOP receiver, a second or so of work; 600 some ten seconds.
void writeBigSite(const std::string& path, int transmitterCount) {
    std::string transmitters;
    for (int i = 0; i < transmitterCount; ++i) transmitters += std::to_string(140 + 0.0125 * (7 * i % 2400)) + "\r\n";
    writeWholeFile(path, transmitters);
}

void writeScript(const std::string& path, const std::string& text) {
    writeWholeFile(path, "#!/bin/sh\n" + text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// On a terminal the run shows a one-line bar on standard error, and takes
// it away at the end; --quiet shows none. A narrow terminal gets a line
// that fits, without the bar itself, so that it never wraps. A negative
// passband holds no product and has the run generate every one of them,
// so that the bar is there long enough to be seen.
TEST_F(E2eCheck, AProgressBarOnATerminalIsGoneAtTheEnd) {
    writeBigSite(directory.file("BIG.XMT"), 300);
    struct Case {
        bool quiet;
        int columns;
        const char* line;  // "": no bar
    };
    const Case cases[] = {
        {false, 80, "^ *\\d+% \\[#*\\.*\\] \\d+ products/s, \\d+:\\d\\d left$"},
        {false, 40, "^ *\\d+% \\d+ products/s, \\d+:\\d\\d left$"},
        {true, 80, ""},
    };
    for (const Case& c : cases) {
        const std::string script = directory.file("run.sh");
        writeScript(script, "exec " + binary + " check --threads 1 " + (c.quiet ? "-q " : "") +
                                "-p -.0125 --format summary -o out.txt BIG.XMT HILLTOP.RCV\n");
        TmuxSession session(script, directory.path, {c.columns, 25});
        if (!c.quiet) {
            ASSERT_TRUE(session.waitForText("products/s")) << session.screen();
            const std::vector<std::string> lines = session.screenLines();
            EXPECT_TRUE(std::regex_search(lines[0], std::regex(c.line))) << lines[0];
            EXPECT_LT(lines[0].size(), static_cast<std::size_t>(c.columns));
            EXPECT_EQ(lines[1], "");
        }
        ASSERT_TRUE(session.waitUntilEnded(120)) << session.screen();
        EXPECT_EQ(session.exitStatus(), 0);
        EXPECT_EQ(session.screen().find("products/s"), std::string::npos) << session.screen();
        EXPECT_NE(readWholeFile(directory.file("out.txt")).find("total                 0"), std::string::npos);
    }
}

// Ctrl-C stops the run as it stops any command and takes the bar with it;
// the summary, written only at the end, is not there at all. The shell
// around it stays to show what is left on the terminal. The negative
// passband makes a long run, as above.
TEST_F(E2eCheck, CtrlCEndsTheRunAndTakesTheBarAway) {
    writeBigSite(directory.file("BIG.XMT"), 600);
    const std::string script = directory.file("run.sh");
    writeScript(script, "trap : INT\n" + binary +
                            " check -p -.0125 --format summary -o out.txt BIG.XMT HILLTOP.RCV\n"
                            "echo \"ended with $?\"\nexec sleep 60\n");
    TmuxSession session(script, directory.path);
    ASSERT_TRUE(session.waitForText("products/s")) << session.screen();
    session.sendKeys({"C-c"});
    ASSERT_TRUE(session.waitForText("ended with")) << session.screen();
    EXPECT_NE(session.screen().find("ended with " + std::to_string(128 + SIGINT)), std::string::npos) << session.screen();
    EXPECT_EQ(session.screen().find("products/s"), std::string::npos) << session.screen();
    EXPECT_FALSE(std::filesystem::exists(directory.file("out.txt")));
}

// A run on every core that lasts many seconds: 2 400 transmitters across
// 150-174 MHz to the third harmonic, two receivers at the ends of 88-108
// MHz with a passband of 1 kHz. SIGTERM and SIGINT end `check` at once
// with the signal's status, nothing of it left; its report ends on whole
// conflict lines and a last line saying it is incomplete.
TEST_F(E2eCheck, SignalsDuringARunOnEveryCoreEndItAtOnceOnAWholeLine) {
    constexpr int transmitterCount = 2400;
    std::string transmitters;
    for (int i = 0; i < transmitterCount; ++i)
        transmitters += std::to_string(150 + 24.0 * (i * 7919 % transmitterCount) / transmitterCount) + "\r\n";
    writeWholeFile(directory.file("WIDE.XMT"), transmitters);
    writeWholeFile(directory.file("WIDE.RCV"), "88\r\n108\r\n");
    const std::string script = directory.file("run.sh");
    writeScript(script, "exec " + binary + " check -p .001 -o out.txt WIDE.XMT WIDE.RCV\n");
    const unsigned cores = std::thread::hardware_concurrency();
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove(directory.file("out.txt"));
        TmuxSession session(script, directory.path);
        const std::string out = directory.file("out.txt");
        for (int waited = 0; waited < 3000 && readWholeFile(out).find("\r\nR ") == std::string::npos; ++waited)
            usleep(20000);
        usleep(300000);
        const int pid = session.panePid();
        if (cores > 1) {
            EXPECT_EQ(threadCount(pid), static_cast<int>(cores))
                << "a thread for every core, the program's own among them";
        }
        const double seconds = secondsUntilEnded(
            pid, [&] { ::kill(pid, signal); }, 10);
        EXPECT_LT(seconds, 2.0);
        RecordProperty("signal_" + std::to_string(signal) + "_seconds", std::to_string(seconds));
        ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
        EXPECT_EQ(session.exitStatus(), 128 + signal);
        EXPECT_EQ(sessionMembers(pid), std::vector<int>{});
        std::string report = readWholeFile(out);
        const std::size_t first = report.find("\r\nR ");
        ASSERT_NE(first, std::string::npos);
        const std::string last = std::string("*** The report is incomplete: its run was stopped by ") +
                                 (signal == SIGTERM ? "SIGTERM" : "SIGINT") + " ***\r\n";
        ASSERT_TRUE(report.ends_with(")\r\n" + last))
            << report.substr(report.size() - std::min<std::size_t>(report.size(), 300));
        report.resize(report.size() - last.size());
        EXPECT_EQ(report.find("Total Seconds to Compute was"), std::string::npos) << "the run was too short";
        for (std::size_t start = first + 2; start < report.size();) {
            const std::size_t end = report.find("\r\n", start);
            ASSERT_TRUE(report.compare(start, 2, "R ") == 0 && report[end - 1] == ')')
                << report.substr(start, end - start);
            start = end + 2;
        }
    }
}

// What `make install` and the package put in place: the binary and its man page.
TEST(E2eInstall, AnInstalledBinaryRunsAndHasItsManPage) {
    TempDirectory prefix;
    const std::string build = std::filesystem::path(binary).parent_path().string();
    const CommandResult installed = runCommand({"cmake", "--install", build, "--prefix", prefix.path});
    ASSERT_EQ(installed.status, 0) << installed.output;
    const CommandResult version = runCommand({prefix.file("bin/zendrovar"), "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, runCommand({binary, "--version"}).output);
    const CommandResult manual = runCommand({"gzip", "-dc", prefix.file("share/man/man1/zendrovar.1.gz")});
    EXPECT_EQ(manual.status, 0) << manual.output;
    EXPECT_NE(manual.output.find(".TH ZENDROVAR 1"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(prefix.file("share/doc/zendrovar/copyright")));
}

}  // namespace
}  // namespace zv::testing
