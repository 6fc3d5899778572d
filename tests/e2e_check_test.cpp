// The program binary's command line: `zendrovar check` on the sample sites,
// its exit statuses and messages, --help and --version, the report a run to
// the file writes, the progress bar on a terminal, and an installation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/samples.h"
#include "support/tmux.h"

extern char** environ;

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

TEST_F(E2eCheck, UsageErrorsPrintTheReasonAndWhereHelpIsOnStandardErrorWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"check"},
        {"check", "HILLTOP.XMT"},
        {"check", "--colour", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"check", "-H", "10", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"check", "-H", "0", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"check", "--format", "pdf", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"check", "--threads", "0", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"check", "-p", "-0.0125", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"check", "-p", "", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"check", "--max-order", "2", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"suggest", "--receiver", "--band", "150-151", "-p", "-1", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"import", "-o", "SITE.csv", "HILLTOP.XMT"},
        {"export", "--xmt", "A.XMT", "HILLTOP.csv"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        const Outcome outcome = zendrovar(arguments);
        EXPECT_EQ(outcome.status, 2) << arguments.back();
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(outcome.err.starts_with("zendrovar: ")) << outcome.err;
        // The reason is one line, the pointer to the command's help the other.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 2) << outcome.err;
        EXPECT_TRUE(outcome.err.ends_with("\nTry 'zendrovar " + arguments.front() + " --help'.\n")) << outcome.err;
    }
    const Outcome unknown = zendrovar({"chekc", "HILLTOP.XMT", "HILLTOP.RCV"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "zendrovar: unknown command chekc\nTry 'zendrovar --help'.\n");
}

// ZENDROVAR_THREADS stands for --threads when that is not given and is held
// to its rule: a value it refuses stops check and suggest, naming the
// variable; a value it takes gives what the default gives.
TEST_F(E2eCheck, AThreadsVariableOutsideOneTo1024StopsCheckAndSuggest) {
    const std::vector<std::vector<std::string>> commands = {
        {"check", "-q", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"suggest", "-q", "--receiver", "--band", "150-151", "HILLTOP.XMT", "HILLTOP.RCV"},
    };
    auto withVariable = [](const std::string& value) {
        return "ZENDROVAR_THREADS='" + value + "'; export ZENDROVAR_THREADS; ";
    };
    struct Case {
        const char* value;
        bool refused;
    };
    const Case cases[] = {{"0", true},  {"-1", true},    {"abc", true},
                          {"2x", true}, {"", true},      {"99999999999999999999", true},
                          {"1", false}, {"1024", false}, {"1025", true}};
    for (const std::vector<std::string>& command : commands) {
        const Outcome reference = zendrovar(command, "> \"$OUT\"", "unset ZENDROVAR_THREADS; ");
        ASSERT_EQ(reference.err, "") << command[0];
        for (const Case& c : cases) {
            SCOPED_TRACE(command[0] + " with \"" + c.value + "\"");
            const Outcome outcome = zendrovar(command, "> \"$OUT\"", withVariable(c.value));
            if (c.refused) {
                EXPECT_EQ(outcome.status, 2);
                EXPECT_EQ(outcome.err, std::string("zendrovar: ZENDROVAR_THREADS must be a whole number from 1 to 1024, "
                                                   "not \"") +
                                           c.value + "\"\n");
                EXPECT_EQ(outcome.out, "");
            } else {
                EXPECT_EQ(outcome.status, reference.status);
                EXPECT_EQ(outcome.err, "");
                EXPECT_EQ(masked(outcome.out), masked(reference.out));
            }
        }
        // Given --threads, the variable is not what counts.
        std::vector<std::string> given = command;
        given.insert(given.begin() + 1, {"--threads", "2"});
        const Outcome outcome = zendrovar(given, "> \"$OUT\"", withVariable("abc"));
        EXPECT_EQ(outcome.status, reference.status) << command[0];
        EXPECT_EQ(outcome.err, "") << command[0];
    }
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
    for (const char* words :
         {"--harmonic", "--passband", "--format", "--output", "--max-order", "--threads", "--lenient", "--quiet"})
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
        {{"suggest", "--receiver", "--band", "150-151", "HILLTOP.XMT", "HILLTOP.RCV"},
         "> /dev/full",
         "zendrovar: Cannot write standard output: No space left on device\n"},
        {{"--help"}, "> /dev/full", "zendrovar: Cannot write standard output: No space left on device\n"},
        {{"--version"}, "> /dev/full", "zendrovar: Cannot write standard output: No space left on device\n"},
        {{"check", "--help"}, "> /dev/full", "zendrovar: Cannot write standard output: No space left on device\n"},
        {{"suggest", "--help"}, "> /dev/full", "zendrovar: Cannot write standard output: No space left on device\n"},
        {{"suggest", "--version"}, "> /dev/full", "zendrovar: Cannot write standard output: No space left on device\n"},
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

// -o /dev/stdout is standard output and -o /dev/null the null device, as
// they are to any program: one gets what a run without -o prints, the
// other nothing, with the run's own status, and no file appears.
TEST_F(E2eCheck, TheStandardOutputAndNullDevicesAreWrittenAsDevices) {
    const std::vector<std::vector<std::string>> commands = {
        {"check", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"check", "--format", "csv", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"check", "--format", "summary", "HILLTOP.csv"},
        {"check", "--format", "csv", "TOWER.XMT", "TOWER.RCV"},
        {"suggest", "--receiver", "--band", "150-150.1", "HILLTOP.XMT", "HILLTOP.RCV"},
        {"suggest", "--transmitter", "--format", "csv", "--band", "150-150.1", "HILLTOP.csv"},
    };
    const auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(directory.path), std::filesystem::directory_iterator());
    };
    const auto before = entries();
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[2] + " " + command.back());
        const Outcome plain = zendrovar(command);
        ASSERT_EQ(plain.err, "");
        std::vector<std::string> toDevice = command;
        toDevice.insert(toDevice.begin() + 1, {"-o", "/dev/stdout"});
        const Outcome toStandardOutput = zendrovar(toDevice);
        EXPECT_EQ(toStandardOutput.status, plain.status);
        EXPECT_EQ(toStandardOutput.err, "");
        EXPECT_EQ(masked(toStandardOutput.out), masked(plain.out));
        toDevice[2] = "/dev/null";
        const Outcome toNull = zendrovar(toDevice);
        EXPECT_EQ(toNull.status, plain.status);
        EXPECT_EQ(toNull.err, "");
        EXPECT_EQ(toNull.out, "");
    }
    EXPECT_EQ(entries(), before);
}

