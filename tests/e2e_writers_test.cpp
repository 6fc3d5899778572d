// Report files with real processes: two `check -o` runs on one file at
// once, runs killed half way and then followed by another, a file-size
// limit and a full disk cutting a write, and a run that waits for another
// writer on a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/samples.h"
#include "support/tmux.h"

namespace zv::testing {
namespace {

const std::string binary = ZV_BINARY;
constexpr std::string_view cutShortText = "*** The line above was cut short: its report is incomplete ***";
constexpr std::string_view reportTitle = "                       Zendrovar Conflict Report\r\n";
constexpr std::string_view unfinishedText = "*** The report above has no totals: it is incomplete ***";

// The report with its clock figures blanked, which differ between runs.
// (Found by hand: a regular expression over megabytes takes minutes under
// the sanitizers.)
std::string unclocked(std::string report) {
    auto blank = [&](std::string_view label, std::string_view until) {
        for (std::size_t at = report.find(label); at != std::string::npos; at = report.find(label, at)) {
            at += label.size();
            const std::size_t end = report.find(until, at);
            if (end == std::string::npos) return;
            std::fill(report.begin() + static_cast<std::ptrdiff_t>(at), report.begin() + static_cast<std::ptrdiff_t>(end),
                      '#');
        }
    };
    blank("Time Now ", "  ");
    blank("Today's Date ", "\r\n");
    blank("Total Seconds to Compute was:", "\r\n");
    return report;
}

// Whether two texts of megabytes are the same; if not, where they part.
// (The diff gtest prints for strings that differ takes gigabytes here.)
::testing::AssertionResult sameText(const std::string& got, const std::string& expected) {
    if (got == expected) return ::testing::AssertionSuccess();
    const auto parted = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    const std::size_t at = static_cast<std::size_t>(parted.first - got.begin());
    const std::size_t from = at < 80 ? 0 : at - 80;
    return ::testing::AssertionFailure() << "the texts of " << got.size() << " and " << expected.size()
                                         << " bytes part at byte " << at << ": \"" << got.substr(from, 160)
                                         << "\" where \"" << expected.substr(from, 160) << "\" was expected";
}

// A site whose report runs to tens of megabytes: wide passbands over a
// crowded band.
void writeLargeSite(const std::string& directory, const std::string& name, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> band(150, 174);
    auto frequencies = [&](int count) {
        std::string text;
        char line[32];
        for (int i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, "%.4f\r\n", band(random));
            text += line;
        }
        return text;
    };
    writeWholeFile(directory + "/" + name + ".XMT", frequencies(80));
    writeWholeFile(directory + "/" + name + ".RCV", frequencies(200));
}

// `zendrovar check -q -o OUT NAME.XMT NAME.RCV` in `directory`, started and
// not waited for; standard error to `errors`, and a file-size limit when
// one is given.
pid_t startCheck(const std::string& directory, const std::string& out, const std::string& site,
                 const std::string& errors = "/dev/null", rlim_t sizeLimit = RLIM_INFINITY) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (sizeLimit != RLIM_INFINITY) {
        const rlimit limit{sizeLimit, sizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const std::string transmitters = site + ".XMT";
    const std::string receivers = site + ".RCV";
    ::execl(binary.c_str(), binary.c_str(), "check", "-q", "-o", out.c_str(), transmitters.c_str(), receivers.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
}

int waitStatus(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int exitCode(pid_t child) {
    const int status = waitStatus(child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class E2eWriters : public SampleSitesTest {
protected:
    void SetUp() override {
        SampleSitesTest::SetUp();
        writeLargeSite(directory.path, "A", 20261226);
        writeLargeSite(directory.path, "B", 1226);
    }
    // The report of a run alone, to a file of its own.
    std::string referenceReport(const std::string& site) {
        const std::string name = "reference-" + site + ".dat";
        EXPECT_EQ(exitCode(startCheck(directory.path, name, site)), 1);
        return readWholeFile(directory.file(name));
    }
};

// Two runs appending to one file at once: the second waits for the first,
// so the file holds both reports whole, one after the other.
TEST_F(E2eWriters, TwoChecksOnOneFileAtOnceGiveBothReportsWhole) {
    const std::string a = referenceReport("A");
    const std::string b = referenceReport("B");
    ASSERT_GT(a.size(), 4u << 20) << "a report large enough to take many writes";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove(directory.file("same.dat"));
        const pid_t first = startCheck(directory.path, "same.dat", "A");
        const pid_t second = startCheck(directory.path, "same.dat", "B");
        EXPECT_EQ(exitCode(first), 1);
        EXPECT_EQ(exitCode(second), 1);
        const std::string both = readWholeFile(directory.file("same.dat"));
        RecordProperty("bytes_expected_" + std::to_string(round), std::to_string(a.size() + b.size()));
        RecordProperty("bytes_got_" + std::to_string(round), std::to_string(both.size()));
        ASSERT_EQ(both.size(), a.size() + b.size());
        const std::string order = unclocked(both.substr(0, a.size())) == unclocked(a) ? "AB" : "BA";
        const std::string& head = order == "AB" ? a : b;
        const std::string& tail = order == "AB" ? b : a;
        EXPECT_TRUE(sameText(unclocked(both.substr(0, head.size())), unclocked(head))) << order;
        EXPECT_TRUE(sameText(unclocked(both.substr(head.size())), unclocked(tail))) << order;
    }
}

// A line that starts as a conflict line does: "R", the receiver's figure, " = (T".
bool looksLikeConflictLine(std::string_view line) {
    if (!line.starts_with("R ")) return false;
    const std::size_t equals = line.find(" = (T ");
    if (equals == std::string_view::npos || equals < 3) return false;
    const std::string_view figure = line.substr(2, equals - 2);
    return figure.find_first_not_of(" 0123456789.") == std::string_view::npos && figure.back() != ' ';
}

// The kills of the test below, in shards of their own that run side by
// side, each with its moments drawn from a seed of its own.
class E2eKilledWriters : public E2eWriters, public ::testing::WithParamInterface<unsigned> {};

// Waits until the file holds `bytes`, or until `child` has ended (it is
// left unreaped, to be killed and waited for as before).
void waitForBytesOrEnd(const std::string& path, std::uintmax_t bytes, pid_t child) {
    for (int waited = 0; waited < 60000; ++waited) {
        std::error_code error;
        if (std::filesystem::file_size(path, error) >= bytes && !error) return;
        siginfo_t ended{};
        if (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == child)
            return;
        usleep(1000);
    }
}

// Runs killed at random moments of a large report, each followed by a
// whole run to the same file: every line that reads as a conflict line is
// one of the reference's, or is followed by the line saying it was cut
// short. The second report follows whole, so that only the lines up to it
// are looked at one by one. A moment is a size the file has grown to, so
// that the kills fall all over the report however fast the machine is.
TEST_P(E2eKilledWriters, AKilledRunsLastLineNeverReadsAsAConflictLine) {
    const std::string reference = referenceReport("A");
    const std::string referenceUnclocked = unclocked(reference);
    std::set<std::string> referenceLines;
    for (const std::string& line : splitLines(reference, "\r\n")) referenceLines.insert(line);
    std::mt19937 random(20261226 + GetParam());
    int cut = 0;
    constexpr int kills = 6;
    std::uniform_int_distribution<std::uintmax_t> moment(0, reference.size() - 1);
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE(kill);
        std::filesystem::remove(directory.file("out.dat"));
        const pid_t run = startCheck(directory.path, "out.dat", "A");
        waitForBytesOrEnd(directory.file("out.dat"), moment(random), run);
        ::kill(run, SIGKILL);
        waitStatus(run);
        const std::string killed = readWholeFile(directory.file("out.dat"));
        // Cut right after a CR, the line's text is whole: it only gets its LF.
        const bool endsOnCarriageReturn = killed.ends_with("\r");
        const bool endsMidLine = !killed.empty() && !killed.ends_with("\n") && !endsOnCarriageReturn;
        cut += endsMidLine ? 1 : 0;
        EXPECT_EQ(exitCode(startCheck(directory.path, "out.dat", "A")), 1);
        const std::string after = readWholeFile(directory.file("out.dat"));
        ASSERT_TRUE(after.starts_with(killed));
        const std::string added = after.substr(killed.size());
        const std::string marker = "\r\n" + std::string(cutShortText) + "\r\n";
        EXPECT_EQ(added.starts_with(marker), endsMidLine);
        if (endsOnCarriageReturn) {
            EXPECT_TRUE(added.starts_with("\n"));
        }
        std::size_t before = endsMidLine ? marker.size() : endsOnCarriageReturn ? 1 : 0;
        // A kill between two lines, or before the totals: the report is said to be incomplete.
        const bool ended =
            killed.empty() || killed.ends_with(reference.substr(reference.rfind("Total Computations completed:")));
        if (!endsMidLine && !ended) {
            const std::string note = std::string(unfinishedText) + "\r\n";
            EXPECT_EQ(added.substr(before, note.size()), note);
            before += note.size();
        }
        EXPECT_TRUE(sameText(unclocked(added.substr(before)), referenceUnclocked));
        const std::vector<std::string> lines = splitLines(after.substr(0, killed.size() + before), "\r\n");
        for (std::size_t l = 0; l < lines.size(); ++l) {
            if (!looksLikeConflictLine(lines[l]) || referenceLines.count(lines[l]) != 0) continue;
            EXPECT_TRUE(l + 1 < lines.size() && lines[l + 1] == cutShortText) << "a false conflict line: " << lines[l];
        }
    }
    RecordProperty("kills", kills);
    RecordProperty("kills_that_cut_a_line", cut);
}

INSTANTIATE_TEST_SUITE_P(E2eWriters, E2eKilledWriters, ::testing::Range(0u, 5u));

// What an append left after the text `before`: `start`, then the whole
// report. Compared without printing megabytes when it fails.
void expectAppended(const std::string& after, const std::string& before, const std::string& start,
                    const std::string& report) {
    ASSERT_TRUE(after.starts_with(before)) << "the text before is kept";
    const std::string expected = start + std::string(reportTitle);
    EXPECT_EQ(after.substr(before.size(), expected.size()), expected);
    EXPECT_TRUE(unclocked(after.substr(before.size() + start.size())) == unclocked(report)) << "the report follows whole";
}

// A file-size limit that falls inside a line: the run stops with status 2
// and says that the part of a line was taken off; the file ends on the last
// whole line, and the next run appends after it as after any whole report.
TEST_F(E2eWriters, AFileSizeLimitLeavesTheReportOnAWholeLine) {
    const std::string reference = referenceReport("A");
    for (rlim_t limit : {rlim_t{1000}, rlim_t{65536 + 37}, rlim_t{(3 << 20) + 11}}) {
        SCOPED_TRACE(limit);
        std::filesystem::remove(directory.file("out.dat"));
        const std::string errors = captures.file("limit.err");
        EXPECT_EQ(exitCode(startCheck(directory.path, "out.dat", "A", errors, limit)), 2);
        EXPECT_EQ(readWholeFile(errors),
                  "zendrovar: Cannot write \"out.dat\": File too large; the line it cut short was taken off\n");
        const std::string limited = readWholeFile(directory.file("out.dat"));
        EXPECT_LE(limited.size(), limit);
        EXPECT_GT(limited.size() + 100, limit) << "filled up to the limit's last whole line";
        EXPECT_TRUE(limited.ends_with("\r\n"));
        EXPECT_TRUE(sameText(unclocked(limited), unclocked(reference.substr(0, limited.size()))));
        EXPECT_EQ(exitCode(startCheck(directory.path, "out.dat", "A")), 1);
        expectAppended(readWholeFile(directory.file("out.dat")), limited, std::string(unfinishedText) + "\r\n",
                       reference);
    }
}

// A disk that fills: a small tmpfs of a mount namespace of its own, where
// this machine allows one.
TEST_F(E2eWriters, AFullDiskLeavesTheReportOnAWholeLine) {
    const std::string script =
        "mount -t tmpfs -o size=256k tmpfs small && cp A.XMT A.RCV small && cd small && "
        "\"$0\" check -q -o out.dat A.XMT A.RCV 2> ../full.err; status=$?; "
        "cp out.dat ../full.dat; exit $status";
    std::filesystem::create_directory(directory.file("small"));
    const CommandResult result = runCommand({"unshare", "-m", "sh", "-c", script, binary}, directory.path);
    if (!std::filesystem::exists(directory.file("full.dat"))) GTEST_SKIP() << "no tmpfs may be mounted here";
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(readWholeFile(directory.file("full.err")),
              "zendrovar: Cannot write \"out.dat\": No space left on device; the line it cut short was taken off\n");
    const std::string full = readWholeFile(directory.file("full.dat"));
    EXPECT_GT(full.size(), 200u << 10);
    EXPECT_TRUE(full.ends_with("\r\n"));
    const std::string reference = referenceReport("A");
    EXPECT_TRUE(sameText(unclocked(full), unclocked(reference.substr(0, full.size()))));
    EXPECT_EQ(exitCode(startCheck(directory.path, "full.dat", "A")), 1);
    expectAppended(readWholeFile(directory.file("full.dat")), full, std::string(unfinishedText) + "\r\n", reference);
}

// Waits until the file holds a report's header and a whole conflict line.
bool holdsAConflictLine(const std::string& path) {
    const std::string text = readWholeFile(path);
    const std::size_t first = text.find("\r\nR ");
    return first != std::string::npos && text.find("\r\n", first + 2) != std::string::npos;
}

// Stops a child and waits until it is: false when it had ended (it is then
// reaped).
bool stopped(pid_t child) {
    if (::kill(child, SIGSTOP) != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    return WIFSTOPPED(status);
}

// Lets a run go on a millisecond at a time, stopped in between, until its
// file holds a whole conflict line: it is then left stopped. A run stopped
// only once it was seen to write could have ended by then on a fast
// machine; held like this, the most it can do unseen is a burst's work.
// False when it ended all the same.
bool stoppedAfterAConflictLine(pid_t child, const std::string& path) {
    while (stopped(child)) {
        if (holdsAConflictLine(path)) return true;
        ::kill(child, SIGCONT);
        usleep(1000);
    }
    return false;
}

// A run started by `start` (into a fresh `path`) and held stopped after its
// first conflict line; -1 when every try ended before that.
template <typename Start>
pid_t heldAfterAConflictLine(const std::string& path, Start&& start) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::filesystem::remove(path);
        const pid_t run = start();
        if (stoppedAfterAConflictLine(run, path)) return run;
    }
    return -1;
}

// A check killed once its conflict lines are in the file, stopped first so
// that the file read is the one the kill leaves: the next report to the
// file starts with the line saying the one above is incomplete (or, after
// a cut line, the line saying so).
TEST_F(E2eWriters, AReportKilledBetweenLinesIsMarkedByTheNextOne) {
    const std::string reference = referenceReport("A");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const pid_t run =
            heldAfterAConflictLine(directory.file("out.dat"), [&] { return startCheck(directory.path, "out.dat", "A"); });
        ASSERT_GT(run, 0) << "no run was held before its end";
        const std::string killed = readWholeFile(directory.file("out.dat"));
        ASSERT_EQ(::kill(run, SIGKILL), 0);
        EXPECT_EQ(exitCode(run), 128 + SIGKILL);
        EXPECT_EQ(exitCode(startCheck(directory.path, "out.dat", "A")), 1);
        const std::string note =
            killed.ends_with("\n")   ? std::string(unfinishedText) + "\r\n"
            : killed.ends_with("\r") ? "\n" + std::string(unfinishedText) + "\r\n"
                                     : "\r\n" + std::string(cutShortText) + "\r\n";
        expectAppended(readWholeFile(directory.file("out.dat")), killed, note, reference);
    }
}

// 2 400 transmitters across 150-174 MHz to the third harmonic, two
// receivers at the ends of 88-108 MHz with a passband of 1 kHz: a run with
// its conflict lines spread over it.
void writeSlowSite(const std::string& directory) {
    std::string transmitters;
    for (int i = 0; i < 2400; ++i) transmitters += std::to_string(150 + 24.0 * (i * 7919 % 2400) / 2400) + "\r\n";
    writeWholeFile(directory + "/SLOW.XMT", transmitters);
    writeWholeFile(directory + "/SLOW.RCV", "88\r\n108\r\n");
}

pid_t startSlowCheck(const std::string& directory) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
    ::execl(binary.c_str(), binary.c_str(), "check", "-q", "-p", ".001", "-o", "out.dat", "SLOW.XMT", "SLOW.RCV",
            static_cast<char*>(nullptr));
    ::_exit(127);
}

// Two signals that find the run before it noticed the first (as timeout(1)
// sends them, to the command and then to its group): both are made
// pending while the run is stopped, and handled one after the other as it
// goes on. The second ends the command at once, and the report still ends
// on whole lines and the line saying it is incomplete; SIGUSR1 and SIGALRM
// do what SIGTERM does.
TEST_F(E2eWriters, ASecondSignalDuringTheFirstStillEndsTheReportWithItsLine) {
    writeSlowSite(directory.path);
    const std::vector<std::pair<int, int>> cases = {
        {SIGHUP, SIGTERM}, {SIGINT, SIGTERM}, {SIGUSR1, SIGALRM}, {SIGTERM, SIGUSR1}};
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(std::to_string(first) + "," + std::to_string(second));
        const pid_t run =
            heldAfterAConflictLine(directory.file("out.dat"), [&] { return startSlowCheck(directory.path); });
        ASSERT_GT(run, 0) << "no run was held before its end";
        ASSERT_EQ(::kill(run, first), 0);
        ASSERT_EQ(::kill(run, second), 0);
        ASSERT_EQ(::kill(run, SIGCONT), 0);
        const int status = exitCode(run);
        EXPECT_TRUE(status == 128 + first || status == 128 + second) << status;
        const std::string report = readWholeFile(directory.file("out.dat"));
        const std::size_t last = report.rfind("\r\n", report.size() - 3);
        ASSERT_NE(last, std::string::npos);
        const std::string ending = report.substr(last + 2);
        const std::string named = "*** The report is incomplete: its run was stopped by SIG";
        EXPECT_TRUE(ending.starts_with(named) && ending.ends_with(" ***\r\n")) << ending;
        EXPECT_EQ(report[last - 1], ')') << "after a whole conflict line";
        EXPECT_EQ(report.find(named), last + 2) << "said once";
    }
}

