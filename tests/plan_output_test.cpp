// What plan writes beyond its table: the study page with the new and moved
// channels marked, and moves and new channels in one run, each result
// checked by `check` on the site as written.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/plan.h"
#include "support/commands.h"
#include "support/headless.h"

namespace zv {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> result;
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

std::string withoutAll(std::string text, const std::string& piece, const std::string& by = "") {
    for (std::size_t at; (at = text.find(piece)) != std::string::npos;) text.replace(at, piece.size(), by);
    return text;
}

bool holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Exact third-order lines, no widths: 2A - B = 149.9 at R1 and 2A - C =
// 149.65 at R2, as the re-planning test of the command has them.
constexpr const char* stageSite =
    "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz,group\n"
    "A,150.0,154.6,,,stage\nB,150.1,,,,stage\nC,150.35,,,,stage\n"
    "R1,,149.9,,,\nR2,,149.65,,,\n";

class PlanOutput : public testing::HeadlessTest {
protected:
    const std::vector<std::string> settings = {"-p", "0", "--max-order", "3"};

    CommandOutcome plan(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        arguments.insert(arguments.end(), {"-q", "--seed", "4", "--time-limit", "100000"});
        return planCommand(arguments);
    }

    // Every line `check` finds in the database but a carrier on its own
    // receiver.
    std::int64_t linesOfCheck(const std::string& path) {
        std::vector<std::string> arguments = {"--format", "csv", "-q", path};
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        const CommandOutcome outcome = checkCommand(arguments);
        EXPECT_NE(outcome.status, 2) << outcome.err;
        std::int64_t found = 0;
        const std::vector<std::string> rows = lines(outcome.out);
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const std::vector<std::string> f = csvFields(rows[r]);
            if (!(f.at(3) == "1" && f.at(16) == f.at(15))) ++found;
        }
        return found;
    }
};

// The hook of the page: a mark beside each channel named, in the receivers'
// table, the conflicts' headings and the picture, and lines after the
// facts; the page is otherwise the one without them, byte for byte.
TEST_F(PlanOutput, ThePageMarksOnlyWhatItIsGiven) {
    writeFile("SITE.csv", "name,tx_mhz,rx_mhz\nA,150.0,154.6\nB,151.0,\nR1,,149.0\n");
    auto page = [&](const PageAdditions& additions) {
        CheckRequest request = parseCheckArguments({"--format", "html", "-q", "-p", "0", "--max-order", "3", "SITE.csv"});
        EXPECT_EQ(request.kind, CheckRequest::Kind::Run) << request.error;
        request.options.page = additions;
        Capture out, errors;
        EXPECT_EQ(runCheck(request.options, out.stream, errors.stream), 1) << errors.text();
        return out.text();
    };
    const std::string plain = page({});
    PageAdditions additions;
    additions.marks = {{"B", "moved"}, {"R1", "new"}, {"nobody", "new"}};
    additions.facts = {{"Plan", "2 placed"}};
    const std::string marked = page(additions);

    EXPECT_FALSE(holds(plain, "class=\"mark\""));
    for (const char* piece :
         {"<td class=\"name\"><bdi>R1</bdi> <span class=\"mark\">new</span>",
          "Receiver <bdi>R1</bdi> <span class=\"mark\">new</span> 149 MHz", ">149 \u2068R1\u2069 new</text>",
          ">151 \u2068B\u2069 moved</text>", "transmitter \u2068B\u2069 (moved) 151 MHz", "<dt>Plan<dd>2 placed\n"})
        EXPECT_TRUE(holds(marked, piece)) << piece;
    EXPECT_FALSE(holds(marked, "<bdi>A</bdi> <span"));

    std::string unmarked = withoutAll(marked, " <span class=\"mark\">new</span>");
    for (const char* mark : {" new</text>", " moved</text>"}) unmarked = withoutAll(unmarked, mark, "</text>");
    for (const char* mark : {"(new) ", "(moved) ", "<dt>Plan<dd>2 placed\n"}) unmarked = withoutAll(unmarked, mark);
    EXPECT_EQ(unmarked, plain);
}

