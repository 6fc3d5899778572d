#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "services/disk.h"
#include "console_testing/diskfaults.h"
#include "support/filesize.h"
#include "support/headless.h"

namespace zv {
namespace {

// The write budget is lifted here as well as in the tests, because a failed ASSERT or an exception
// can leave a test before its own reset, and later tests would then fail to write.
class DiskTest : public testing::HeadlessTest {
protected:
    void TearDown() override {
        failWritesAfter(-1);
        HeadlessTest::TearDown();
    }
    // A file holds its own name as text, so reading through an alias shows which real file was
    // opened.
    void touch(const std::string& name) const { writeFile(name, name); }
    // The names keep the order in which findEntries returns them, so comparisons check the sorting
    // along with the matching.
    std::vector<std::string> realNames(std::string_view pattern, bool withDirectories = false) const {
        std::vector<std::string> names;
        for (const DirectoryEntry& entry : findEntries(pattern, withDirectories)) names.push_back(entry.diskName);
        return names;
    }
    // Real name -> the name the listing shows.
    std::map<std::string, std::string> shownNames() const {
        // The key is the name on disk, which is unique within a directory; if two files were shown
        // alike, the map would still hold both and the comparison would reveal it.
        std::map<std::string, std::string> shown;
        for (const DirectoryEntry& entry : findEntries("*.*", true))
            shown[entry.diskName] = entry.extension.empty() ? entry.name : entry.name + "." + entry.extension;
        return shown;
    }
};

// Besides paths and control characters, wildcards are refused: they are valid in a search pattern
// but not in the name of a file to open. A tilde, inner blanks and a leading dot are accepted.
TEST_F(DiskTest, UnsafeNamesAreRefusedWithAReason) {
    for (std::string_view name : {"", ".", "..", "../x.rcv", "sub/x.rcv", "/etc/passwd", "a\\b.rcv", "a\x01.rcv", "a\x7f",
                                  "*.RCV", "SITE?.RCV"}) {
        SCOPED_TRACE(name);
        try {
            checkFileName(name);
            ADD_FAILURE() << "accepted";
        } catch (const DeviceError& error) {
            EXPECT_NE(error.message.find(": the "), std::string::npos) << error.message;
        }
    }
    for (std::string_view name : {"SITE1.RCV", "site long name.rcv", "NAME~1.EXT", ".hidden"})
        EXPECT_NO_THROW(checkFileName(name)) << name;

    std::filesystem::create_directory(directory / "sub");
    // With sub as the current directory, "../escape.txt" would land in the test directory, where
    // its absence can be checked afterwards.
    std::filesystem::current_path(directory / "sub");
    EXPECT_THROW(appendTextFile("../escape.txt", "x"), DeviceError);
    EXPECT_THROW(replaceTextFile("../escape.txt", "x"), DeviceError);
    EXPECT_THROW(readTextFile("../sub/x"), DeviceError);
    EXPECT_FALSE(exists("escape.txt"));
}

TEST_F(DiskTest, PatternsMatchAsADosSearchDoes) {
    for (const char* name : {"site1.rcv", "SITE2.RCV", "site12.rcv", "site.rcv", "readme", "r.r", "site1.xmt"})
        touch(name);
    std::filesystem::create_directory(directory / "OLD.RCV");
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // Name and extension are matched separately, without regard to case. In "s*1.*" the star takes
    // the rest of the name and the "1" after it has no effect, so site.rcv matches as well.
    // "site1" asks for an empty extension and therefore finds neither site1.rcv nor site1.xmt.
    // Results sort by the whole name including the dot, which puts site1.xmt before site12.rcv.
    const std::vector<Case> cases = {
        {"*.RCV", {"site.rcv", "site1.rcv", "site12.rcv", "SITE2.RCV"}},
        {"*.rcv", {"site.rcv", "site1.rcv", "site12.rcv", "SITE2.RCV"}},
        {"SITE?.RCV", {"site.rcv", "site1.rcv", "SITE2.RCV"}},  // "?" also matches the padding
        {"*.*", {"r.r", "readme", "site.rcv", "site1.rcv", "site1.xmt", "site12.rcv", "SITE2.RCV"}},
        {"*", {"readme"}},  // no extension in the pattern: only names without one
        {"*.", {"readme"}},
        {"R*.R*", {"r.r"}},
        {"s*1.*", {"site.rcv", "site1.rcv", "site1.xmt", "site12.rcv", "SITE2.RCV"}},  // "*" ends the name part
        {"Site1.Rcv", {"site1.rcv"}},
        {"site1", {}},
        {"*.DAT", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(realNames(c.pattern), c.names) << c.pattern;
    EXPECT_EQ(realNames("*.RCV", true),
              (std::vector<std::string>{"OLD.RCV", "site.rcv", "site1.rcv", "site12.rcv", "SITE2.RCV"}));
    EXPECT_THROW(findEntries("../*.RCV", true), DeviceError);
    EXPECT_THROW(findEntries("A:*.RCV", true), DeviceError);
}

TEST_F(DiskTest, NamesThatDoNotFitGetUniqueShortAliases) {
    // A name that does not fit is put in capitals, loses its blanks and inner dots, and has other
    // unsuitable bytes turned into "_"; the two UTF-8 bytes of the accented letter give two. The
    // name part is cut to make room for "~" and a number, the extension to three characters. A
    // number is added even where the shortened name would be free, as in NOTES~1.RCV. Since
    // SITELO~1.RCV is a real file, numbering for that basis starts at 2.
    const std::map<std::string, std::string> expected = {
        {"SITE1.rcv", "SITE1.rcv"},
        {"SITELO~1.RCV", "SITELO~1.RCV"},        // a real name the aliases must avoid
        {"site long name.rcv", "SITELO~2.RCV"},  // sorts before the next one: the blank comes first
        {"sitelongname.rcv", "SITELO~3.RCV"},
        {"a+b.rcv", "A_B~1.RCV"},
        {"my site.rcv", "MYSITE~1.RCV"},
        {"caf\xc3\xa9.rcv", "CAF__~1.RCV"},
        {"notes.rcvbak", "NOTES~1.RCV"},
        {"a.b.rcv", "AB~1.RCV"},
        {"longreadmefile", "LONGRE~1"},
        {"abc.", "ABC~1"},
    };
    for (const auto& [real, shown] : expected) touch(real);
    EXPECT_EQ(shownNames(), expected);
    EXPECT_EQ(shownNames(), expected) << "the same on every search";

    // The way back must be exact: each shown name, alias or not, resolves to the one real file
    // behind it.
    for (const auto& [real, shown] : expected) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(diskName(shown), real);
        EXPECT_EQ(readTextFile(shown), real);
    }
    EXPECT_EQ(diskName("sitelo~3.rcv"), "sitelongname.rcv") << "aliases in any case";
    EXPECT_EQ(diskName("site1.RCV"), "SITE1.rcv") << "real names in any case";
}

// The basis gives up a letter when the number grows: LONGNA~9 is 6 + 1 + 1 characters and LONGN~10
// is 5 + 1 + 2, both eight.
TEST_F(DiskTest, ManyAliasesOfOneBasisStayWithinEightCharacters) {
    for (int i = 1; i <= 11; ++i) touch("longname" + std::to_string(100 + i) + ".xmt");
    std::vector<std::string> shown;
    for (const DirectoryEntry& entry : findEntries("*.XMT", false)) shown.push_back(entry.name);
    EXPECT_EQ(shown, (std::vector<std::string>{"LONGNA~1", "LONGNA~2", "LONGNA~3", "LONGNA~4", "LONGNA~5", "LONGNA~6",
                                               "LONGNA~7", "LONGNA~8", "LONGNA~9", "LONGN~10", "LONGN~11"}));
}

// Writing through an alias must change the long-named file; creating a second file under the alias
// would leave the old text in place and make the alias clash with a real name.
TEST_F(DiskTest, WritesGoToTheFileTheNameResolvesTo) {
    writeFile("sitelongname.rcv", "2\r\n1\r\n");
    replaceTextFile("SITELO~1.RCV", " 1 \r\n 2 \r\n");
    EXPECT_EQ(readFile("sitelongname.rcv"), " 1 \r\n 2 \r\n");
    appendTextFile("Sitelo~1.rcv", " 3 \r\n");
    EXPECT_EQ(readFile("sitelongname.rcv"), " 1 \r\n 2 \r\n 3 \r\n");
    EXPECT_FALSE(exists("SITELO~1.RCV"));

    appendTextFile("New.Rcv", "1\r\n");
    EXPECT_EQ(shownNames().at("New.Rcv"), "New.Rcv") << "a new file keeps the name as given";
}

// An append never removes text: a mark is honoured only near the end with
// nothing readable after it. A report then goes at the physical end; a site
// file, read only up to its first mark, is refused unchanged instead.
TEST_F(DiskTest, AppendsNeverRemoveTextBehindAnEndOfFileMark) {
    struct Case {
        const char* what;
        std::string before, report, site;  // site "" when the append is refused
    };
    // The tail of 300 is longer than the 256 bytes within which a mark is honoured, so a mark
    // before it stays in the file. The big text puts the same question to a file whose start is
    // far from its end.
    const std::string tail300(300, 'x');
    const std::string big(70000, '9');
    const std::string blanks300 = std::string(300, ' ') + "\r\n";
    // A report's last line without its line end was cut short: the line
    // after it says so. A site file's is a line like any other.
    const std::string cutShort = "\r\n" + std::string(cutShortLine) + "\r\n";
    // In "text then a final mark" the last mark is dropped but the one after "1" stays, so a
    // reader of a site file would stop there and miss the new line; hence the refusal. Both
    // targets complete a lone CR with LF. A form feed counts as a proper end for a report, which
    // gets no note, while a site file gets a line end after it.
    const std::vector<Case> cases = {
        {"no mark", "150\r\n", "150\r\nabc\r\n", "150\r\nabc\r\n"},
        {"empty file", "", "abc\r\n", "abc\r\n"},
        {"mark at the end", "150\r\n\x1a", "150\r\nabc\r\n", "150\r\nabc\r\n"},
        {"marks, blanks and line ends after the mark", "150\r\n\x1a \t\r\n\x1a\x1a", "150\r\nabc\r\n", "150\r\nabc\r\n"},
        {"mark right after the text", "150\x1a", "150\r\nabc\r\n", "150\r\nabc\r\n"},
        {"text after the mark", "150\r\n\x1a\x1ajunk", "150\r\n\x1a\x1ajunk" + cutShort + "abc\r\n", ""},
        {"text then a final mark",
         "1\r\n\x1a"
         "2\r\n\x1a",
         "1\r\n\x1a"
         "2\r\nabc\r\n",
         ""},
        {"mark before the last 256 bytes", "1\r\n\x1a" + tail300, "1\r\n\x1a" + tail300 + cutShort + "abc\r\n", ""},
        {"only blanks after a mark that is too far up", "1\r\n\x1a" + blanks300, "1\r\n\x1a" + blanks300 + "abc\r\n", ""},
        {"mark far into a big file", big + "\x1a" + tail300, big + "\x1a" + tail300 + cutShort + "abc\r\n", ""},
        {"big file, mark at its end", big + "\r\n\x1a", big + "\r\nabc\r\n", big + "\r\nabc\r\n"},
        {"last line without line end", "150", "150" + cutShort + "abc\r\n", "150\r\nabc\r\n"},
        {"report ended by its form feed", "150\r\n\f", "150\r\n\fabc\r\n", "150\r\n\f\r\nabc\r\n"},
        {"last line cut after its CR", "150\r", "150\r\nabc\r\n", "150\r\nabc\r\n"},
        {"lone LF", "150\n", "150\nabc\r\n", "150\nabc\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The starting text is written anew for each target, since the append before it may have
        // changed the file.
        writeFile("CONFLICT.DAT", c.before);
        appendTextFile("CONFLICT.DAT", "abc\r\n", AppendTarget::Report);
        EXPECT_EQ(readFile("CONFLICT.DAT"), c.report);

        writeFile("SITE.XMT", c.before);
        if (c.site.empty()) {
            // The message must name the file and the mark, and the file must stay byte for byte as
            // it was, even where the mark is followed by blanks alone.
            try {
                appendTextFile("SITE.XMT", "abc\r\n", AppendTarget::SiteFile);
                ADD_FAILURE() << "appended";
            } catch (const DeviceError& error) {
                EXPECT_NE(error.message.find("\"SITE.XMT\""), std::string::npos) << error.message;
                EXPECT_NE(error.message.find("end-of-file mark"), std::string::npos) << error.message;
            }
            EXPECT_EQ(readFile("SITE.XMT"), c.before) << "unchanged";
        } else {
            appendTextFile("SITE.XMT", "abc\r\n", AppendTarget::SiteFile);
            EXPECT_EQ(readFile("SITE.XMT"), c.site);
        }
    }
}

// The channel a run writes its lines through starts where a single append would.
TEST_F(DiskTest, AnAppendChannelStartsOnANewLineAfterTheOldText) {
    // The mark has more than 25000 bytes behind it, so it is kept along with them. The last line
    // has no line end, so the note about a cut line comes before the new text.
    const std::string old = "old report\r\n\x1a" + std::string(25000, 'L') + "\r\ncut sho";
    writeFile("CONFLICT.DAT", old);
    {
        AppendChannel channel;
        openAppend(channel, "CONFLICT.DAT");
        writeAppend(channel, "new\r\n");
        closeAppend(channel);
    }
    EXPECT_EQ(readFile("CONFLICT.DAT"), old + "\r\n" + std::string(cutShortLine) + "\r\nnew\r\n");
}

// A report's last part with no totals after its title or its conflict
// lines (a kill between two lines, a write cut back on a full disk, F10)
// gets the line saying it is incomplete before the next report; a report
// that ended, or that says already that it is incomplete, gets none, nor
// does text that holds no report.
TEST_F(DiskTest, AReportWithoutItsTotalsIsMarkedBeforeTheNextOne) {
    const std::string title = std::string(reportTitleLine) + "\r\n";
    const std::string header = title + "                 Time Now 10:00:00\r\n\r\n         Xmit= 5\r\n\r\n";
    const std::string lines = "R 150.0000 = (T 151.0250*H2)-(T 152.0500*H1)\r\nR 153.0750 = (T 151.0250*H1)\r\n";
    const std::string totals =
        "\r\n\r\nTotal Seconds to Compute was:      0.00\r\nTotal Computations completed:      6375\r\n";
    const std::string whole = header + lines + totals + "\r\n";
    const std::string note = std::string(unfinishedReportLine) + "\r\n";
    const std::string cutShort = "\r\n" + std::string(cutShortLine) + "\r\n";
    const std::string stopped = "*** The report is incomplete: its run was stopped by SIGTERM ***\r\n";
    // Many more conflict lines than the first look at the tail reads.
    std::string manyLines;
    while (manyLines.size() < 300000) manyLines += lines;
    struct Case {
        const char* what;
        std::string before;
        std::string start;  // what the append writes before its own text
    };
    const std::vector<Case> cases = {
        {"a whole report", whole, ""},
        {"a whole report without conflicts", header + "\r\n\r\n" + std::string(noConflictsTotalLine) + "\r\n\r\n", ""},
        {"a printed report and its form feed", header + lines + totals + "\f", ""},
        {"cut between two conflict lines", whole + header + lines, note},
        {"cut within the header", whole + title + "                 Time Now 10:00:00\r\n", note},
        {"cut after the header", header, note},
        {"cut after its CR", header + lines.substr(0, lines.size() - 1), "\n" + note},
        {"a printed report cut, then its form feed", header + lines + "\f", note},
        {"far more conflict lines than the first look reads", header + manyLines, note},
        {"cut within a line: its own line says so", header + lines + "R 15", cutShort},
        {"stopped by a signal", header + lines + stopped, ""},
        {"marked already", header + lines + note, ""},
        {"cut short and nothing after", header + lines + "R 15" + cutShort, ""},
        {"text that is no report", "notes\r\nmore notes\r\n", ""},
        {"a whole report, then other text", whole + "notes\r\n", ""},
        {"ended by a mark", header + lines + "\x1a", note},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("CONFLICT.DAT", c.before);
        appendTextFile("CONFLICT.DAT", "abc\r\n", AppendTarget::Report);
        const std::string kept = c.before.ends_with('\x1a') ? c.before.substr(0, c.before.size() - 1) : c.before;
        EXPECT_EQ(readFile("CONFLICT.DAT"), kept + c.start + "abc\r\n");
    }
    writeFile("SITE.XMT", header + lines);
    appendTextFile("SITE.XMT", "150\r\n", AppendTarget::SiteFile);
    EXPECT_EQ(readFile("SITE.XMT"), header + lines + "150\r\n") << "a site file is no report";
}

// A report file may be gigabytes: the append reads its tail only. Four
// gigabytes of a hole between the title and the last lines: a conflict
// line at the end is enough to tell, lines that say nothing leave the
// title unsought.
TEST_F(DiskTest, TheLastReportIsJudgedFromTheTailOfTheFileAlone) {
    const std::string title = std::string(reportTitleLine) + "\r\n";
    const std::string conflict = "R 150.0000 = (T 151.0250*H2)-(T 152.0500*H1)\r\n";
    for (const std::string& last : {conflict, std::string("notes\r\n")}) {
        SCOPED_TRACE(last);
        writeFile("CONFLICT.DAT", title);
        const std::string path = (directory / "CONFLICT.DAT").string();
        const off_t hole = off_t{4} << 30;
        ASSERT_EQ(::truncate(path.c_str(), hole), 0);
        const std::string lastLines = "\r\n" + last;
        const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(writer, 0);
        EXPECT_EQ(::write(writer, lastLines.data(), lastLines.size()), static_cast<ssize_t>(lastLines.size()));
        ::close(writer);
        appendTextFile("CONFLICT.DAT", "abc\r\n", AppendTarget::Report);
        const std::string expected =
            "\r\n" + last + (last == conflict ? std::string(unfinishedReportLine) + "\r\n" : "") + "abc\r\n";
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string tail(expected.size(), '\0');
        EXPECT_EQ(::pread(fd, tail.data(), tail.size(), hole), static_cast<ssize_t>(tail.size()));
        EXPECT_EQ(tail, expected);
        EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(hole) + expected.size());
        ::close(fd);
        std::filesystem::remove(path);
    }
}

// A disk that takes at most a few bytes per write, as a full pipe or a
// signal may leave a write short.
class ShortWrites final : public DiskSystem {
public:
    std::size_t most = 7;
    long writeGathered(int fd, const iovec* parts, int count) override {
        std::vector<iovec> within;
        // Copies the list of parts until the byte allowance is used up, shortening the last one.
        // With 7 bytes allowed, "abc" and "defgh" go out as "abc" and "defg", and the caller has
        // to resume at "h". Empty parts use no allowance. The caller's own array is left
        // unchanged, because it still needs the full lengths to continue.
        for (std::size_t left = most; count > 0 && left > 0; ++parts, --count) {
            within.push_back({parts->iov_base, std::min(parts->iov_len, left)});
            left -= within.back().iov_len;
        }
        return DiskSystem::writeGathered(fd, within.data(), static_cast<int>(within.size()));
    }
};

// Parts written together come out whole and in order however short the
// writes are and however many parts there are, and a failure stops them
// where it struck.
TEST_F(DiskTest, PartsWrittenTogetherComeOutInOrder) {
    // Empty parts at the start and in the middle check that a part of no length neither stops the
    // writing nor repeats a neighbour. The 3000 more go beyond the 1024 parts that Linux takes in
    // one writev call, so the list has to be split.
    std::vector<std::string> texts = {"", "first\r\n", "", "a longer second line\r\n", "x", "\r\n"};
    for (int i = 0; i < 3000; ++i) texts.push_back(std::to_string(i) + ",");
    std::string whole;
    for (const std::string& text : texts) whole += text;
    // The views point into the strings of texts, which must stay unchanged from here on.
    const std::vector<std::string_view> parts(texts.begin(), texts.end());
    ShortWrites shortWrites;
    // One byte at a time breaks inside every part longer than one byte, 7 breaks at shifting
    // places, and the full size adds no shortening of its own.
    for (std::size_t most : {std::size_t{1}, std::size_t{7}, whole.size()}) {
        SCOPED_TRACE(most);
        shortWrites.most = most;
        // The disk layer is given a pointer to a local object, so it must be set back to nullptr
        // before that object goes out of scope.
        installDiskSystem(&shortWrites);
        std::filesystem::remove(directory / "CONFLICT.DAT");
        AppendChannel channel;
        openAppend(channel, "CONFLICT.DAT");
        writeAppend(channel, parts);
        closeAppend(channel);
        installDiskSystem(nullptr);
        EXPECT_EQ(readFile("CONFLICT.DAT"), whole);
    }
    std::filesystem::remove(directory / "CONFLICT.DAT");
    AppendChannel channel;
    openAppend(channel, "CONFLICT.DAT");
    // The budget is set after the open so that it counts the parts alone. Of its 20 bytes "first"
    // and its line end take 7, and 13 of the 22 in the second line still fit; those 13 are taken
    // off again.
    failWritesAfter(20);
    EXPECT_THROW(writeAppend(channel, parts), DeviceError);
    failWritesAfter(-1);
    closeAppend(channel);
    EXPECT_EQ(readFile("CONFLICT.DAT"), "first\r\n") << "the line the failure cut short is taken off";
}

// A file-size limit that a report's write runs into: what the channel
// wrote of a line is taken off again, back to the last whole line it
// wrote; what the file held before is never cut, and a cut line is never
// left ended without the line saying it was cut.
TEST_F(DiskTest, AWriteCutShortIsTakenBackToTheLastWholeLine) {
    // The line is 46 bytes long, so 400 of them make 18400, well over the highest limit of 5000 in
    // the table. The write is therefore sure to fail in every case.
    const std::string line = "R 150.0000 = (T 151.0250*H1)+(T 152.0500*H1)\r\n";
    const std::vector<std::string> lines(400, line);
    const std::vector<std::string_view> parts(lines.begin(), lines.end());
    const std::string fragment = "R 166.0963 = (T 170.0520*H2)-(T 167.1636";
    const std::string note = "\r\n" + std::string(cutShortLine) + "\r\n";
    struct Case {
        const char* what;
        std::string before;
        std::string start;  // what the append writes before the lines
        rlim_t limit;
    };
    // With an empty file and a limit of 1000, 21 lines fit (966 bytes) and the 34 bytes of the
    // next are removed. When the limit falls within the note, the note goes as well and the old
    // fragment is left as it was; when it falls in the line after it, the complete note stays.
    const std::vector<Case> cases = {
        {"an empty file", "", "", 1000},
        {"after a whole report", "old report\r\n", "", 5000},
        {"within the first line", "old report\r\n", "", 12 + 20},
        {"after a cut line", fragment, note, 3000},
        {"within the note after a cut line", fragment, note, fragment.size() + 10},
        {"within the line after the note", fragment, note, fragment.size() + note.size() + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("CONFLICT.DAT", c.before);
        std::string message;
        {
            // The limit ends with this block, before the result is read and before the next case
            // writes its starting file. The channel is declared after it and so is destroyed while
            // the limit still holds.
            const FileSizeLimit small(c.limit);
            AppendChannel channel;
            // The open is inside the try as well, so a failure is caught whether it comes from
            // opening the channel or from writing the lines.
            try {
                openAppend(channel, "CONFLICT.DAT");
                writeAppend(channel, parts);
                ADD_FAILURE() << "written past the limit";
            } catch (const DeviceError& error) {
                message = error.message;
            }
        }
        EXPECT_EQ(message, "Cannot write \"CONFLICT.DAT\": File too large; the line it cut short was taken off");
        const std::size_t prefix = c.before.size() + c.start.size();
        std::string expected = c.before;
        // The sizes are unsigned, so this test must come before the subtraction: a limit inside
        // the note would otherwise wrap round to a huge room. The loop condition guards its own
        // subtraction in the same way.
        if (prefix <= c.limit) {
            expected += c.start;
            for (std::size_t room = c.limit - prefix; room >= line.size(); room -= line.size()) expected += line;
        }
        EXPECT_EQ(readFile("CONFLICT.DAT"), expected);
    }
}

TEST_F(DiskTest, ReplaceIsAllOrNothing) {
    const std::string before(1000, 'o');
    writeFile("DATA.TXT", before);
    // All three budgets are below the 5000 bytes to be written: one fails at once, one after a
    // single byte and one near the end. The count of one entry shows that no half-written
    // temporary file stays behind.
    for (long budget : {0L, 1L, 4095L}) {
        SCOPED_TRACE(budget);
        failWritesAfter(budget);
        EXPECT_THROW(replaceTextFile("DATA.TXT", std::string(5000, 'n')), DeviceError);
        failWritesAfter(-1);
        EXPECT_EQ(readFile("DATA.TXT"), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), std::filesystem::directory_iterator()),
                  1);
    }
    replaceTextFile("FRESH.TXT", "new\r\n");
    EXPECT_EQ(readFile("FRESH.TXT"), "new\r\n") << "a missing file is created";
}

namespace fs = std::filesystem;

// Sorted because a directory iterator gives its entries in no fixed order.
std::vector<std::string> namesIn(const fs::path& where) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(where)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A receiver file that is a link to a shared list: the list is rewritten,
// the link stays as it was, and no temporary file is left in either place.
TEST_F(DiskTest, ARewriteGoesThroughLinksAndKeepsThem) {
    fs::create_directory(directory / "shared");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name -> where it points
        std::string target;                                      // the file that gets the text
    };
    // A relative target counts from the directory of the link itself, not from the current one:
    // shared/HOP.RCV points to "LIST.RCV", which means shared/LIST.RCV. The last case has a link
    // whose target does not exist yet, and the rewrite must create it there.
    const std::vector<Case> cases = {
        {"relative link", {{"SITE.RCV", "shared/LIST.RCV"}}, "shared/LIST.RCV"},
        {"absolute link", {{"SITE.RCV", (directory / "shared/LIST.RCV").string()}}, "shared/LIST.RCV"},
        {"link to a link", {{"SITE.RCV", "shared/HOP.RCV"}, {"shared/HOP.RCV", "LIST.RCV"}}, "shared/LIST.RCV"},
        {"link to nothing yet", {{"SITE.RCV", "shared/NEW.RCV"}}, "shared/NEW.RCV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(directory / "shared");
        fs::create_directory(directory / "shared");
        // Removes the link, not what it points to; this works although its target went with the
        // shared directory.
        fs::remove(directory / "SITE.RCV");
        writeFile("shared/LIST.RCV", "2\r\n1\r\n");
        for (const auto& [link, to] : c.links) fs::create_symlink(to, directory / link);
        replaceTextFile("SITE.RCV", " 1 \r\n 2 \r\n");
        EXPECT_EQ(readFile(c.target), " 1 \r\n 2 \r\n");
        for (const auto& [link, to] : c.links) {
            ASSERT_TRUE(fs::is_symlink(directory / link)) << link;
            EXPECT_EQ(fs::read_symlink(directory / link).string(), to);
        }
        EXPECT_EQ(namesIn(directory), (std::vector<std::string>{"SITE.RCV", "shared"}));
        // SITE.RCV lies outside shared and LIST.RCV inside, so the number of links equals the
        // number of files expected: 1 for a single link, 2 for HOP.RCV and LIST.RCV. NEW.RCV adds
        // one.
        EXPECT_EQ(namesIn(directory / "shared").size(), c.links.size() + (c.target == "shared/NEW.RCV" ? 1 : 0));
    }
}

TEST_F(DiskTest, ARewriteKeepsTheOwnerGroupAndPermissions) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    writeFile("SITE.RCV", "2\r\n1\r\n");
    // User and group differ from each other and from root, so a rewrite that left its result with
    // the running process's owner, or swapped the two, would show.
    ASSERT_EQ(::chown("SITE.RCV", 4321, 4322), 0);
    ASSERT_EQ(::chmod("SITE.RCV", 0640), 0);
    replaceTextFile("SITE.RCV", " 1 \r\n 2 \r\n");
    struct stat after {};
    ASSERT_EQ(::stat("SITE.RCV", &after), 0);
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 4322u);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile("SITE.RCV"), " 1 \r\n 2 \r\n");
}