// Another writer holds the file: `check` says on its terminal that it
// waits, Ctrl-C leaves meanwhile with the file as it was, and once the
// other is done the report follows its text. A check that went on past the
// notice would have written its header by the time the notice is seen.
TEST_F(E2eWriters, ACheckWaitsForAnotherWriterSayingSoOnItsTerminal) {
    writeWholeFile(directory.file("same.dat"), "another report\r\n");
    const int held = ::open(directory.file("same.dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string script = directory.file("run.sh");
    writeWholeFile(script, "#!/bin/sh\nexec " + binary + " check -o same.dat HILLTOP.XMT HILLTOP.RCV\n");
    ::chmod(script.c_str(), 0755);
    const std::string notice = "zendrovar: Waiting for \"same.dat\": another run is writing to it (Ctrl-C leaves)";
    {
        TmuxSession session(script, directory.path);
        ASSERT_TRUE(session.waitForText(notice)) << session.screen();
        session.sendKeys({"C-c"});
        ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
        EXPECT_EQ(session.exitStatus(), 128 + SIGINT);
        EXPECT_EQ(readWholeFile(directory.file("same.dat")), "another report\r\n");
    }
    TmuxSession session(script, directory.path);
    ASSERT_TRUE(session.waitForText(notice)) << session.screen();
    EXPECT_EQ(session.query("#{pane_dead}"), "0") << "it waits";
    EXPECT_EQ(readWholeFile(directory.file("same.dat")), "another report\r\n") << "it waits";
    ::close(held);
    ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
    EXPECT_EQ(session.exitStatus(), 1);
    const std::string report = readWholeFile(directory.file("same.dat"));
    EXPECT_TRUE(report.starts_with("another report\r\n                       Zendrovar Conflict Report\r\n")) << report;
    EXPECT_NE(report.find("Total Computations completed:"), std::string::npos);
}

}  // namespace
}  // namespace zv::testing
