// The program binary's `zendrovar suggest` on the sample sites: exit
// statuses and messages, the help, and the README's examples as they run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/samples.h"
#include "support/tmux.h"

namespace zv::testing {
namespace {

// Runs `suggest` as a user would and compares what it returns, prints and writes with results
// worked out another way: a table of cases, the manual page, the `check` command, or the README.
// Most runs go through zendrovar(), which hands back status, standard output and standard error;
// the progress bar needs a terminal, so that test starts a script in a tmux session. Input files
// are written into the fixture's directory and named relative to it on the command line, while
// reference texts are read from the source tree.
const std::string binary = ZV_BINARY;
const std::string source = ZV_SOURCE_DIR;

using E2eSuggest = SampleSitesTest;

TEST_F(E2eSuggest, ExitStatusTellsWhetherACleanCandidateExists) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string error;  // the start of standard error
    };
    const Case cases[] = {
        {{"--transmitter", "--band", "150-160", "HILLTOP.XMT", "HILLTOP.RCV"}, 0, ""},
        {{"--receiver", "--band", "450-470", "--format", "csv", "TOWER.XMT", "TOWER.RCV"}, 0, ""},
        // On the transmitter 151.025 MHz and next to it.
        {{"--receiver", "--band", "151.025-151.0375", "HILLTOP.XMT", "HILLTOP.RCV"}, 1, ""},
        {{"--transmitter", "--band", "153.075-153.075", "-o", "list.txt", "HILLTOP.XMT", "HILLTOP.RCV"}, 1, ""},
        {{"--transmitter", "--band", "150-160", "NONE.XMT", "HILLTOP.RCV"},
         2,
         "zendrovar: Cannot open \"NONE.XMT\": No such file or directory\n"},
        {{"--receiver", "--band", "150-160", "-o", "HILLTOP.RCV", "HILLTOP.XMT", "HILLTOP.RCV"},
         2,
         "zendrovar: Cannot write \"HILLTOP.RCV\": it is a site file of this suggest\n"},
        {{"--band", "150-160", "HILLTOP.XMT", "HILLTOP.RCV"},
         2,
         "zendrovar: say what is new: --transmitter, --receiver or --pair\nTry 'zendrovar suggest --help'.\n"},
        {{"--receiver", "--band", "160-150", "HILLTOP.XMT", "HILLTOP.RCV"}, 2, "zendrovar: the band must be"},
    };
    for (const Case& c : cases) {
        // The table leaves out the subcommand, so it is put in front here. The trace below takes
        // the third argument, which is the band in the cases that name a mode first; a new case
        // needs at least three arguments.
        std::vector<std::string> arguments = {"suggest"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome outcome = zendrovar(arguments);
        SCOPED_TRACE(c.arguments[2]);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_TRUE(outcome.err.starts_with(c.error)) << outcome.err;
        // starts_with("") holds for any text, so the line above proves nothing for a case without
        // an error. This one makes such a case demand an empty standard error.
        EXPECT_EQ(outcome.err.empty(), c.error.empty()) << outcome.err;
        // Standard output stays empty when the run fails or when -o sends the list to a file; in
        // the remaining cases, status 1 without -o included, something must be printed.
        EXPECT_EQ(outcome.out.empty(), c.status == 2 || !outcome.err.empty() ||
                                           std::find(c.arguments.begin(), c.arguments.end(), "-o") != c.arguments.end());
    }
    // Left by the case with -o above: a band whose two ends are both 153.075 holds a single
    // candidate, and status 1 goes with none of them being clean.
    EXPECT_TRUE(readWholeFile(directory.file("list.txt")).ends_with("0 of 1 candidates are clean\n"));
    // The case that names HILLTOP.RCV as its output must be refused before the file is opened for
    // writing, or the site data would be lost.
    EXPECT_EQ(readWholeFile(directory.file("HILLTOP.RCV")), readWholeFile(source + "/examples/HILLTOP.RCV"));
}

TEST_F(E2eSuggest, HelpNamesEveryOption) {
    const Outcome help = zendrovar({"suggest", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: zendrovar suggest (--transmitter | --receiver) --band LOW-HIGH"));
    const std::string manual = readWholeFile(source + "/doc/zendrovar.1.in");
    for (const char* option :
         {"--transmitter", "--receiver", "--band", "--step", "--count", "--harmonic", "--passband", "--deviation",
          "--max-order", "--format", "--output", "--threads", "--lenient", "--quiet"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
        std::string escaped;  // as the man page writes it
        // A hyphen is written \- in the manual's source, so --max-order is looked for as
        // \-\-max\-order.
        for (char ch : std::string(option)) escaped += ch == '-' ? "\\-" : std::string(1, ch);
        EXPECT_NE(manual.find(escaped), std::string::npos) << option;
    }
    EXPECT_NE(zendrovar({"--help"}).out.find("zendrovar suggest"), std::string::npos);
    EXPECT_NE(zendrovar({"check", "--help"}).out.find("--deviation"), std::string::npos);
}

// On a terminal the sweep shows the bar that check shows, and takes it away
// at the end; --quiet shows none. A new receiver's sweep of a site of 600
// transmitters on one thread: four billion products, a second's work or more.
TEST_F(E2eSuggest, AProgressBarOnATerminalIsGoneAtTheEnd) {
    std::string transmitters;
    // 37 and 1920 share no factor, so the 600 channels are all different and lie scattered over
    // 150 to 174 MHz: i = 1 gives 150.4625, and i = 52 gives 1924 % 1920 = 4, so 150.05.
    for (int i = 0; i < 600; ++i) transmitters += std::to_string(150 + 0.0125 * (37 * i % 1920)) + "\r\n";
    writeWholeFile(directory.file("BIG.XMT"), transmitters);
    for (const bool quiet : {false, true}) {
        const std::string script = directory.file("run.sh");
        // With exec the program takes the shell's place, so the session's exit status is the
        // program's own.
        writeWholeFile(script, "#!/bin/sh\nexec " + binary + " suggest --receiver --band 160-161 --threads 1 " +
                                   (quiet ? "-q " : "") + "-o out.txt BIG.XMT HILLTOP.RCV\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        TmuxSession session(script, directory.path);
        if (!quiet) {
            ASSERT_TRUE(session.waitForText("products/s")) << session.screen();
            const std::string bar = session.screenLines().front();
            EXPECT_TRUE(std::regex_search(bar, std::regex("^ *\\d+% \\[#*\\.*\\] \\d+ products/s, \\d+:\\d\\d left$")))
                << bar;
        }
        ASSERT_TRUE(session.waitUntilEnded(120)) << session.screen();
        EXPECT_EQ(session.exitStatus(), 1);
        EXPECT_EQ(session.screen().find("products/s"), std::string::npos) << session.screen();
        // 160 to 161 MHz in steps of 12.5 kHz is 80 steps, so 81 candidates with both ends.
        EXPECT_TRUE(readWholeFile(directory.file("out.txt")).ends_with(" of 81 candidates are clean\n"));
    }
}

// --band 515.2-517.4 --step 0.025 on a site of a 25 kHz grid, windows of
// whole channels: the 89 candidates are 515.2 + k × 0.025 as written
// (515.55, never 515.5500000000001), and each one's count is what check
// adds with that text appended to the site file.
TEST_F(E2eSuggest, CandidatesOnTheGridCountAsCheckReadsThem) {
    const std::string transmitters = "515.3\r\n515.825\r\n516.35\r\n516.9\r\n517.275\r\n";
    const std::string receivers = "515.55\r\n515.775\r\n516.1\r\n516.425\r\n517.025\r\n";
    writeWholeFile(directory.file("GRID.XMT"), transmitters);
    writeWholeFile(directory.file("GRID.RCV"), receivers);
    std::set<std::string> expected;
    for (int k = 0; k <= 88; ++k) {
        const int khz = 515200 + 25 * k;  // in kHz
        // Whole kHz keep rounding out of the expected text. Adding 1000 and dropping the first
        // digit keeps leading zeros: 516025 gives 1025, then "025", so 516.025. The trimming turns
        // 515.550 into 515.55, and 516.000 into 516 once its bare point goes too.
        std::string text = std::to_string(khz / 1000) + "." + std::to_string(1000 + khz % 1000).substr(1);
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
        expected.insert(text);
    }
    // Counts the conflicts `check` finds for a site, one CSV row each, less the header row. Both
    // WITH files are overwritten on each call, so calls must not overlap.
    auto checkLines = [&](const std::string& xmt, const std::string& rcv) {
        writeWholeFile(directory.file("WITH.XMT"), xmt);
        writeWholeFile(directory.file("WITH.RCV"), rcv);
        const Outcome check = zendrovar({"check", "-p", "0.025", "--format", "csv", "WITH.XMT", "WITH.RCV"});
        // A candidate on a transmitter of the site is only a warning.
        EXPECT_EQ(check.err.find("is not"), std::string::npos) << check.err;
        EXPECT_EQ(check.err.find("binary"), std::string::npos) << check.err;
        return static_cast<long long>(outputLines(check.out).size()) - 1;
    };
    const long long without = checkLines(transmitters, receivers);
    for (const std::string mode : {"--transmitter", "--receiver"}) {
        SCOPED_TRACE(mode);
        const Outcome suggest = zendrovar({"suggest", mode, "--band", "515.2-517.4", "--step", "0.025", "-p", "0.025",
                                           "--count", "89", "--format", "csv", "GRID.XMT", "GRID.RCV"});
        EXPECT_EQ(suggest.err, "");
        std::vector<std::string> rows = outputLines(suggest.out);
        // 2.2 MHz in steps of 0.025 gives 89 candidates, and --count 89 asks for them all; the
        // header makes 90. It is an ASSERT because the header is erased next.
        ASSERT_EQ(rows.size(), 90u);
        rows.erase(rows.begin());
        std::set<std::string> printed;
        int conflicting = 0;
        for (const std::string& row : rows) {
            const std::string frequency = row.substr(0, row.find(','));
            printed.insert(frequency);
            // The count is the second column; stoll stops at the first character that is not a
            // digit, so later columns do no harm.
            const long long conflicts = std::stoll(row.substr(frequency.size() + 1));
            conflicting += conflicts > 0 ? 1 : 0;
            const std::string line = frequency + "\r\n";
            // The candidate joins only the list its mode is about, and the site's own conflicts
            // are subtracted, leaving what the candidate alone brings.
            const long long added = mode == "--transmitter" ? checkLines(transmitters + line, receivers) - without
                                                            : checkLines(transmitters, receivers + line) - without;
            EXPECT_EQ(conflicts, added) << frequency;
        }
        // A set hides repeats, but 89 rows that make up 89 different texts leave no room for one.
        EXPECT_EQ(printed, expected);
        // Keeps the comparison from passing on zeros alone.
        EXPECT_GT(conflicting, 20);
    }
}

// Each "$ zendrovar suggest ..." of the README, run on the samples, prints
// the lines below it.
TEST_F(E2eSuggest, TheReadmeExamplesAreWhatTheyPrint) {
    std::stringstream readme(readWholeFile(source + "/README.md"));
    std::vector<std::pair<std::string, std::string>> examples;  // command, output
    bool inExample = false;
    for (std::string line; std::getline(readme, line);) {
        // Tested before the plain "$ " below, which would match too. A further suggest command
        // thus ends one example and starts the next.
        if (line.starts_with("$ zendrovar suggest ")) {
            examples.emplace_back(line.substr(2), "");
            inExample = true;
        } else if (line.starts_with("$ ") || line.starts_with("```")) {
            inExample = false;
        } else if (inExample) {
            examples.back().second += line + "\n";
        }
    }
    // Without this, a README whose examples were no longer recognised would pass with nothing run.
    ASSERT_GE(examples.size(), 2u);
    for (const auto& [command, output] : examples) {
        // Words are split at white space with no shell involved, so an example with quotes, a pipe
        // or a redirection would not run as written.
        std::stringstream words(command);
        std::vector<std::string> arguments;
        for (std::string word; words >> word;) arguments.push_back(word);
        // Drops the program's name, as zendrovar() takes only what follows it.
        arguments.erase(arguments.begin());
        EXPECT_EQ(zendrovar(arguments).out, output) << command;
    }
}

}  // namespace
}  // namespace zv::testing