// Reads, appends and rewrites take only ordinary files; through a link a
// pipe, a device or a directory is told about as it is without one.
TEST_F(DiskTest, LinksToSpecialFilesGetTheirMessages) {
    ASSERT_EQ(::mkfifo((directory / "PIPE.RCV").c_str(), 0644), 0);
    fs::create_directory(directory / "DIR.RCV");
    fs::create_symlink("PIPE.RCV", directory / "LPIPE.RCV");
    fs::create_symlink("DIR.RCV", directory / "LDIR.RCV");
    fs::create_symlink("/dev/null", directory / "LNULL.RCV");
    // Returns the text of the failure, or "no failure" when the operation went through, so that a
    // wrongly accepted file shows up as a plain difference in text.
    auto message = [](auto operation, const std::string& name) {
        try {
            operation(name);
        } catch (const DeviceError& error) {
            return error.message;
        }
        return std::string("no failure");
    };
    // Turns the message for the plain name into the one expected for the link by replacing the
    // first mention of the name. The name must occur in the text, or replace throws.
    auto asNamed = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    using Operation = void (*)(const std::string&);
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"read", [](const std::string& name) { readTextFile(name); }},
        {"append", [](const std::string& name) { appendTextFile(name, "1\r\n", AppendTarget::SiteFile); }},
        {"rewrite", [](const std::string& name) { replaceTextFile(name, "1\r\n"); }},
    };
    for (const auto& [what, operation] : operations) {
        SCOPED_TRACE(what);
        // An ordinary open of a pipe for reading waits until somebody writes to it, so the refusal
        // has to come without such a wait or the test would hang.
        const std::string pipe = message(operation, "PIPE.RCV");
        EXPECT_NE(pipe.find("\"PIPE.RCV\": not an ordinary file"), std::string::npos) << pipe;
        EXPECT_EQ(message(operation, "LPIPE.RCV"), asNamed(pipe, "PIPE.RCV", "LPIPE.RCV"));
        EXPECT_EQ(message(operation, "LNULL.RCV"), asNamed(pipe, "PIPE.RCV", "LNULL.RCV"));
        const std::string dir = message(operation, "DIR.RCV");
        EXPECT_NE(dir.find("\"DIR.RCV\""), std::string::npos) << dir;
        EXPECT_EQ(message(operation, "LDIR.RCV"), asNamed(dir, "DIR.RCV", "LDIR.RCV"));
    }
    // The rewrite must not have put an ordinary file in place of the pipe, the link or the
    // directory. Five names remain: the two originals and three links.
    EXPECT_TRUE(fs::is_fifo(directory / "PIPE.RCV"));
    EXPECT_TRUE(fs::is_symlink(directory / "LNULL.RCV"));
    EXPECT_TRUE(fs::is_directory(directory / "DIR.RCV"));
    EXPECT_EQ(namesIn(directory).size(), 5u);
}

