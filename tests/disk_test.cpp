#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/disk.h"
#include "support/headless.h"

namespace zv {
namespace {

class DiskTest : public testing::HeadlessTest {
protected:
    void TearDown() override {
        failWritesAfter(-1);
        HeadlessTest::TearDown();
    }
    void touch(const std::string& name) const { writeFile(name, name); }
    std::vector<std::string> realNames(std::string_view pattern, bool withDirectories = false) const {
        std::vector<std::string> names;
        for (const DirectoryEntry& entry : findEntries(pattern, withDirectories)) names.push_back(entry.diskName);
        return names;
    }
    // Real name -> the name the listing shows.
    std::map<std::string, std::string> shownNames() const {
        std::map<std::string, std::string> shown;
        for (const DirectoryEntry& entry : findEntries("*.*", true))
            shown[entry.diskName] = entry.extension.empty() ? entry.name : entry.name + "." + entry.extension;
        return shown;
    }
};

TEST_F(DiskTest, UnsafeNamesAreRefusedWithAReason) {
    for (std::string_view name : {"", ".", "..", "../x.rcv", "sub/x.rcv", "/etc/passwd", "a\\b.rcv", "a\x01.rcv",
                                  "a\x7f", "*.RCV", "SITE?.RCV"}) {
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
    std::filesystem::current_path(directory / "sub");
    EXPECT_THROW(appendTextFile("../escape.txt", "x"), DeviceError);
    EXPECT_THROW(replaceTextFile("../escape.txt", "x"), DeviceError);
    EXPECT_THROW(readTextFile("../sub/x"), DeviceError);
    EXPECT_FALSE(exists("escape.txt"));
}

TEST_F(DiskTest, PatternsMatchAsADosSearchDoes) {
    for (const char* name : {"site1.rcv", "SITE2.RCV", "site12.rcv", "site.rcv", "readme", "r.r", "site1.xmt"}) touch(name);
    std::filesystem::create_directory(directory / "OLD.RCV");
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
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
    EXPECT_EQ(realNames("*.RCV", true), (std::vector<std::string>{"OLD.RCV", "site.rcv", "site1.rcv", "site12.rcv", "SITE2.RCV"}));
    EXPECT_THROW(findEntries("../*.RCV", true), DeviceError);
    EXPECT_THROW(findEntries("A:*.RCV", true), DeviceError);
}

TEST_F(DiskTest, NamesThatDoNotFitGetUniqueShortAliases) {
    const std::map<std::string, std::string> expected = {
        {"SITE1.rcv", "SITE1.rcv"},
        {"SITELO~1.RCV", "SITELO~1.RCV"},  // a real name the aliases must avoid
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

    for (const auto& [real, shown] : expected) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(diskName(shown), real);
        EXPECT_EQ(readTextFile(shown), real);
    }
    EXPECT_EQ(diskName("sitelo~3.rcv"), "sitelongname.rcv") << "aliases in any case";
    EXPECT_EQ(diskName("site1.RCV"), "SITE1.rcv") << "real names in any case";
}

TEST_F(DiskTest, ManyAliasesOfOneBasisStayWithinEightCharacters) {
    for (int i = 1; i <= 11; ++i) touch("longname" + std::to_string(100 + i) + ".xmt");
    std::vector<std::string> shown;
    for (const DirectoryEntry& entry : findEntries("*.XMT", false)) shown.push_back(entry.name);
    EXPECT_EQ(shown, (std::vector<std::string>{"LONGNA~1", "LONGNA~2", "LONGNA~3", "LONGNA~4", "LONGNA~5", "LONGNA~6",
                                               "LONGNA~7", "LONGNA~8", "LONGNA~9", "LONGN~10", "LONGN~11"}));
}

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
    const std::string tail300(300, 'x');
    const std::string big(70000, '9');
    const std::string blanks300 = std::string(300, ' ') + "\r\n";
    const std::vector<Case> cases = {
        {"no mark", "150\r\n", "150\r\nabc\r\n", "150\r\nabc\r\n"},
        {"empty file", "", "abc\r\n", "abc\r\n"},
        {"mark at the end", "150\r\n\x1a", "150\r\nabc\r\n", "150\r\nabc\r\n"},
        {"marks, blanks and line ends after the mark", "150\r\n\x1a \t\r\n\x1a\x1a", "150\r\nabc\r\n",
         "150\r\nabc\r\n"},
        {"mark right after the text", "150\x1a", "150\r\nabc\r\n", "150\r\nabc\r\n"},
        {"text after the mark", "150\r\n\x1a\x1ajunk", "150\r\n\x1a\x1ajunk\r\nabc\r\n", ""},
        {"text then a final mark", "1\r\n\x1a" "2\r\n\x1a", "1\r\n\x1a" "2\r\nabc\r\n", ""},
        {"mark before the last 256 bytes", "1\r\n\x1a" + tail300, "1\r\n\x1a" + tail300 + "\r\nabc\r\n", ""},
        {"only blanks after a mark that is too far up", "1\r\n\x1a" + blanks300,
         "1\r\n\x1a" + blanks300 + "abc\r\n", ""},
        {"mark far into a big file", big + "\x1a" + tail300, big + "\x1a" + tail300 + "\r\nabc\r\n", ""},
        {"big file, mark at its end", big + "\r\n\x1a", big + "\r\nabc\r\n", big + "\r\nabc\r\n"},
        {"last line without line end", "150", "150\r\nabc\r\n", "150\r\nabc\r\n"},
        {"last line cut after its CR", "150\r", "150\r\nabc\r\n", "150\r\nabc\r\n"},
        {"lone LF", "150\n", "150\nabc\r\n", "150\nabc\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("CONFLICT.DAT", c.before);
        appendTextFile("CONFLICT.DAT", "abc\r\n", AppendTarget::Report);
        EXPECT_EQ(readFile("CONFLICT.DAT"), c.report);

        writeFile("SITE.XMT", c.before);
        if (c.site.empty()) {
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
    const std::string old = "old report\r\n\x1a" + std::string(25000, 'L') + "\r\ncut sho";
    writeFile("CONFLICT.DAT", old);
    {
        AppendChannel channel;
        openAppend(channel, "CONFLICT.DAT");
        writeAppend(channel, "new\r\n");
        closeAppend(channel);
    }
    EXPECT_EQ(readFile("CONFLICT.DAT"), old + "\r\nnew\r\n");
}

TEST_F(DiskTest, ReplaceIsAllOrNothing) {
    const std::string before(1000, 'o');
    writeFile("DATA.TXT", before);
    for (long budget : {0L, 1L, 4095L}) {
        SCOPED_TRACE(budget);
        failWritesAfter(budget);
        EXPECT_THROW(replaceTextFile("DATA.TXT", std::string(5000, 'n')), DeviceError);
        failWritesAfter(-1);
        EXPECT_EQ(readFile("DATA.TXT"), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), std::filesystem::directory_iterator()), 1);
    }
    replaceTextFile("FRESH.TXT", "new\r\n");
    EXPECT_EQ(readFile("FRESH.TXT"), "new\r\n") << "a missing file is created";
}

TEST_F(DiskTest, UnreadableFilesAreReportedByNameAndReason) {
    std::filesystem::create_directory(directory / "OLD.RCV");
    ASSERT_EQ(::mkfifo((directory / "PIPE.RCV").c_str(), 0644), 0);
    struct Case {
        const char* name;
        const char* reason;
    };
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