// Moves and new receivers in one run. A alone (the group) moves to
// 149.9875 / 154.5875 and clears the site, and then 150 is free: five new
// receivers on 150-150.05, none on a product of A, B and C as moved. B and
// C moving instead (to 150.0875 and 150.3375) clear it too, but A's carrier
// stays on 150: four fit.
TEST_F(PlanOutput, MovesThenPlacesAroundTheMovedSite) {
    writeFile("SITE.csv", stageSite);
    struct Case {
        std::string movable;
        std::string count;
        std::vector<std::string> rows;  // name,tx_mhz,rx_mhz,old_tx_mhz,old_rx_mhz
    };
    const std::vector<Case> cases = {
        {"stage",
         "5",
         {"A,149.9875,154.5875,150.0,154.6", "NEW1,,150,,", "NEW2,,150.0125,,", "NEW3,,150.025,,", "NEW4,,150.0375,,",
          "NEW5,,150.05,,"}},
        {"B,C",
         "4",
         {"B,150.0875,,150.1,", "C,150.3375,,150.35,", "NEW1,,150.0125,,", "NEW2,,150.025,,", "NEW3,,150.0375,,",
          "NEW4,,150.05,,"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movable);
        const std::vector<std::string> asked = {"--movable", c.movable,    "--max-shift", "50",    "--receivers",
                                                "--band",    "150-150.05", "--count",     c.count, "SITE.csv"};
        std::vector<std::string> csv = asked;
        csv.insert(csv.end(), {"--format", "csv"});
        const CommandOutcome run = plan(csv);
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> rows = lines(run.out);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front(), "name,tx_mhz,rx_mhz,old_tx_mhz,old_rx_mhz");
        EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.end()), c.rows);
        EXPECT_TRUE(holds(run.err, "0 added conflicts; 0 conflicts remain of 2 before")) << run.err;

        std::vector<std::string> database = asked;
        database.insert(database.end(), {"--format", "database", "-o", "planned.csv"});
        EXPECT_EQ(plan(database).status, 0);
        EXPECT_EQ(linesOfCheck("planned.csv"), 0);
        EXPECT_EQ(lines(readFile("planned.csv")).size(), 6 + std::stoul(c.count));
    }

    const CommandOutcome table = plan({"--movable", "stage", "--max-shift", "50", "--receivers", "--band", "150-150.05",
                                       "--count", "2", "SITE.csv"});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out,
              "channel  old_tx  old_rx  new_tx    new_rx\n"
              "A        150.0   154.6   149.9875  154.5875\n"
              "\n"
              "name  tx_mhz  rx_mhz\n"
              "NEW1  -       150\n"
              "NEW2  -       150.0125\n"
              "1 channel moved of 3 movable (at most 50 kHz, on 0.0125 MHz)\n"
              "2 channels placed of 5 candidates (greedy: 2)\n"
              "check of the site with the plan: 0 added conflicts; 0 conflicts remain of 2 before\n");
}

// The page of the site with the plan: moved and new channels marked where
// it lists them, and what was placed and the closing check among its facts;
// a re-planning alone marks its moves.
TEST_F(PlanOutput, ThePageMarksNewAndMovedChannels) {
    writeFile("SITE.csv", stageSite);
    const CommandOutcome both = plan({"--movable", "stage", "--max-shift", "50", "--receivers", "--band", "150-150.05",
                                      "--count", "5", "--format", "html", "-o", "page.html", "SITE.csv"});
    EXPECT_EQ(both.status, 0) << both.err;
    const std::string page = readFile("page.html");
    EXPECT_TRUE(holds(page, "<h1>Site study: SITE.csv with the plan</h1>"));
    EXPECT_TRUE(holds(page, "<dt>Re-planned<dd>1 channel moved of 3 movable"));
    EXPECT_TRUE(holds(page, "<dt>Plan<dd>5 channels placed of 5 candidates"));
    EXPECT_TRUE(holds(page, "<dt>Closing check<dd>check of the site with the plan: 0 added conflicts; 0 conflicts "
                            "remain of 2 before"));
    EXPECT_TRUE(holds(page, "<td class=\"name\"><bdi>A</bdi> <span class=\"mark\">moved</span>"));
    EXPECT_TRUE(holds(page, "transmitter \u2068A\u2069 (moved) 149.9875 MHz"));
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(holds(page, "<bdi>NEW" + std::to_string(n) + "</bdi> <span class=\"mark\">new</span>")) << n;
    EXPECT_FALSE(holds(page, "<bdi>B</bdi> <span"));
    EXPECT_TRUE(holds(page, "<dt>Conflicts<dd>0 on 0 of 8 receivers"));

    const CommandOutcome moves = plan({"--movable", "B,C", "--max-shift", "50", "--format", "html", "SITE.csv"});
    EXPECT_EQ(moves.status, 0) << moves.err;
    EXPECT_TRUE(holds(moves.out, "<h1>Site study: SITE.csv re-planned</h1>"));
    EXPECT_TRUE(holds(moves.out, "transmitter \u2068B\u2069 (moved) 150.0875 MHz"));
    EXPECT_TRUE(holds(moves.out, "transmitter \u2068C\u2069 (moved) 150.3375 MHz"));
    EXPECT_FALSE(holds(moves.out, "(moved) 150 MHz"));
    EXPECT_TRUE(holds(moves.out, "<dt>Closing check<dd>check of the site re-planned: 0 conflicts remain of 2 before"));
    EXPECT_TRUE(holds(moves.err, "0 conflicts remain of 2 before")) << moves.err;
}

}  // namespace
}  // namespace zv