// Standard output a pipe that is full and does not wait (its reader set it
// non-blocking and reads only at the end): the csv stops with status 2 and
// the reason, rather than leaving a table cut short with status 0 or 1.
TEST_F(E2eCheck, ACsvToAFullPipeIsStatusTwoWithTheReason) {
    std::string transmitters, receivers;
    for (int i = 0; i < 30; ++i) transmitters += std::to_string(150 + i * 0.37) + "\r\n";
    for (int i = 0; i < 100; ++i) receivers += std::to_string(150 + i * 0.11) + "\r\n";
    writeWholeFile(directory.file("BIG.XMT"), transmitters);
    writeWholeFile(directory.file("BIG.RCV"), receivers);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(pipe[1], F_SETFL, ::fcntl(pipe[1], F_GETFL) | O_NONBLOCK), 0);
    const std::string errors = captures.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = {binary, "check", "-q", "--format", "csv", "-p", "0.05", "BIG.XMT", "BIG.RCV"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(directory.path);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    std::filesystem::current_path(before);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::string written;
    char buffer[65536];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) written.append(buffer, got);
    ::close(pipe[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(readWholeFile(errors), "zendrovar: Cannot write standard output: Resource temporarily unavailable\n");
    EXPECT_TRUE(written.starts_with("receiver_mhz,product_mhz,")) << written.substr(0, 100);
}

// A site file line that is no frequency stops check and suggest before any
// output: each named by file and line, status 2; --lenient reads it as the
// interactive program does, as 0 MHz.
TEST_F(E2eCheck, ALineThatIsNoFrequencyStopsTheCommandWithStatusTwo) {
    writeWholeFile(directory.file("TYPO.XMT"), "151.025\r\n152,05\r\n153.075\r\n");
    const std::string message = "zendrovar: TYPO.XMT:2: \"152,05\" is not a frequency in MHz\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"check", "TYPO.XMT", "HILLTOP.RCV"},
          {"check", "--format", "csv", "-o", "out.csv", "TYPO.XMT", "HILLTOP.RCV"},
          {"suggest", "--transmitter", "--band", "150-151", "TYPO.XMT", "HILLTOP.RCV"}}) {
        const Outcome outcome = zendrovar(arguments);
        EXPECT_EQ(outcome.status, 2) << arguments.back();
        EXPECT_EQ(outcome.err, message);
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(directory.file("out.csv")));
    const Outcome lenient = zendrovar({"check", "--lenient", "--format", "csv", "TYPO.XMT", "HILLTOP.RCV"});
    EXPECT_EQ(lenient.status, 1);
    EXPECT_EQ(lenient.err, "");
    // 152 is the transmitter of the line's "152": 2 x 151.025 - 152 = 150.05,
    // no receiver; 153.075 still hits its own receiver.
    EXPECT_NE(lenient.out.find("153.075,153.0750,0.000,1,153.0750,1,,,,,,,1,,,,,,\n"), std::string::npos) << lenient.out;
    EXPECT_EQ(lenient.out.find("150,150.0000"), std::string::npos) << lenient.out;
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

