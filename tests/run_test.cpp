// Whole runs on the headless front end: the run screen, the report in each
// destination, the summary, and the runs that cannot write their report.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "screen/console.h"
#include "console_testing/headless.h"
#include "intermod/run.h"
#include "run_screen/run_screen.h"
#include "support/filesize.h"
#include "support/full_generation.h"
#include "support/headless.h"

namespace zv {
namespace {

class RunTest : public testing::HeadlessTest {
protected:
    void setSite(State& site, const std::vector<double>& transmitters, const std::vector<double>& receivers,
                 float harmonicOrder, double passband, const std::string& destination) {
        site.transmitFileName = "HILL.XMT";
        site.receiveFileName = "HILL.RCV";
        site.transmitTable.entries = {0.0};
        site.transmitTable.entries.insert(site.transmitTable.entries.end(), transmitters.begin(), transmitters.end());
        site.transmitCount = static_cast<std::int16_t>(transmitters.size());
        site.receiveTable.entries = {0.0};
        site.receiveTable.entries.insert(site.receiveTable.entries.end(), receivers.begin(), receivers.end());
        site.receiveCount = static_cast<std::int16_t>(receivers.size());
        site.settings.harmonicOrder = harmonicOrder;
        site.settings.passband = passband;
        site.settings.outputDestination = destination;
        site.harmonics = harmonicTable(site.transmitTable, site.transmitCount, site.settings.harmonicOrder);
    }
    // The worked example: two transmitters at the second harmonic, two of
    // their twelve products on a receiver.
    void setHill(State& site, const std::string& destination) {
        setSite(site, {151.025, 152.05}, {150.0, 152.05}, 2, 0.0125, destination);
    }
    // Runs to the key wait and past it.
    // Sixteen transmitters whose every product conflicts: some 60 000 lines.
    void setCrowded(State& site, const std::string& destination) {
        std::vector<double> transmitters;
        for (int i = 0; i < 16; ++i) transmitters.push_back(150 + 0.5 * i);
        setSite(site, transmitters, {0}, 3, 1e6, destination);
    }
    Next run(State& site) {
        type({"x"});
        return startTestRun(site);
    }
    std::vector<std::string> screenRows(int from, int to) const {
        std::vector<std::string> rows;
        for (int r = from; r <= to; ++r) rows.push_back(rowText(r));
        return rows;
    }
};

// A row with the progress panel's text from column 62.
std::string besidePanel(std::string left, const std::string& panel) {
    left.resize(61, ' ');
    return left + panel;
}

std::string fileText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::vector<std::string> hillHeader(const std::string& time) {
    return {
        "                       Zendrovar Conflict Report",
        "                 Time Now " + time + "  Today's Date 12-21-2026",
        "",
        "",
        "Transmitter Site File uses in this study :HILL.XMT",
        "Receiver Site File used in this study    :HILL.RCV",
        "",
        "",
        "  The following Xmit Frequencies are being Tested to the 2 Harmonic Order,",
        "  within a Recv PassBand of (+) or (-) .0125 Mhz. ",
        "",
        "",
        "         Xmit= 2                    Recv= 2",
        "",
        "         151.02500                  150.00000",
        "         152.05000                  152.05000",
        "",
        "",
    };
}

const std::vector<std::string> hillLines = {
    "R 150.0000 = (T 151.0250*H2)-(T 152.0500*H1)",
    "R 152.0500 = (T 152.0500)",
};

TEST_F(RunTest, ToTheScreen) {
    setHill(state, "S");
    EXPECT_EQ(run(state), Next::Restart);
    EXPECT_EQ(screenRows(1, 21),
              (std::vector<std::string>{
                  "",
                  " The following Xmit Frequencies are being Tested to the 2 Harmonic Order,",
                  " within a Recv PassBand of (+) or (-) .0125 Mhz. Output is to Screen.",
                  "",
                  "         HILL.XMT                   HILL.RCV",
                  "         Xmit= 2                    Recv= 2",
                  "",
                  "         151.02500                  150.00000",
                  "         152.05000                  152.05000",
                  besidePanel("  ", "Tot Calc        24"),
                  besidePanel("Total Possible Computations are : 24", "Calc Done       24"),
                  besidePanel("Please wait, data processing active ......", "Sec Left       0.0"),
                  besidePanel("  ", "Start Time   12:00"),
                  besidePanel(hillLines[0], "Est Endtime  12:00"),
                  hillLines[1],
                  "",
                  "A total of 2 transmitters and 2 receivers were tested.",
                  "Total Seconds to Compute was:      0.00",
                  "Total Computations completed:        24",
                  "",
                  "",
              }));
    EXPECT_EQ(front.bells, 1);
    EXPECT_FALSE(exists("CONFLICT.DAT"));
    EXPECT_TRUE(front.printed.empty());
}

TEST_F(RunTest, TwoRunsToTheReportFile) {
    front.seconds = 9 * 3600 + 7 * 60 + 5;
    front.secondsPerTimerRead = 0.5;  // start, the loops' start, the one batch's mark, the end: 1.5 seconds
    setHill(state, "F");
    EXPECT_EQ(run(state), Next::Restart);
    EXPECT_EQ(rowText(3), " within a Recv PassBand of (+) or (-) .0125 Mhz. Output to >CONFLICT.DAT");
    EXPECT_EQ(rowText(14), besidePanel("", "Est Endtime   9:07"));
    EXPECT_EQ(rowText(15), "A total of 2 transmitters and 2 receivers were tested.");
    EXPECT_EQ(rowText(16), "Total Seconds to Compute was:      1.50");

    State second;
    front.seconds = 23 * 3600 + 59 * 60 + 59;
    front.secondsPerTimerRead = 0;
    setSite(second, {151.025, 152.05}, {50.0, 60.0}, 2, 0.0125, "F");
    EXPECT_EQ(run(second), Next::Restart);
    EXPECT_EQ(rowText(14), besidePanel("No Conflicts Found with these frequencies!", "Est Endtime  23:59"));

    std::vector<std::string> expected = hillHeader("09:07:05");
    expected.insert(expected.end(), hillLines.begin(), hillLines.end());
    for (const char* line :
         {"", "", "Total Seconds to Compute was:      1.50", "Total Computations completed:        24", ""})
        expected.emplace_back(line);
    std::vector<std::string> secondHeader = hillHeader("23:59:59");
    secondHeader[15] = "         152.05000                   60.00000";
    secondHeader[14] = "         151.02500                   50.00000";
    expected.insert(expected.end(), secondHeader.begin(), secondHeader.end());
    for (const char* line : {"", "", "No Conflicts Found with these site frequencies!", ""}) expected.emplace_back(line);
    EXPECT_EQ(readFile("CONFLICT.DAT"), fileText(expected));
}

// Old reports behind a stray end-of-file mark, and a last line that a full
// disk cut short: the new report goes after all of it, on a line of its own.
TEST_F(RunTest, AReportIsAppendedAfterEveryOldLine) {
    std::string old = "old report\r\n\x1a";
    for (int i = 0; i < 25000; ++i) old += "R 150.0000 = older line " + std::to_string(i) + "\r\n";
    old += "R 151.0000 = cut sh";
    writeFile("CONFLICT.DAT", old);
    setHill(state, "F");
    EXPECT_EQ(run(state), Next::Restart);
    const std::string report = readFile("CONFLICT.DAT");
    ASSERT_GT(report.size(), old.size());
    EXPECT_EQ(report.substr(0, old.size()), old);
    const std::string cutShort = "\r\n" + std::string(cutShortLine) + "\r\n";
    EXPECT_EQ(report.substr(old.size(), cutShort.size() + 23), cutShort + std::string(23, ' '))
        << "the cut line ended, a line saying so, then the title";
    EXPECT_NE(report.find("\r\nTotal Computations completed:        24\r\n", old.size()), std::string::npos);
}

TEST_F(RunTest, ToThePrinter) {
    setHill(state, "P");
    EXPECT_EQ(run(state), Next::Restart);
    EXPECT_EQ(rowText(3), " within a Recv PassBand of (+) or (-) .0125 Mhz. Turn Line Printer ON!");
    EXPECT_EQ(rowText(4), "");
    std::vector<std::string> expected = hillHeader("12:00:00");
    expected.insert(expected.end(), hillLines.begin(), hillLines.end());
    for (const char* line :
         {"", "", "Total Seconds to Compute was:      0.00", "Total Computations completed:        24"})
        expected.emplace_back(line);
    EXPECT_EQ(front.printed, expected);
    EXPECT_EQ(front.printJobsOpened, 1);
    EXPECT_EQ(front.printJobsClosed, 1);
    EXPECT_EQ(front.bells, 2);
    EXPECT_FALSE(exists("CONFLICT.DAT"));
}

// What the printer says of a report it did not print follows the summary,
// whole, on as many rows as it needs.
TEST_F(RunTest, WhereAPrintedReportWentFollowsTheScreenSummaryWhole) {
    front.printerCloseNotice =
        "The print spooler failed: lp: Error - The printer or class does not exist, and the scheduler was asked "
        "about queue \"office\" at localhost:631 without an answer. The report was saved to PRINTER.TXT instead.";
    setHill(state, "P");
    EXPECT_EQ(run(state), Next::Restart);
    int summary = 0;
    for (int r = 1; r <= 25; ++r)
        if (rowText(r).starts_with("Total Computations completed:")) summary = r;
    ASSERT_GT(summary, 0);
    std::string shown;
    for (int r = summary + 1; r <= 25 && !rowText(r).empty(); ++r) {
        EXPECT_EQ(cell(r, 80).ch, ' ') << "row " << r << " runs into the last column";
        shown += (shown.empty() ? "" : " ") + rowText(r);
    }
    EXPECT_EQ(shown, front.printerCloseNotice);
}

TEST_F(RunTest, NothingFoundToThePrinter) {
    setSite(state, {}, {}, 3, 0.0125, "P");
    EXPECT_EQ(run(state), Next::Restart);
    EXPECT_EQ(std::vector<std::string>(front.printed.end() - 3, front.printed.end()),
              (std::vector<std::string>{"", "", "No Conflicts Found with these site frequencies!"}));
}

// A printer that is no real printer says so on the run screen.
class NoticeFrontEnd : public HeadlessFrontEnd {
public:
    std::string printerNotice() override { return "No print spooler found: the report goes to PRINTER.TXT"; }
};

TEST_F(RunTest, PrinterNoticeTakesTheFreeRowFour) {
    NoticeFrontEnd notice;
    installFrontEnd(&notice);
    notice.type("x");
    setHill(state, "P");
    startTestRun(state);
    EXPECT_EQ(rowText(4), " No print spooler found: the report goes to PRINTER.TXT");
    EXPECT_EQ(rowText(5), "         HILL.XMT                   HILL.RCV");
    EXPECT_EQ(rowText(8), "         151.02500                  150.00000");
    EXPECT_EQ(notice.printed.size(), 24u);
    installFrontEnd(&front);
}

TEST_F(RunTest, CountsOfFourTransmittersAtTheSecondHarmonic) {
    setSite(state, {151.025, 152.05, 153.075, 154.1}, {1, 2}, 2, 0.0125, "F");
    EXPECT_EQ(run(state), Next::Restart);
    EXPECT_EQ(rowText(13).substr(0, 37), "Total Possible Computations are : 368");
    EXPECT_EQ(rowText(20), "Total Computations completed:       368");
}

TEST_F(RunTest, NoTransmitters) {
    setSite(state, {}, {150}, 3, 0.0125, "F");
    EXPECT_EQ(run(state), Next::Restart);
    EXPECT_EQ(rowText(10).substr(0, 35), "Total Possible Computations are : 0");
    EXPECT_EQ(rowText(13), besidePanel("No Conflicts Found with these frequencies!", "Start Time   12:00"));
    EXPECT_EQ(rowText(16), "Total Seconds to Compute was:      0.00");
    const std::string report = readFile("CONFLICT.DAT");
    EXPECT_TRUE(report.ends_with("\r\n\r\n\r\n\r\nNo Conflicts Found with these site frequencies!\r\n\r\n"));
    EXPECT_EQ(report.find("Total Seconds"), std::string::npos);
}

TEST_F(RunTest, ARunPastMidnightTakesItsTrueTime) {
    front.seconds = 86399.5;
    front.secondsPerTimerRead = 0.5;  // start, the loops' start, the one batch's mark, the end
    setHill(state, "S");
    run(state);
    EXPECT_EQ(rowText(18), "Total Seconds to Compute was:      1.50");
    EXPECT_EQ(row(12).substr(61, 18), "Sec Left       0.0");
}

// A clock on which the table preparation takes 5 seconds, the first batch 2
// and every later batch 1; it notes the "Sec Left" the
// panel shows each time it is read.
class BatchClock : public HeadlessFrontEnd {
public:
    std::vector<double> secondsLeftShown;
    double secondsSinceMidnight() override {
        const std::string left = screenRowText(12).substr(61, 18);
        secondsLeftShown.push_back(left.starts_with("Sec Left") ? std::stod(left.substr(9)) : -1);
        const double now = seconds;
        const std::size_t reads = secondsLeftShown.size();
        seconds += reads == 1 ? 5 : reads == 2 ? 2 : 1;
        return now;
    }
};

TEST_F(RunTest, TheEstimateIsTheAverageBatchFromTheStartOfTheLoops) {
    BatchClock clock;
    installFrontEnd(&clock);
    clock.type("x");
    std::vector<double> transmitters;
    for (int i = 0; i < 16; ++i) transmitters.push_back(150 + 0.5 * i);
    setSite(state, transmitters, {5000.0}, 3, 0.0125, "S");  // above every product: no lines
    // Every product generated, so that the clock is read once per batch.
    startTestRun(state, {.fullGeneration = generateEveryProduct});
    installFrontEnd(&front);

    // Reads: the run's start, the loops' start, one mark per batch, the end.
    const std::size_t batches = clock.secondsLeftShown.size() - 3;
    ASSERT_GT(batches, 40u);
    for (std::size_t tested = 1; tested < batches; ++tested) {
        // Shown at the next batch's mark: the estimate after `tested` batches.
        const double shown = clock.secondsLeftShown[tested + 2];
        const double trueLeft = static_cast<double>(batches - tested);
        // The last batch is a part of one, so the count of batches left is a
        // little short of the seconds left.
        if (tested >= 10 && trueLeft >= 10) {
            EXPECT_NEAR(shown, trueLeft, 0.1 * trueLeft) << "after batch " << tested;
        }
        EXPECT_LE(shown, 2 * trueLeft) << "after batch " << tested;
    }
}

TEST_F(RunTest, AReportFileThatCannotBeOpenedStopsTheRun) {
    std::filesystem::create_directory(directory / "CONFLICT.DAT");
    setHill(state, "F");
    EXPECT_EQ(run(state), Next::Restart);
    EXPECT_EQ(rowText(12), " The test stopped: Cannot open \"CONFLICT.DAT\": Is a directory");
    EXPECT_EQ(rowText(14), " Hit any key to continue..");
    EXPECT_EQ(front.keysLeft(), 0u);
}

TEST_F(RunTest, AReportFileThatFillsUpKeepsTheLinesWrittenAndSaysWhy) {
    setSite(state, {151.025, 152.05, 153.075}, {0}, 3, 1000, "F");  // every product conflicts
    const std::size_t headerSize = 18 * 2 + 1000;
    const Next next = [&] {
        const FileSizeLimit small(headerSize);
        return run(state);
    }();
    EXPECT_EQ(next, Next::Restart);
    EXPECT_EQ(rowText(12) + rowText(13),
              " The test stopped: Cannot write \"CONFLICT.DAT\": File too large; the line it cut"
              " short was taken off");
    // The file ends on the last whole line written, the part of the next one taken off.
    const std::string report = readFile("CONFLICT.DAT");
    EXPECT_LT(report.size(), headerSize);
    EXPECT_GT(report.size(), headerSize - 48);
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
    EXPECT_NE(report.find("\r\nR 303.0750 = (T 151.0250*H1)+(T 152.0500*H1)\r\n"), std::string::npos);
}

TEST_F(RunTest, APrinterThatIsNotReadyStopsTheRun) {
    front.printerFails = true;
    setHill(state, "P");
    EXPECT_EQ(run(state), Next::Restart);
    EXPECT_EQ(rowText(12), " The test stopped: The printer is not ready");
    EXPECT_EQ(front.printJobsClosed, 0);
}

// A printer that fails after a number of lines.
class FailingPrinter : public HeadlessFrontEnd {
public:
    std::size_t linesBeforeFailure = 0;
    void printerLine(std::string_view text) override {
        if (printed.size() == linesBeforeFailure) throw DeviceError{"The printer is out of paper"};
        HeadlessFrontEnd::printerLine(text);
    }
};

TEST_F(RunTest, APrinterThatFailsDuringTheRunKeepsWhatWasPrinted) {
    FailingPrinter printer;
    printer.linesBeforeFailure = 19;  // the header and the first conflict line
    installFrontEnd(&printer);
    printer.type("x");
    setHill(state, "P");
    EXPECT_EQ(startTestRun(state), Next::Restart);
    EXPECT_EQ(rowText(12), " The test stopped: The printer is out of paper");
    EXPECT_EQ(printer.printed.back(), hillLines[0]);
    EXPECT_EQ(printer.printJobsClosed, 1);
    installFrontEnd(&front);
}

// The run's first look at the keyboard, at its first batch, sees F10. Lines
// written before F10 would stay, as each is in the file once written.
TEST_F(RunTest, TenLeavesDuringTheRunWithoutASummary) {
    setCrowded(state, "F");
    front.typeAhead(testing::key("F10"));
    EXPECT_THROW(startTestRun(state), ExitRequested);
    const std::string report = readFile("CONFLICT.DAT");
    EXPECT_NE(report.find("Zendrovar Conflict Report"), std::string::npos);
    EXPECT_EQ(report.find("Total Seconds"), std::string::npos);
    EXPECT_TRUE(report.ends_with("\r\n"));
}

TEST_F(RunTest, TenDuringAPrinterRunStillClosesTheJob) {
    setCrowded(state, "P");
    front.typeAhead(testing::key("F10"));
    EXPECT_THROW(startTestRun(state), ExitRequested);
    for (const std::string& line : front.printed) EXPECT_EQ(line.find("Total Seconds"), std::string::npos);
    EXPECT_EQ(front.printJobsOpened, 1);
    EXPECT_EQ(front.printJobsClosed, 1);
}

// A signal the terminal caught ends the run as F10 does, but the report
// gets a last line saying it is incomplete: in the file and on the printer.
TEST_F(RunTest, ASignalEndsTheReportWithALineSayingItIsIncomplete) {
    struct Case {
        int signal;
        const char* last;
    };
    for (const Case& c : {Case{SIGTERM, "*** The report is incomplete: its run was stopped by SIGTERM ***"},
                          Case{SIGINT, "*** The report is incomplete: its run was stopped by SIGINT ***"},
                          Case{SIGHUP, "*** The report is incomplete: its run was stopped by SIGHUP ***"}}) {
        SCOPED_TRACE(c.last);
        std::filesystem::remove(directory / "CONFLICT.DAT");
        front.printed.clear();
        front.pendingSignal = c.signal;
        installFrontEnd(&front);  // the run's first look at the keyboard sees the signal
        setCrowded(state, "F");
        try {
            startTestRun(state);
            ADD_FAILURE() << "the run went on";
        } catch (const ExitRequested& exit) {
            EXPECT_EQ(exit.signal, c.signal);
        }
        const std::string report = readFile("CONFLICT.DAT");
        EXPECT_NE(report.find("Zendrovar Conflict Report"), std::string::npos);
        EXPECT_TRUE(report.ends_with("\r\n\r\n" + std::string(c.last) + "\r\n")) << "after the header's whole lines";
        setCrowded(state, "P");
        installFrontEnd(&front);
        EXPECT_THROW(startTestRun(state), ExitRequested);
        ASSERT_FALSE(front.printed.empty());
        EXPECT_EQ(front.printed.back(), c.last);
        front.pendingSignal = 0;
    }
}

// A front end that notes what row 4 of the run screen says whenever the
// program looks at the keyboard, and tells whoever waits for it. Its steady
// clock moves a second at each reading, so that a wait, which sleeps on the
// machine's clock, looks at the keyboard on every turn.
class RowWatcher final : public HeadlessFrontEnd {
public:
    double steadySeconds() override { return elapsed += 1; }
    std::vector<std::string> seen;
    std::function<void(const std::string& row)> onRow = [](const std::string&) {};
    std::string pollKey() override {
        seen.push_back(screenRowText(4));
        onRow(seen.back());
        return HeadlessFrontEnd::pollKey();
    }
};

// Another run holds CONFLICT.DAT: this one waits, saying so on row 4 with
// F10 heard, and appends its report once the other is done; the row then
// says what it said before. The other ends only after this one has looked
// at the keyboard a few times while waiting, the file untouched each time:
// a wait that gave up on its own would write meanwhile.
TEST_F(RunTest, ARunWaitsForAnotherWriterOfTheReportFile) {
    const std::string notice = " Waiting for \"CONFLICT.DAT\": another run is writing to it (F10 leaves)";
    auto sawNotice = [&](const RowWatcher& watcher) {
        return std::any_of(watcher.seen.begin(), watcher.seen.end(),
                           [&](const std::string& row) { return row.starts_with(notice); });
    };
    writeFile("CONFLICT.DAT", "another report\r\n");
    for (bool leave : {true, false}) {
        SCOPED_TRACE(leave ? "F10" : "waited");
        const int other = ::open((directory / "CONFLICT.DAT").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        RowWatcher watcher;
        installFrontEnd(&watcher);
        setHill(state, "F");
        if (leave) {
            watcher.typeAhead(testing::key("F10"));
            EXPECT_THROW(startTestRun(state), ExitRequested);
            EXPECT_EQ(readFile("CONFLICT.DAT"), "another report\r\n");
            ::close(other);
        } else {
            watcher.type("x");
            int held = other;
            int looksWhileHeld = 0;
            watcher.onRow = [&](const std::string& row) {
                if (held < 0 || !row.starts_with(notice)) return;
                EXPECT_EQ(readFile("CONFLICT.DAT"), "another report\r\n") << "written while another holds it";
                if (++looksWhileHeld == 8) ::close(std::exchange(held, -1));
            };
            EXPECT_EQ(startTestRun(state), Next::Restart);
            EXPECT_EQ(held, -1) << "the run waited";
            EXPECT_EQ(rowText(4), "");
            const std::string report = readFile("CONFLICT.DAT");
            EXPECT_TRUE(report.starts_with("another report\r\n" + std::string(23, ' ') + "Zendrovar Conflict Report"));
            EXPECT_NE(report.find("\r\nTotal Computations completed:"), std::string::npos);
        }
        EXPECT_TRUE(sawNotice(watcher));
        installFrontEnd(&front);
    }
}

}  // namespace
}  // namespace zv
