// Channel names are the user's text: in the summary and in messages they
// stay on their line and send the terminal nothing, the csv keeps them byte
// for byte unless asked to make them safe for a spreadsheet, the database
// refuses a NUL in one, and the page and the picture isolate each name's
// direction from the figures beside it.
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/nametext.h"
#include "cli/options.h"
#include "support/capture.h"
#include "support/commands.h"
#include "support/headless.h"

namespace zv {
namespace {

class Names : public testing::HeadlessTest {
protected:
    // Three transmitters whose A + B - C lands on the one receiver, named
    // `receiver`; the transmitters named `transmitter` and the two others.
    void writeSite(const std::string& receiver, const std::string& transmitter = "A") const {
        writeFile("SITE.csv",
                  "name,tx_mhz,rx_mhz\n" + transmitter + ",151.025,\nB,152.05,\nC,153.075,\n" + receiver + ",,150\n");
    }
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

TEST(VisibleText, EscapesWhatActsOnTheTerminalOrTheLineAndKeepsTheRest) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"County Fire RPT", "County Fire RPT"},
        {"Z\xC3\xBCrich \xE2\x80\x9CNord\xE2\x80\x9D \xE6\x9D\xB1",
         "Z\xC3\xBCrich \xE2\x80\x9CNord\xE2\x80\x9D \xE6\x9D\xB1"},
        {"A\ntotal 0", "A\\ntotal 0"},
        {"CR\rTAB\tEND", "CR\\rTAB\\tEND"},
        {"\x1B]0;owned\x07\x1B[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
        {std::string("N\0L", 3), "N\\x00L"},
        {"DEL\x7F", "DEL\\x7f"},
        // A backslash is escaped too: "\n" in a name is not a line end.
        {"a\\n", "a\\\\n"},
        {"C1 CSI \xC2\x9B"
         "2J",
         "C1 CSI \\u009b2J"},
        {"\xE2\x80\xAE"
         "evil",
         "\\u202eevil"},
        {"\xE2\x81\xA6x\xE2\x81\xA9 \xE2\x80\xA8", "\\u2066x\\u2069 \\u2028"},
        {"bad \xFF\xC3", "bad \\xff\\xc3"},
    };
    for (const auto& c : cases) EXPECT_EQ(visibleText(c.name), c.shown) << c.name;
}

TEST(SpreadsheetSafeText, PrefixesWhatASpreadsheetWouldRun) {
    const struct {
        std::string name, safe;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"+1+1", "'+1+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTAB", "'\tTAB"},
        {"\rCR", "'\rCR"},
        {"Fire = RPT", "Fire = RPT"},
        {"'quoted", "'quoted"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(spreadsheetSafeText(c.name), c.safe) << c.name;
}

// The README's recipe finds the sites with conflicts by their totals line:
// a name cannot add one.
TEST_F(Names, ALineEndInANameForgesNoSummaryLine) {
    writeSite("\"A\ntotal                 0             -            -  -\"");
    const CommandOutcome summary = checkCommand({"-q", "-H", "1", "SITE.csv"});
    EXPECT_EQ(summary.status, statusConflict) << summary.err;
    const std::vector<std::string> lines = linesOf(summary.out);
    ASSERT_EQ(lines.size(), 3u) << summary.out;
    EXPECT_TRUE(lines[1].starts_with("150           A\\ntotal                 0             -            -  -  "))
        << lines[1];
    EXPECT_TRUE(lines[2].starts_with("total ")) << lines[2];
    const std::regex clean("^total  *0 ");
    for (const std::string& line : lines) EXPECT_FALSE(std::regex_search(line, clean)) << line;
}

// What a message quotes from a database or an isolation file is shown, not
// obeyed: no control character reaches standard error.
TEST_F(Names, MessagesShowControlCharactersAsEscapes) {
    const std::string title = "\x1B]0;owned\x07\x1B[2J";
    const std::string shown = "\\x1b]0;owned\\x07\\x1b[2J";
    writeFile("ISO.csv", "tx_name,rx_name,isolation_db\n" + title + ",R,10\n");
    const struct {
        std::string database;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {"name,tx_mhz,rx_mhz\n" + title + ",151,\n" + title + ",,150\n",
         {},
         "SITE.csv:3: name \"" + shown + "\" is the name of line 2 again"},
        {"name,tx_mhz,rx_mhz\nA," + title + ",\nB,,150\n", {}, "SITE.csv:2: tx_mhz \"" + shown + "\" is not a frequency"},
        {"name,tx_mhz,rx_mhz\nA,151,\nR,,150\n",
         {"--isolation-file", "ISO.csv"},
         "ISO.csv:2: tx_name \"" + shown + "\" is no transmitter of the site"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        writeFile("SITE.csv", c.database);
        std::vector<std::string> arguments = {"-q"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("SITE.csv");
        const CommandOutcome outcome = checkCommand(arguments);
        EXPECT_EQ(outcome.status, statusFailure);
        EXPECT_TRUE(outcome.err.starts_with("zendrovar: " + c.message)) << outcome.err;
        EXPECT_EQ(outcome.err.find_first_of("\x1B\x07"), std::string::npos) << outcome.err;
    }
}

TEST_F(Names, ANulInANameIsRefusedWhereItIs) {
    writeSite(std::string("R\0X", 3));
    const CommandOutcome outcome = checkCommand({"-q", "SITE.csv"});
    EXPECT_EQ(outcome.status, statusFailure);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "zendrovar: SITE.csv:5: name \"R\\x00X\" holds a NUL (character 0)\n");
}

// The names of the csv rows: byte for byte by default (RFC 4180 quoting
// only), each made safe with --spreadsheet-safe, the figures never.
TEST_F(Names, TheCsvKeepsNamesAsTheyAreUnlessMadeSafeForASpreadsheet) {
    writeFile("SITE.csv",
              "name,tx_mhz,rx_mhz\n"
              "\"=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",151.025,\n"
              "+B,152.05,\n"
              "-C,153.075,\n"
              "\"\rR\",,150\n"
              "@S,,150\n");
    const std::string plain = "\"=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",+B,-C";
    const std::string safe = "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",'+B,'-C";
    const struct {
        std::vector<std::string> options;
        std::string receivers[2], transmitters;
    } cases[] = {
        {{}, {"\"\rR\"", "@S"}, plain},
        {{"--spreadsheet-safe"}, {"\"'\rR\"", "'@S"}, safe},
        {{"--spreadsheet-safe", "--levels", "--isolation", "50", "--iip3", "0", "--blocking", "0"},
         {"\"'\rR\"", "'@S"},
         safe},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"-q", "-H", "1", "--format", "csv"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("SITE.csv");
        const CommandOutcome csv = checkCommand(arguments);
        SCOPED_TRACE(csv.out);
        EXPECT_EQ(csv.status, statusConflict) << csv.err;
        const bool leveled = c.options.size() > 1;
        for (const std::string& receiver : c.receivers)
            EXPECT_NE(csv.out.find("\n150,150.0000,0.000,3,151.0250,1,+,152.0500,1,-,153.0750,1,1,1,-1," + receiver +
                                   "," + c.transmitters +
                                   (leveled ? ",-24.0,96.0,intermod,50.0,default,50.0,default,50.0,default\n" : "\n")),
                      std::string::npos)
                << receiver;
    }
}

TEST(SpreadsheetSafeArguments, AreForTheCsvOnly) {
    const struct {
        std::vector<std::string> arguments;
        bool run;
    } cases[] = {
        {{"--spreadsheet-safe", "--format", "csv", "A.XMT", "A.RCV"}, true},
        {{"--spreadsheet-safe", "--format", "csv", "SITE.csv"}, true},
        {{"--spreadsheet-safe", "SITE.csv"}, false},
        {{"--spreadsheet-safe", "--format", "summary", "A.XMT", "A.RCV"}, false},
        {{"--spreadsheet-safe", "A.XMT", "A.RCV"}, false},
        {{"--spreadsheet-safe", "--format", "html", "SITE.csv"}, false},
    };
    for (const auto& c : cases) {
        const CheckRequest request = parseCheckArguments(c.arguments);
        EXPECT_EQ(request.kind, c.run ? CheckRequest::Kind::Run : CheckRequest::Kind::UsageError) << c.arguments.at(2);
        if (c.run) EXPECT_TRUE(request.options.spreadsheetSafe);
        else EXPECT_EQ(request.error, "--spreadsheet-safe is for the csv format");
    }
    EXPECT_FALSE(parseCheckArguments({"--format", "csv", "A.XMT", "A.RCV"}).options.spreadsheetSafe);
}

// Where each occurrence of `inner` is held: the count of those outside
// every `open`...`close` pair.
std::size_t outsidePairs(const std::string& text, std::string_view inner, std::string_view open, std::string_view close) {
    std::size_t outside = 0;
    for (std::size_t at = text.find(inner); at != std::string::npos; at = text.find(inner, at + 1)) {
        const std::size_t opened = text.rfind(open, at);
        const std::size_t closed = text.rfind(close, at);
        const bool held = opened != std::string::npos && (closed == std::string::npos || closed < opened) &&
                          text.find(close, at) != std::string::npos;
        if (!held) ++outside;
    }
    return outside;
}

const std::string rightToLeftOverride = "\xE2\x80\xAE";

// A U+202E in a name would reverse what follows it on its line: the
// figures of a heading, the signs of a product.
TEST_F(Names, ThePageAndThePictureIsolateEachName) {
    writeSite("Evil" + rightToLeftOverride + " RX", "Evil" + rightToLeftOverride + " TX");
    const CommandOutcome page = checkCommand({"-q", "-H", "1", "--format", "html", "SITE.csv"});
    ASSERT_EQ(page.status, statusConflict) << page.err;
    const std::string& html = page.out;
    const std::string svg = html.substr(html.find("<svg"), html.find("</svg>") - html.find("<svg"));
    const std::string rest = html.substr(0, html.find("<svg")) + html.substr(html.find("</svg>"));
    const std::string isolated = "<bdi>Evil" + rightToLeftOverride + " RX</bdi>";
    EXPECT_NE(rest.find("<td class=\"name\">" + isolated), std::string::npos);
    EXPECT_NE(rest.find("\">Receiver " + isolated + " 150 MHz: 1 conflict</h3>"), std::string::npos);
    EXPECT_NE(rest.find("<td class=\"name\"><bdi>Evil" + rightToLeftOverride +
                        " TX</bdi> + <bdi>B</bdi> \u2212 <bdi>C</bdi>"),
              std::string::npos);
    EXPECT_EQ(outsidePairs(rest, rightToLeftOverride, "<bdi>", "</bdi>"), 0u);
    EXPECT_NE(svg.find(rightToLeftOverride), std::string::npos);
    EXPECT_EQ(outsidePairs(svg, rightToLeftOverride, "\u2068", "\u2069"), 0u);

    const CommandOutcome picture = checkCommand({"-q", "-H", "1", "--format", "svg", "SITE.csv"});
    ASSERT_EQ(picture.status, statusConflict) << picture.err;
    EXPECT_NE(picture.out.find("receiver \u2068Evil" + rightToLeftOverride + " RX\u2069 150 MHz"), std::string::npos);
    EXPECT_NE(picture.out.find("150 \u2068Evil" + rightToLeftOverride + " RX\u2069</text>"), std::string::npos);
    EXPECT_EQ(outsidePairs(picture.out, rightToLeftOverride, "\u2068", "\u2069"), 0u);
}

}  // namespace
}  // namespace zv