// Transmitters 7 channels of 12.5 kHz apart from 140 MHz, so that up to
// 342 of them make every product on that grid of 87.5 kHz.
void writeBigSite(const std::string& path, int transmitterCount) {
    std::string transmitters;
    for (int i = 0; i < transmitterCount; ++i) transmitters += std::to_string(140 + 0.0125 * (7 * i % 2400)) + "\r\n";
    writeWholeFile(path, transmitters);
}

// Receivers 3 channels off that grid from 100 to 520 MHz, around every
// product: none falls within 12.5 kHz of one, yet each is compared, so that
// on one thread under the sanitizers 150 transmitters make a run of about a
// second, 240 one of some seconds and 600 (off the grid beyond 342) a long
// one.
void writeDenseReceivers(const std::string& path) {
    std::string receivers;
    for (int m = 1143; m < 5943; ++m) receivers += std::to_string(0.0125 * (7 * m + 3)) + "\r\n";
    writeWholeFile(path, receivers);
}

void writeScript(const std::string& path, const std::string& text) {
    writeWholeFile(path, "#!/bin/sh\n" + text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

struct BarCase {
    const char* name;
    bool quiet;
    int columns;
    int transmitters;
    const char* line;  // "": no bar
};

void PrintTo(const BarCase& c, std::ostream* out) { *out << c.name; }

class E2eCheckBar : public SampleSitesTest, public ::testing::WithParamInterface<BarCase> {};

// On a terminal the run shows a one-line bar on standard error, and takes
// it away at the end; --quiet shows none, from start to end. A narrow
// terminal gets a line that fits, without the bar itself, so that it never
// wraps. The dense receivers keep the bar there long enough to be seen;
// the quiet run lasts well past the tenth of a second after which a bar
// is first drawn, and its screen is looked at all through it.
TEST_P(E2eCheckBar, AProgressBarOnATerminalIsGoneAtTheEnd) {
    const BarCase& c = GetParam();
    writeBigSite(directory.file("BIG.XMT"), c.transmitters);
    writeDenseReceivers(directory.file("DENSE.RCV"));
    const std::string script = directory.file("run.sh");
    writeScript(script, "exec " + binary + " check --threads 1 " + (c.quiet ? "-q " : "") +
                            "--format summary -o out.txt BIG.XMT DENSE.RCV\n");
    TmuxSession session(script, directory.path, {c.columns, 25});
    if (c.quiet) {
        bool barSeen = false;
        while (!barSeen && session.query("#{pane_dead}") != "1")
            barSeen = session.screen().find("products/s") != std::string::npos;
        EXPECT_FALSE(barSeen) << session.screen();
    } else {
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

// Each its own test, so that they run side by side.
INSTANTIATE_TEST_SUITE_P(
    E2eCheck, E2eCheckBar,
    ::testing::Values(BarCase{"Wide", false, 80, 240, "^ *\\d+% \\[#*\\.*\\] \\d+ products/s, \\d+:\\d\\d left$"},
                      BarCase{"Narrow", false, 40, 240, "^ *\\d+% \\d+ products/s, \\d+:\\d\\d left$"},
                      BarCase{"Quiet", true, 80, 150, ""}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return info.param.name; });

// Ctrl-C stops the run as it stops any command and takes the bar with it;
// the summary, written only at the end, is not there at all. The shell
// around it stays to show what is left on the terminal. The dense
// receivers make a long run, as above.
TEST_F(E2eCheck, CtrlCEndsTheRunAndTakesTheBarAway) {
    writeBigSite(directory.file("BIG.XMT"), 600);
    writeDenseReceivers(directory.file("DENSE.RCV"));
    const std::string script = directory.file("run.sh");
    writeScript(script, "trap : INT\n" + binary +
                            " check --format summary -o out.txt BIG.XMT DENSE.RCV\n"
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
        const int pid = session.panePid();
        if (cores > 1) {
            EXPECT_EQ(threadCountOnceAtLeast(pid, static_cast<int>(cores), 10), static_cast<int>(cores))
                << "a thread for every core, the program's own among them";
        }
        const double seconds = secondsUntilEnded(
            pid, [&] { ::kill(pid, signal); }, 10);
        // How soon the engine answers is its fake clock's to say (EngineRun);
        // what only a real process shows is that every thread stops and the
        // program is gone: the 5 s are for a machine loaded by other tests,
        // far below the half a minute the run would have left.
        EXPECT_LT(seconds, 5.0);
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
