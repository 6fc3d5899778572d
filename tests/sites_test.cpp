/*
 * Runs the site-file functions on real files in the test directory: counting entries, loading them
 * into tables, reading lines, sorting the receiver file and appending to either file. A test
 * writes exact bytes, calls a function with the shared state, which carries the file names, counts
 * and tables, and compares the tables, the bytes on disk or the error message. Counting comes
 * before loading, because the counts in the state decide how many numbers a load keeps. A sort
 * that is refused or fails must leave the file's bytes and the directory as they were.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "services/disk.h"
#include "console_testing/diskfaults.h"
#include "sites/sitefiles.h"
#include "support/headless.h"

namespace zv {
namespace {

// Gives the tests a state that names SITE.XMT and SITE.RCV but writes neither file, so a test has
// to create those it needs, even if empty: counting and loading fail on a missing one.
class SiteFilesTest : public testing::HeadlessTest {
protected:
    // The names are set after the base SetUp, so nothing it does to the state can replace them.
    void SetUp() override {
        HeadlessTest::SetUp();
        state.transmitFileName = "SITE.XMT";
        state.receiveFileName = "SITE.RCV";
    }
    void TearDown() override {
        // Lifts the write limit even when a test stopped before doing so itself; left in force, it
        // could fail the writes of later tests.
        failWritesAfter(-1);
        HeadlessTest::TearDown();
    }

    // Entry 0 is an extra slot that holds 0, so the values begin at entry 1. The table must have
    // at least that slot, or begin() + 1 would lie past the end.
    std::vector<double> transmitValues() const {
        return {state.transmitTable.entries.begin() + 1, state.transmitTable.entries.end()};
    }
    // Every name in the directory, dot files too.
    std::vector<std::string> directoryNames() const {
        // A directory iterator gives names in no defined order, so they are sorted to make
        // comparisons with a fixed list possible.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::perms permissionsOf(const std::string& name) const {
        return std::filesystem::status(directory / name).permissions();
    }
    void write(const std::string& name, std::string_view bytes) const { writeFile(name, bytes); }
};

std::string repeated(std::string_view line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

struct ReaderCase {
    const char* what;
    std::string bytes;
    // Its size is also the expected count. In the quoted case the count sees two items, "154,5"
    // and 150, while the load splits at the comma: the part before it gives 0, the part after it
    // 5, and the two slots are full before 150 is reached.
    std::vector<double> loaded;      // number items within the text-item count
    std::vector<std::string> lines;  // the line reader
};

TEST_F(SiteFilesTest, ThreeReadersOverOneFile) {
    // Literals are broken after \x1a because a hex escape takes in all hex digits that follow it;
    // joined to 152 it would no longer be character 26.
    const std::vector<ReaderCase> cases = {
        {"CR LF with a blank line", "154.2500\r\n\r\n155.1000\r\n", {154.25, 0, 155.1}, {"154.2500", "", "155.1000"}},
        // Every reader takes the LFs after a line end as part of it.
        {"lone LF", "154.25\n\n155.1\n", {154.25, 155.1}, {"154.25", "155.1"}},
        {"CR LF then LF", "160\r\n\n150\r\n", {160, 150}, {"160", "150"}},
        {"CR LF then CR LF LF", "160\r\n\r\n\n150\r\n", {160, 0, 150}, {"160", "", "150"}},
        {"lone CR", "1\r2\r", {1, 2}, {"1", "2"}},
        {"CR CR", "1\r\r2\r", {1, 0, 2}, {"1", "", "2"}},
        {"comma line", "154.1,155.2\r\n156\r\n", {154.1, 155.2, 156}, {"154.1,155.2", "156"}},
        {"character 26 mid-file",
         "150\r\n151\x1a"
         "152\r\n",
         {150, 151},
         {"150", "151"}},
        {"last line without line end", "150\r\n151", {150, 151}, {"150", "151"}},
        {"blanks around a number", "  154.25  \r\n", {154.25}, {"  154.25  "}},
        // One text item but two number items: the values move up and the
        // last one no longer fits the counted table.
        {"blanks inside a line", "154.1 155.2\r\n156\r\n", {154.1, 155.2}, {"154.1 155.2", "156"}},
        {"exponent forms",
         "1.5E2\r\n2d1\r\n-3e-1\r\n+.5D+1\r\n",
         {150, 20, -0.3, 5},
         {"1.5E2", "2d1", "-3e-1", "+.5D+1"}},
        {"a line of text", "abc\r\n150\r\n", {0, 150}, {"abc", "150"}},
        // A quoted item may hold a comma for the count, not for the load.
        {"quoted item", "\"154,5\"\r\n150\r\n", {0, 5}, {"\"154,5\"", "150"}},
        {"empty file", "", {}, {}},
        {"character 26 first",
         "\x1a"
         "150\r\n",
         {},
         {}},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        write("SITE.XMT", c.bytes);
        // The receiver file is empty but has to exist, since both functions below read both files.
        write("SITE.RCV", "");
        countSiteFiles(state);
        loadSiteFiles(state);
        EXPECT_EQ(state.transmitCount, static_cast<int>(c.loaded.size()));
        // The table has one slot more than the count, for entry 0. This must hold before
        // transmitValues steps past that slot.
        ASSERT_EQ(state.transmitTable.entries.size(), c.loaded.size() + 1);
        EXPECT_EQ(state.transmitTable(0), 0.0);
        EXPECT_EQ(transmitValues(), c.loaded);
        // The line reader takes a file name and not the state, and gives back whole lines as they
        // stand, so commas, quotes and blanks that the load interprets are still there.
        EXPECT_EQ(readSiteFileLines("SITE.XMT"), c.lines);
    }
}

TEST_F(SiteFilesTest, LongLinesGoOnAsTheNextEntry) {
    // The first line is exactly 255 characters and stays one entry, with no empty entry made from
    // its line end. The second is cut at 255, and the remaining 300 - 255 = 45 characters become
    // the third entry.
    write("SITE.XMT", std::string(255, '1') + "\r\n" + std::string(300, '2') + "\r\n");
    write("SITE.RCV", "");
    countSiteFiles(state);
    EXPECT_EQ(state.transmitCount, 3);
    std::vector<std::string> lines = readSiteFileLines("SITE.XMT");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(255, '1'));
    EXPECT_EQ(lines[1], std::string(255, '2'));
    EXPECT_EQ(lines[2], std::string(45, '2'));
}

TEST_F(SiteFilesTest, CountsBothFilesAndSizesBothTables) {
    write("SITE.XMT", "154.2500\r\n\r\n155.1000\r\n");
    write("SITE.RCV", "150.5\r\n");
    countSiteFiles(state);
    loadSiteFiles(state);
    EXPECT_EQ(state.transmitCount, 3);
    EXPECT_EQ(state.receiveCount, 1);
    // The 0 in front is slot 0, not an entry of the file, so a count of 1 goes with two elements.
    EXPECT_EQ(state.receiveTable.entries, (std::vector<double>{0, 150.5}));
}

// Files of blank lines and single numbers, in every form of line end the
// readers take, with blanks and tabs around the numbers and marks, blanks and
// line ends after a character 26.
TEST_F(SiteFilesTest, SortRewritesEveryLineInNumberForm) {
    struct SortCase {
        const char* what;
        std::string before;
        std::string after;
    };
    // The written form has a blank or a minus sign in front, a blank behind and no zero before the
    // point: 151.0 becomes " 151 " and 0.5 becomes " .5 ". In the first case the blank line counts
    // as 0 and lands between -2 and .5, and both 151.0 lines are kept. A file without any entry is
    // not rewritten, so a lone mark keeps its bytes.
    const std::vector<SortCase> cases = {
        {"duplicates and a blank line", "151.0\r\n\r\n150.5\r\n151.0\r\n0.5\r\n-2\r\n",
         "-2 \r\n 0 \r\n .5 \r\n 150.5 \r\n 151 \r\n 151 \r\n"},
        {"already sorted", "150\r\n151.2500\r\n", " 150 \r\n 151.25 \r\n"},
        {"LF LF is one line end", "151\n\n150.5\n", " 150.5 \r\n 151 \r\n"},
        {"CR LF LF is one line end", "160\r\n\n150\r\n", " 150 \r\n 160 \r\n"},
        {"lone CR", "2\r1\r", " 1 \r\n 2 \r\n"},
        {"a blank line between CR LF stays an entry", "160\r\n\r\n150\r\n", " 0 \r\n 150 \r\n 160 \r\n"},
        {"a line of blanks and tabs is a 0 entry", "5\r\n \t \r\n", " 0 \r\n 5 \r\n"},
        {"blanks and tabs around the number", " \t152\t \r\n  151  \r\n", " 151 \r\n 152 \r\n"},
        {"signs, points and exponents", "1.5E2\r\n2d1\r\n-3e-1\r\n+.5D+1\r\n5.\r\n",
         "-.3 \r\n 5 \r\n 5 \r\n 20 \r\n 150 \r\n"},
        {"255 characters with the blanks", std::string(250, ' ') + "151.5\r\n", " 151.5 \r\n"},
        {"character 26 at the end", "2\r\n1\r\n\x1a", " 1 \r\n 2 \r\n"},
        {"character 26 right after the last number", "2\r\n1\x1a", " 1 \r\n 2 \r\n"},
        {"marks, blanks, tabs and line ends after character 26", "2\r\n1\r\n\x1a\r\n \t\x1a\n", " 1 \r\n 2 \r\n"},
        {"blanks far past character 26", "2\r\n1\r\n\x1a" + repeated(std::string(200, ' ') + "\r\n", 3),
         " 1 \r\n 2 \r\n"},
        {"no line end at the end", "2\r\n1", " 1 \r\n 2 \r\n"},
        {"beyond 16 digits", "1e20\r\n", " 1E+20 \r\n"},
        // Digits the form drops only when they say nothing.
        {"16 significant digits", "154.1234567890123\r\n", " 154.1234567890123 \r\n"},
        {"zeros beyond 16 digits", "154.25000000000000000000\r\n0000000000000000000153\r\n", " 153 \r\n 154.25 \r\n"},
        {"the largest double of 16 digits", "1.797693134862315E308\r\n", " 1.797693134862315E+308 \r\n"},
        {"empty file stays", "", ""},
        {"only a mark stays", "\x1a\r\n", "\x1a\r\n"},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.what);
        write("SITE.RCV", c.before);
        sortReceiveFile(state);
        EXPECT_EQ(readFile("SITE.RCV"), c.after);
        // The sorted file has to be valid input again, with its added blanks, its missing leading
        // zeros and exponents such as E+20.
        sortReceiveFile(state);
        EXPECT_EQ(readFile("SITE.RCV"), c.after) << "a second sort changes nothing";
    }
}

// A line the sort would write back as anything but what it says is refused
// before anything is written: the message names the file, the line and what
// it holds (control characters in caret form, long lines cut), and the file
// keeps every byte.
TEST_F(SiteFilesTest, SortRefusesAFileOfMoreThanSingleNumbers) {
    struct RefusedCase {
        std::string before;
        std::string problem;  // the message between the file name and the end
    };
    // One character more than a line may hold.
    const std::string ones(256, '1');
    // 12500 times 8 characters, 100,000 in one line without a break, to show that the message
    // stays short however long the line is.
    const std::string hundredThousand = repeated("152.0500", 12500);
    // The digit count alone does not decide. 9007199254740993 has 16 digits but is 2^53 + 1, which
    // a double cannot hold; it would be written back as 9007199254740992. Zeros that change
    // nothing are accepted, as the sort cases above show.
    const std::string notKept =
        "line 1 holds a number the sorted file cannot write as it is (more than 16 digits, or out of range): ";
    const std::vector<RefusedCase> cases = {
        {"151.0\r\nabc\r\n150\r\n", "line 2 holds text, not one number: \"abc\""},
        {"154,25\r\n", "line 1 holds a comma: \"154,25\""},
        {std::string("15\0"
                     "2.0500\r\n",
                     10),
         "line 1 holds a NUL (character 0): \"15^@2.0500\""},
        {"150\r\n" + ones + "\r\n",
         "line 2 is longer than the 255 characters a line may hold: \"" + std::string(30, '1') + "...\""},
        {hundredThousand + "\r\n",
         "line 1 is longer than the 255 characters a line may hold: \"152.0500152.0500152.0500152.05...\""},
        // The reading stops in a long line: what may follow it is unknown.
        {"151\r\n\x1a" + std::string(256, ' ') + "\r\n",
         "line 2 holds an end-of-file mark (character 26) with a line longer than 255 characters after it"},
        {"151\r\n15\x1a" + std::string(254, ' ') + "\r\n",
         "line 2 holds an end-of-file mark (character 26) with a line longer than 255 characters after it"},
        {"151.0250\r\n152.0500\r\n\x1a"
         "153.0750\r\n154.2500\r\n",
         "line 3 holds an end-of-file mark (character 26) with text after it: \"^Z153.0750^M^J154.2500^M^J\""},
        // The mark inside a line is on that line; text far behind it counts too.
        {"151\r\n15\x1a"
         "2\r\n",
         "line 2 holds an end-of-file mark (character 26) with text after it: \"^Z2^M^J\""},
        {"\x1a"
         "9\r\n",
         "line 1 holds an end-of-file mark (character 26) with text after it: \"^Z9^M^J\""},
        {"151\r\n\x1a" + std::string(40, ' ') + "x",
         "line 2 holds an end-of-file mark (character 26) with text after it: \"^Z" + std::string(29, ' ') + "...\""},
        {"154.1 155.2\r\n", "line 1 holds text, not one number: \"154.1 155.2\""},
        {"151\n\n150\n1e\n", "line 3 holds text, not one number: \"1e\""},
        {"150\r1.2.3\r", "line 2 holds text, not one number: \"1.2.3\""},
        {"  154.25 MHz\t\r\n", "line 1 holds text, not one number: \"154.25 MHz\""},
        {"15\a1\r\n", "line 1 holds text, not one number: \"15^G1\""},
        {"\"151\"\r\n", "line 1 holds text, not one number: \"\"151\"\""},
        // Numbers whose written form would say another value.
        {"1e400\r\n150\r\n", notKept + "\"1e400\""},
        {"-1e400\r\n", notKept + "\"-1e400\""},
        {"1e-400\r\n", notKept + "\"1e-400\""},
        {std::string(254, '1') + "\r\n", notKept + "\"" + std::string(30, '1') + "...\""},
        {" 154.123456789012345 \r\n", notKept + "\"154.123456789012345\""},
        {"154.00000000000000001\r\n", notKept + "\"154.00000000000000001\""},
        {"9007199254740993\r\n", notKept + "\"9007199254740993\""},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.problem);
        write("SITE.RCV", c.before);
        try {
            sortReceiveFile(state);
            // Records the failure without leaving the test, so the checks of the file below and
            // the remaining cases still run.
            ADD_FAILURE() << "the file was sorted";
        } catch (const DeviceError& error) {
            EXPECT_EQ(error.message, "Cannot sort \"SITE.RCV\": " + c.problem + "; the file is left as it is");
        }
        // The bytes are compared after the refusal because valid lines may come before the bad
        // one, as 151.0 does in the first case; a rewrite begun before the whole file was checked
        // would show here.
        EXPECT_EQ(readFile("SITE.RCV"), c.before);
        EXPECT_EQ(directoryNames(), std::vector<std::string>{"SITE.RCV"}) << "no temporary file is left";
    }
}

TEST_F(SiteFilesTest, FailedRewriteLeavesTheOldFileWhole) {
    const std::string before = "3\r\n2\r\n1\r\n";
    write("SITE.RCV", before);
    // Makes the rewrite fail partway, after the input has been read and accepted.
    failWritesAfter(4);
    EXPECT_THROW(sortReceiveFile(state), DeviceError);
    // The limit has to be lifted before the second sort below, which is meant to succeed.
    failWritesAfter(-1);
    EXPECT_EQ(readFile("SITE.RCV"), before);
    EXPECT_EQ(directoryNames(), std::vector<std::string>{"SITE.RCV"}) << "no temporary file is left";

    // The same call now works on the same file, so the failed attempt left nothing behind that
    // stands in the way of another.
    sortReceiveFile(state);
    EXPECT_EQ(readFile("SITE.RCV"), " 1 \r\n 2 \r\n 3 \r\n");
    EXPECT_EQ(directoryNames(), std::vector<std::string>{"SITE.RCV"});
}

TEST_F(SiteFilesTest, RewriteKeepsPermissionsAndRefusesReadOnlyFiles) {
    using std::filesystem::perms;
    write("SITE.RCV", "2\r\n1\r\n");
    // Read for the group but not for others is unlike the mode a new file gets under common
    // settings, so a replacement that did not take over the old mode would fail the check below.
    std::filesystem::permissions(directory / "SITE.RCV", perms::owner_read | perms::owner_write | perms::group_read);
    sortReceiveFile(state);
    EXPECT_EQ(readFile("SITE.RCV"), " 1 \r\n 2 \r\n");
    EXPECT_EQ(permissionsOf("SITE.RCV"), perms::owner_read | perms::owner_write | perms::group_read);

    write("SITE.RCV", "2\r\n1\r\n");
    // Replacing a file by a rename asks for write permission on its directory, not on the file
    // itself. A rewrite through a temporary file therefore has to look at the file's own mode to
    // refuse this one.
    std::filesystem::permissions(directory / "SITE.RCV", perms::owner_read | perms::group_read | perms::others_read);
    try {
        sortReceiveFile(state);
        ADD_FAILURE() << "a read-only file was rewritten";
    } catch (const DeviceError& error) {
        EXPECT_NE(error.message.find("SITE.RCV"), std::string::npos) << error.message;
        EXPECT_NE(error.message.find("read-only"), std::string::npos) << error.message;
    }
    EXPECT_EQ(readFile("SITE.RCV"), "2\r\n1\r\n");
    EXPECT_EQ(directoryNames(), std::vector<std::string>{"SITE.RCV"});
}

TEST_F(SiteFilesTest, MissingFileIsReportedByName) {
    write("SITE.RCV", "150\r\n");
    // Both functions must report the missing transmitter file although the receiver file is there.
    // The load runs here without a successful count before it.
    for (auto operation : {countSiteFiles, loadSiteFiles}) {
        try {
            operation(state);
            ADD_FAILURE() << "a missing transmitter file went unnoticed";
        } catch (const DeviceError& error) {
            EXPECT_NE(error.message.find("\"SITE.XMT\""), std::string::npos) << error.message;
            EXPECT_NE(error.message.find("No such file"), std::string::npos) << error.message;
        }
    }
    state.receiveFileName = "GONE.RCV";
    EXPECT_THROW(sortReceiveFile(state), DeviceError);
    // Sorting a missing file must not create it, whereas appending to one does.
    EXPECT_FALSE(exists("GONE.RCV"));
}

TEST_F(SiteFilesTest, CountsStopAt32767Entries) {
    // One entry a line, so both files hold exactly the limit, which is still accepted.
    write("SITE.XMT", repeated("1\r\n", siteFileEntryLimit));
    write("SITE.RCV", repeated("2\r\n", siteFileEntryLimit));
    countSiteFiles(state);
    EXPECT_EQ(state.transmitCount, 32767);
    EXPECT_EQ(state.receiveCount, 32767);

    // A new state starts with counts of 0, where the shared one already holds 32767 from the count
    // above. The zeros checked below thus show that a refused count stores neither number, not
    // even that of the transmitter file, which is within the limit.
    State fresh;
    fresh.transmitFileName = "SITE.XMT";
    fresh.receiveFileName = "SITE.RCV";
    const std::string tooLong = repeated("2\r\n", siteFileEntryLimit + 1);
    write("SITE.RCV", tooLong);
    try {
        countSiteFiles(fresh);
        ADD_FAILURE() << "a count above 32767 went unnoticed";
    } catch (const DeviceError& error) {
        EXPECT_NE(error.message.find("\"SITE.RCV\""), std::string::npos) << error.message;
    }
    EXPECT_EQ(fresh.transmitCount, 0);
    EXPECT_EQ(fresh.receiveCount, 0);

    // The sort keeps to the same limit and leaves the file untouched when it is passed.
    EXPECT_THROW(sortReceiveFile(fresh), DeviceError);
    EXPECT_EQ(readFile("SITE.RCV"), tooLong);
}

TEST_F(SiteFilesTest, LoadNeverOverrunsTheCountedTable) {
    write("SITE.XMT", "1 2 3 4 5\r\n");
    write("SITE.RCV", "");
    // The counts are set by hand to differ from the file: its line is one item to the count but
    // five numbers to the load. Two slots take 1 and 2, and the rest is dropped.
    state.transmitCount = 2;
    state.receiveCount = 0;
    loadSiteFiles(state);
    EXPECT_EQ(transmitValues(), (std::vector<double>{1, 2}));
    EXPECT_EQ(state.receiveTable.entries, std::vector<double>{0});
}

TEST_F(SiteFilesTest, AppendsTextAsTypedToTheChosenFile) {
    // The name on disk is in lower case while the state says SITE.XMT. The append has to find this
    // file regardless of case and must not create a second one beside it.
    write("site.xmt", "150\r\n");
    // The append does not check that the text is a number; the load at the end of this test reads
    // the abc line as 0.
    state.addedTransmitEntry = "abc";
    appendTransmitEntry(state);
    EXPECT_EQ(readFile("site.xmt"), "150\r\nabc\r\n") << "SITE.XMT opens the file on disk";
    EXPECT_FALSE(exists("SITE.XMT"));

    state.addedReceiveEntry = "151.25";
    appendReceiveEntry(state);
    EXPECT_EQ(readFile("SITE.RCV"), "151.25\r\n") << "a missing file is created";

    state.transmitFileName = "site.xmt";
    countSiteFiles(state);
    loadSiteFiles(state);
    EXPECT_EQ(transmitValues(), (std::vector<double>{150, 0}));
}

// A last line without a line end is a line like any other: an appended line
// must not run on from it and turn two frequencies into one.
TEST_F(SiteFilesTest, AppendsNeverRunOnFromALastLineWithoutLineEnd) {
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    // A lone CR at the end is completed to CR LF, because a full line end after it would read as
    // an extra blank entry. A lone LF already ends the line and stays. A final character 26 is
    // removed, since the readers stop there and would not see a line written behind it.
    const std::vector<Case> cases = {
        {"no line end", "150.5\r\n151.0", "150.5\r\n151.0\r\n152\r\n"},
        {"lone LF", "151.0\n", "151.0\n152\r\n"},
        {"lone CR", "151.0\r", "151.0\r\n152\r\n"},
        {"empty file", "", "152\r\n"},
        {"character 26 after a line end", "151.0\r\n\x1a", "151.0\r\n152\r\n"},
        {"character 26 right after the text", "151.0\x1a", "151.0\r\n152\r\n"},
    };
    // Set once for all the cases, so an append must leave the typed entry in the state as it was.
    state.addedReceiveEntry = "152";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("SITE.RCV", c.before);
        appendReceiveEntry(state);
        EXPECT_EQ(readFile("SITE.RCV"), c.after);
    }
    // The transmitter file follows the same rule, even when the added text is not a number.
    write("SITE.XMT", "150");
    state.addedTransmitEntry = "abc";
    appendTransmitEntry(state);
    EXPECT_EQ(readFile("SITE.XMT"), "150\r\nabc\r\n");
}

}  // namespace
}  // namespace zv