// A real process rewriting a file over and over, killed at random moments:
// the file is always one whole version, and whatever a kill left behind is
// gone after the clean-up a start of the program runs.
TEST_F(DiskTest, RewritesKilledHalfWayLeaveAWholeFileAndNoLeftovers) {
    // The two versions have the same length but differ in every byte, so a mixture of them equals
    // neither, and a short file differs in size.
    const std::string first(1 << 20, '1');
    const std::string second(1 << 20, '2');
    writeFile("BIG.RCV", first);
    std::mt19937 random(20261222);
    int leftovers = 0;
    for (int kill = 0; kill < 100; ++kill) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child rewrites until it is killed. Should a rewrite fail, the exception is swallowed
        // and _exit ends the child at once, so that it never runs on into the rest of the test or
        // the parent's exit handlers.
        if (child == 0) {
            try {
                for (bool flip = false;; flip = !flip) replaceTextFile("BIG.RCV", flip ? first : second);
            } catch (...) {
            }
            ::_exit(1);
        }
        // Waits between 0 and 19999 microseconds, so that kills fall at different stages of a
        // rewrite. The fixed seed repeats the delays, though not the exact moments.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure the child is gone before the file is read; a kill alone does not
        // wait. It also collects the process, so 100 rounds leave no zombies.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
        const std::string now = readFile("BIG.RCV");
        ASSERT_TRUE(now == first || now == second) << "a torn file of " << now.size() << " bytes";
        // Leftovers pile up over the rounds, so the last count covers them all. It is recorded and
        // not checked, since it depends on where the kills fell.
        leftovers = static_cast<int>(namesIn(directory).size()) - 1;
    }
    RecordProperty("leftovers", leftovers);
    removeLeftoverTemporaryFiles();
    EXPECT_EQ(namesIn(directory), std::vector<std::string>{"BIG.RCV"});
}

// Only this program's own temporary files go, and only those no rewrite
// holds: a second copy of the program may be writing one right now.
TEST_F(DiskTest, OnlyAbandonedTemporaryFilesOfTheProgramAreRemoved) {
    // Each name fails one condition: the first is locked, the others lack the six characters, the
    // leading dot, letters and digits throughout, or the marker itself. The directory and the link
    // made below have fitting names but are not ordinary files.
    const std::vector<std::string> kept = {".SITE.RCV.zvtmpBusy12", ".SITE.RCV.zvtmp", "SITE.RCV.zvtmpAbC123",
                                           ".SITE.RCV.zvtmpAb!123", ".notes",          "SITE.RCV"};
    for (const std::string& name : kept) writeFile(name, "x");
    writeFile(".SITE.RCV.zvtmpAbC123", "x");
    writeFile(".Colors.txt.zvtmp9zZ9zZ", "x");
    fs::create_directory(directory / ".OLD.RCV.zvtmpDir123");
    fs::create_symlink("SITE.RCV", directory / ".LINK.RCV.zvtmpLnk123");
    int busy = ::open(".SITE.RCV.zvtmpBusy12", O_RDWR | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    // A lock from flock belongs to this open descriptor, so it also stands against another open of
    // the file in the same process. It is held until after the run.
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    EXPECT_FALSE(runProgramWithKeys({}));  // the start of the program cleans up
    ::close(busy);
    // The two unlocked files with fitting names are missing from the list. Colors.txt is new: the
    // run of the program leaves it there.
    std::vector<std::string> expected = kept;
    for (const char* name : {".OLD.RCV.zvtmpDir123", ".LINK.RCV.zvtmpLnk123", "Colors.txt"}) expected.emplace_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(directory), expected);
}

TEST_F(DiskTest, UnreadableFilesAreReportedByNameAndReason) {
    std::filesystem::create_directory(directory / "OLD.RCV");
    ASSERT_EQ(::mkfifo((directory / "PIPE.RCV").c_str(), 0644), 0);
    struct Case {
        const char* name;
        const char* reason;
    };
    // Three different failures, each of which must give the name in quotes and its own reason, so
    // that a missing file can be told from one of the wrong kind.
    for (const Case& c : std::vector<Case>{
             {"GONE.RCV", "No such file"}, {"OLD.RCV", "Is a directory"}, {"PIPE.RCV", "not an ordinary file"}}) {
        try {
            readTextFile(c.name);
            ADD_FAILURE() << c.name << " was read";
        } catch (const DeviceError& error) {
            EXPECT_NE(error.message.find(std::string("\"") + c.name + "\""), std::string::npos) << error.message;
            EXPECT_NE(error.message.find(c.reason), std::string::npos) << error.message;
        }
    }
}

}  // namespace
}  // namespace zv
