// `zendrovar check --format html`: the selection of the worst conflicts
// against a plain sort, the page's groups and counts against the summary on
// a site of far more conflicts than it lists, on one thread and on several,
// text from outside escaped, the header, the size bound and the -o rules.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cli/check.h"
#include "cli/cli.h"
#include "formats/html.h"
#include "common/numbers.h"
#include "support/capture.h"
#include "support/headless.h"

namespace zv {
namespace {

// What the page lists, as its lines say it.
struct ListedGroup {
    std::string receiver;                      // the heading's frequency
    long conflicts = 0;                        // the heading's count
    std::vector<std::pair<int, double>> rows;  // order, |offset| kHz
    std::vector<std::string> figures;          // with levels: "product,offset,order,level,margin" of each row
    long more = 0;
};

struct ReceiverRow {
    std::string frequency;
    long conflicts = 0;
    bool clean = false;
    std::string worstMargin;  // with levels, and its harmful count
    std::string harmful;
};

struct ParsedPage {
    std::vector<ReceiverRow> receivers;
    std::vector<ListedGroup> groups;
    long listed = -1;
    long notListed = 0;
};

ParsedPage parsePage(const std::string& page) {
    ParsedPage parsed;
    const std::regex heading(
        R"(^<h3 id="r\d+">Receiver (?:.* )?([0-9.]+) MHz: (\d+) conflicts?(?:, worst margin -?[0-9.]+ dB, \d+ harmful)?</h3>$)");
    const std::regex conflict(
        R"(^<tr><td class="line">(?:R |Blocking: )[^<]*<td class="n">([0-9.]+)<td class="n">(-?[0-9.]+)<td class="n">(\d+)(?:<td class="n">(-?[0-9.]+|[a-z]+)<td class="n">(-?[0-9.]+))?)");
    const std::regex leveledRow(R"(<td class="n">(-?[0-9.]*)<td class="n">(\d+)$)");
    const std::regex more(R"(^<p class="more">and (\d+) more conflicts? on this receiver</p>$)");
    const std::regex receiver(
        R"(^<tr( class="clean")?>(?:<td class="name">.*?)?<td class="n">(?:<a href="#r\d+">)?([0-9.]+)(?:</a>)?<td class="n">(\d+)<td)");
    const std::regex
        counts(R"(<span id="conflicts-listed">(\d+)</span> of \d+ listed.*?(?:, (\d+) more not listed)?\.</p>)");
    std::istringstream lines(page);
    std::smatch m;
    // Each pattern is tried only on the lines that begin as it does: std::regex
    // is slow, and a crowded page has tens of thousands of lines.
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("<h3 id=") && std::regex_search(line, m, heading))
            parsed.groups.push_back({m[1], std::stol(m[2]), {}, {}, 0});
        else if (line.starts_with("<tr><td class=\"line\">") && std::regex_search(line, m, conflict) &&
                 !parsed.groups.empty()) {
            parsed.groups.back().rows.emplace_back(std::stoi(m[3]), std::fabs(std::stod(m[2])));
            if (m[4].matched)
                parsed.groups.back().figures.push_back(m.str(1) + "," + m.str(2) + "," + m.str(3) + "," + m.str(4) + "," +
                                                       m.str(5));
        } else if (line.starts_with("<p class=\"more\">") && std::regex_search(line, m, more) && !parsed.groups.empty())
            parsed.groups.back().more = std::stol(m[1]);
        else if (line.starts_with("<tr") && std::regex_search(line, m, receiver)) {
            parsed.receivers.push_back({m[2], std::stol(m[3]), m[1].matched, "", ""});
            if (std::regex_search(line, m, leveledRow)) {
                parsed.receivers.back().worstMargin = m[1];
                parsed.receivers.back().harmful = m[2];
            }
        } else if (line.find("conflicts-listed") != std::string::npos && std::regex_search(line, m, counts)) {
            parsed.listed = std::stol(m[1]);
            if (m[2].matched) parsed.notListed = std::stol(m[2]);
        }
    }
    return parsed;
}

// The summary's rows: receiver frequency to its count.
std::map<std::string, long> summaryCounts(const std::string& summary) {
    std::map<std::string, long> counts;
    for (const std::string& row : splitLines(summary, "\n")) {
        std::istringstream fields(row);
        std::string receiver;
        long count = 0;
        if (fields >> receiver >> count && receiver != "total") counts[receiver] = count;
    }
    return counts;
}

std::string siteText(const std::vector<double>& frequencies) {
    std::string text;
    for (double f : frequencies) text += formatMask(f, "###.#####") + "\r\n";
    return text;
}

class Study : public testing::HeadlessTest {
protected:
    // A command line's outcome; a check runs on the fixture's clock.
    CommandOutcome run(const std::vector<std::string>& arguments) {
        Capture out, errors;
        CommandOutcome outcome;
        const CheckRequest request = parseCheckArguments({arguments.begin() + 1, arguments.end()});
        if (request.kind == CheckRequest::Kind::Run)
            outcome.status = runCheck(request.options, out.stream, errors.stream);
        else outcome.status = runCommandLine(arguments, out.stream, errors.stream);
        outcome.out = out.text();
        outcome.err = errors.text();
        return outcome;
    }
    // 60 transmitters and 200 receivers on a 12.5 kHz raster over 10 MHz;
    // `distinctReceivers`: no two on one frequency, which then names one.
    void writeCrowdedSite(bool distinctReceivers = false) {
        std::mt19937 random(60);
        auto channel = [&] { return 150 + 0.0125 * std::uniform_int_distribution<int>(0, 799)(random); };
        std::vector<double> transmitters, receivers;
        for (int t = 0; t < 60; ++t) transmitters.push_back(channel());
        for (int r = 0; receivers.size() < 200; ++r) {
            const double receiver = channel() + (r % 2) * 0.00625;
            if (!distinctReceivers || std::find(receivers.begin(), receivers.end(), receiver) == receivers.end())
                receivers.push_back(receiver);
        }
        std::sort(transmitters.begin(), transmitters.end());
        transmitters.erase(std::unique(transmitters.begin(), transmitters.end()), transmitters.end());
        writeFile("BIG.XMT", siteText(transmitters));
        writeFile("BIG.RCV", siteText(receivers));
    }
};

// A plain sort of every rank, then at most conflictsPerReceiver of each
// receiver, then the first conflictsOnPage.
std::set<ConflictRank> worstByPlainSort(std::vector<ConflictRank> ranks) {
    std::sort(ranks.begin(), ranks.end());
    std::map<int, std::size_t> taken;
    std::set<ConflictRank> kept;
    for (const ConflictRank& rank : ranks) {
        if (kept.size() == conflictsOnPage) break;
        if (taken[rank.receiver]++ < conflictsPerReceiver) kept.insert(rank);
    }
    return kept;
}

std::set<ConflictRank> keptRanks(const ConflictSelection& selection) {
    std::set<ConflictRank> ranks;
    for (const auto& entry : selection.kept) ranks.insert(entry.first);
    return ranks;
}

// However the conflicts arrive, in one stream or in parts merged in order
// (each part counting its places from its start, as a worker does), the
// selection is the plain sort's: the highest margin first, then the order
// and the offset, ties to the first in the report; without levels, margins
// all tie, and margins far beyond any site's still compare as numbers.
TEST(StudySelection, KeepsTheWorstWithinBothLimitsInOneStreamOrInParts) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::int64_t> marginSets[] = {
        {0}, {-1200, -35, 0, 0, 0, 17, 1290}, {-most, -6'000'000, -1, 0, 5'000'000, most}};
    for (const std::vector<std::int64_t>& margins : marginSets) {
        SCOPED_TRACE(margins.size());
        std::mt19937 random(24);
        std::vector<ConflictRank> ranks;
        for (int receiver = 1; receiver <= 200; ++receiver) {
            const int count = std::uniform_int_distribution<int>(0, 500)(random);
            for (int k = 0; k < count; ++k) {
                ConflictRank rank;
                rank.marginBelow = margins[std::uniform_int_distribution<std::size_t>(0, margins.size() - 1)(random)];
                rank.order = std::uniform_int_distribution<int>(1, 9)(random);
                rank.offsetHertz = std::uniform_int_distribution<long long>(0, 40)(random) * 125;
                rank.receiver = receiver;
                ranks.push_back(rank);
            }
        }
        std::shuffle(ranks.begin(), ranks.end(), random);
        for (std::size_t place = 0; place < ranks.size(); ++place) ranks[place].place = place;
        ASSERT_GT(ranks.size(), 2 * conflictsOnPage);
        const std::set<ConflictRank> expected = worstByPlainSort(ranks);
        auto conflictOf = [](const ConflictRank& rank) {
            StudyConflict conflict;
            conflict.line = "R";
            conflict.order = rank.order;
            return conflict;
        };

        ConflictSelection stream;
        for (const ConflictRank& rank : ranks) select(stream, rank, conflictOf(rank));
        EXPECT_EQ(keptRanks(stream), expected);

        ConflictSelection merged;
        for (std::size_t start = 0; start < ranks.size();) {
            const std::size_t end =
                std::min(ranks.size(), start + std::uniform_int_distribution<std::size_t>(1, 9000)(random));
            ConflictSelection part;
            for (std::size_t k = start; k < end; ++k) {
                ConflictRank local = ranks[k];
                local.place -= start;
                select(part, local, conflictOf(local));
            }
            for (const auto& [rank, conflict] : part.kept) {
                ConflictRank placed = rank;
                placed.place += start;
                select(merged, placed, conflict);
            }
            start = end;
        }
        EXPECT_EQ(keptRanks(merged), expected);
        std::map<int, std::size_t> perReceiver;
        for (const ConflictRank& rank : expected) ++perReceiver[rank.receiver];
        for (const auto& [receiver, ranks] : merged.byReceiver) EXPECT_EQ(ranks.size(), perReceiver[receiver]);
    }
}

// A study's conflicts added in parts of any size, each merged in order
// once the ones before it are (their bounds read as a worker reads them),
// give the study one part of them all gives: the same listed conflicts
// with their texts and the same markers, however the parts fall. On a
// crowded site the page's bound and the receivers' bind; on a sparse one
// the receivers keep their markers.
TEST(StudySelection, ParallelPartsMergeIntoTheStudyOfOnePart) {
    // The first `crowded` receivers take half of the conflicts.
    struct Site {
        int receivers;
        int conflicts;
        int crowded;
    };
    for (const Site site : {Site{220, 60'000, 20}, Site{400, 12'000, 0}}) {
        SCOPED_TRACE(site.receivers);
        std::vector<double> receivers(static_cast<std::size_t>(site.receivers) + 1, 0.0);
        for (int r = 1; r <= site.receivers; ++r) receivers[static_cast<std::size_t>(r)] = 150 + 0.1 * r;
        RunTables tables;
        tables.receivers = {receivers, {}, site.receivers};
        std::mt19937 random(31);
        std::vector<std::string> lines;
        for (int c = 0; c < site.conflicts; ++c) lines.push_back("line " + std::to_string(c));
        std::vector<ConflictRecord> conflicts;
        for (const std::string& line : lines) {
            ConflictRecord conflict;
            const bool crowd = site.crowded > 0 && random() % 2 == 0;
            conflict.receiver = std::uniform_int_distribution<int>(1, crowd ? site.crowded : site.receivers)(random);
            conflict.receiverFrequency = receivers[static_cast<std::size_t>(conflict.receiver)];
            conflict.product = conflict.receiverFrequency + std::uniform_int_distribution<int>(-40, 40)(random) * 1e-4;
            conflict.order = std::uniform_int_distribution<int>(1, 9)(random);
            conflict.leveled = true;
            conflict.marginTenths = std::uniform_int_distribution<int>(-300, 300)(random);
            conflict.levelTenths = conflict.marginTenths - 1200;
            conflict.line = line;
            conflicts.push_back(conflict);
        }
        auto studyOf = [&](const std::vector<std::size_t>& ends) {
            SiteStudy study = startStudy(tables, CheckOptions{});
            std::size_t start = 0;
            for (const std::size_t end : ends) {
                StudyPart part;
                for (std::size_t c = start; c < end; ++c)
                    addToStudy(part, study, conflicts[c], saturated(study.picture, conflicts[c].receiver));
                mergeStudy(study, part);
                start = end;
            }
            return study;
        };
        auto listed = [](const SiteStudy& study) {
            std::vector<std::string> rows;
            for (const auto& [rank, conflict] : study.selection.kept)
                rows.push_back(std::to_string(rank.place) + " " + conflict.line + " " + conflict.product + " " +
                               conflict.offset + " " + std::to_string(conflict.order) + " " + conflict.level + " " +
                               conflict.margin);
            return rows;
        };
        auto markers = [](const SiteStudy& study) {
            std::vector<std::string> shown;
            for (const PictureReceiver& receiver : study.picture.receivers) {
                shown.push_back(std::to_string(receiver.conflicts));
                for (const PictureMarker& marker : receiver.markers)
                    shown.push_back(marker.line + " " + std::to_string(marker.order) + " " +
                                    std::to_string(marker.marginTenths.value_or(0)));
            }
            return shown;
        };
        const SiteStudy whole = studyOf({conflicts.size()});
        if (site.crowded > 0) {
            ASSERT_EQ(whole.selection.kept.size(), conflictsOnPage);
            ASSERT_EQ(whole.selection.byReceiver.at(1).size(), conflictsPerReceiver);
        } else {
            ASSERT_EQ(whole.picture.markersKept, conflicts.size());
        }
        for (const std::size_t most : {1, 7, 500, 9000}) {
            SCOPED_TRACE(most);
            std::vector<std::size_t> ends;
            for (std::size_t end = 0; end < conflicts.size();)
                ends.push_back(end = std::min(conflicts.size(),
                                              end + std::uniform_int_distribution<std::size_t>(1, most)(random)));
            const SiteStudy parts = studyOf(ends);
            EXPECT_EQ(listed(parts), listed(whole));
            EXPECT_EQ(markers(parts), markers(whole));
        }
    }
}

// 184 581 conflicts on 200 receivers: the same page on one thread and on
// four; one table row per receiver with the summary's counts; groups of at
// most 200, the worst group first and the worst first in each, 20 000 rows
// in all, and every conflict either listed or counted as one more.
TEST_F(Study, ACrowdedSiteListsItsWorstAndCountsTheRest) {
    writeCrowdedSite();
    const CommandOutcome summary = run({"check", "-q", "--format", "summary", "BIG.XMT", "BIG.RCV"});
    ASSERT_EQ(summary.status, statusConflict) << summary.err;
    const std::map<std::string, long> counts = summaryCounts(summary.out);
    const CommandOutcome one = run({"check", "-q", "--threads", "1", "--format", "html", "BIG.XMT", "BIG.RCV"});
    const CommandOutcome four = run({"check", "-q", "--threads", "4", "--format", "html", "BIG.XMT", "BIG.RCV"});
    EXPECT_EQ(one.status, statusConflict);
    EXPECT_EQ(four.status, statusConflict);
    EXPECT_TRUE(one.out == four.out);
    EXPECT_LE(one.out.size(), maxPageBytes);

    const ParsedPage page = parsePage(one.out);
    ASSERT_EQ(page.receivers.size(), 200u);
    long total = 0;
    for (const ReceiverRow& row : page.receivers) {
        const auto found = counts.find(row.frequency);
        EXPECT_EQ(row.conflicts, found == counts.end() ? 0 : found->second) << row.frequency;
        EXPECT_EQ(row.clean, row.conflicts == 0);
        total += row.conflicts;
    }
    ASSERT_GT(total, 100'000);
    long listed = 0, more = 0;
    std::pair<int, double> previousWorst{0, 0};
    for (const ListedGroup& group : page.groups) {
        EXPECT_EQ(group.conflicts, counts.at(group.receiver)) << group.receiver;
        EXPECT_LE(group.rows.size(), conflictsPerReceiver);
        EXPECT_EQ(static_cast<long>(group.rows.size()) + group.more, group.conflicts) << group.receiver;
        ASSERT_FALSE(group.rows.empty());
        EXPECT_TRUE(std::is_sorted(group.rows.begin(), group.rows.end())) << group.receiver;
        EXPECT_LE(previousWorst, group.rows.front()) << group.receiver;
        previousWorst = group.rows.front();
        listed += static_cast<long>(group.rows.size());
        more += group.more;
    }
    EXPECT_EQ(listed, static_cast<long>(conflictsOnPage));
    EXPECT_EQ(page.listed, listed);
    EXPECT_EQ(page.notListed, total - listed);
    EXPECT_EQ(more, total - listed);  // every receiver hit has its worst listed
}

// The summary's worst margin and harmful count by receiver frequency.
std::map<std::string, std::pair<std::string, std::string>> summaryMargins(const std::string& summary) {
    std::map<std::string, std::pair<std::string, std::string>> margins;
    for (const std::string& row : splitLines(summary, "\n")) {
        std::istringstream fields(row);
        std::string receiver, count, lowest, nearest, worst, harmful;
        if (fields >> receiver >> count >> lowest >> nearest >> worst >> harmful && receiver != "total" &&
            receiver != "receiver_mhz")
            margins[receiver] = {worst, harmful};
    }
    return margins;
}

// What the page should list, worked out from the CSV of every conflict: a
// plain sort by margin (highest first), order, offset and place in the
// report, at most conflictsPerReceiver of a receiver and conflictsOnPage in
// all, grouped by receiver in the order of their first.
std::vector<std::pair<std::string, std::vector<std::string>>> expectedGroups(const std::string& csv) {
    struct Row {
        std::int64_t marginTenths;
        int order;
        long long hertz;
        std::size_t place;
        std::string_view receiver;
        std::array<std::string_view, 5> figures;  // product, offset, order, receiver name, margin
    };
    // Read without a copy of each field: the crowded site has some 190 000 rows.
    std::vector<Row> rows;
    std::vector<std::string_view> fields;
    const std::string_view text = csv;
    std::size_t at = text.find('\n') + 1;  // after the header
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        fields.clear();
        for (std::size_t from = 0;;) {
            const std::size_t comma = line.find(',', from);
            fields.push_back(line.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
            if (comma == std::string_view::npos) break;
            from = comma + 1;
        }
        rows.push_back({std::llround(std::stod(std::string(fields.at(20))) * 10),
                        std::stoi(std::string(fields[3])),
                        std::llround(std::fabs(std::stod(std::string(fields[2]))) * 1000),
                        rows.size(),
                        fields[0],
                        // The page names a product without a level by its kind.
                        {fields[1], fields[2], fields[3], fields[19].empty() ? fields.at(21) : fields[19], fields[20]}});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.marginTenths != b.marginTenths) return a.marginTenths > b.marginTenths;
        if (a.order != b.order) return a.order < b.order;
        if (a.hertz != b.hertz) return a.hertz < b.hertz;
        return a.place < b.place;
    });
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    std::map<std::string_view, std::size_t> groupOf;
    std::size_t listed = 0;
    for (const Row& row : rows) {
        if (listed == conflictsOnPage) break;
        const auto [found, added] = groupOf.try_emplace(row.receiver, groups.size());
        if (added) groups.push_back({std::string(row.receiver), {}});
        std::vector<std::string>& group = groups[found->second].second;
        if (group.size() == conflictsPerReceiver) continue;
        std::string figures(row.figures[0]);
        for (std::size_t f = 1; f < row.figures.size(); ++f) (figures += ',') += row.figures[f];
        group.push_back(figures);
        ++listed;
    }
    return groups;
}

// With levels the page lists the highest margins first, as a plain sort of
// the CSV does, on one thread and on four (where the workers skip what the
// merged selection has given up), also with margins as high as the
// figures' ranges allow; the table gives the summary's worst margins and
// harmful counts.
// The level options of a case: the defaults, and every figure at the end
// of its range that raises the margins.
struct LevelSet {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const LevelSet& set, std::ostream* out) { *out << set.name; }

class StudyLevels : public Study, public ::testing::WithParamInterface<LevelSet> {};

TEST_P(StudyLevels, TheHighestMarginsAreListedFirst) {
    writeCrowdedSite(true);
    const std::vector<std::string>& levels = GetParam().options;
    auto check = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"check", "-q"});
        arguments.insert(arguments.end(), levels.begin(), levels.end());
        arguments.insert(arguments.end(), {"BIG.XMT", "BIG.RCV"});
        return run(arguments);
    };
    const CommandOutcome csv = check({"--format", "csv"});
    ASSERT_EQ(csv.status, statusConflict) << csv.err;
    const auto margins = summaryMargins(check({"--format", "summary"}).out);
    const CommandOutcome one = check({"--threads", "1", "--format", "html"});
    const CommandOutcome four = check({"--threads", "4", "--format", "html"});
    EXPECT_EQ(one.status, statusConflict);
    EXPECT_TRUE(one.out == four.out);
    EXPECT_NE(one.out.find("<dt>Levels<dd>on"), std::string::npos);

    const ParsedPage page = parsePage(four.out);
    const auto expected = expectedGroups(csv.out);
    ASSERT_EQ(page.groups.size(), expected.size());
    for (std::size_t g = 0; g < expected.size(); ++g) {
        EXPECT_EQ(page.groups[g].receiver, expected[g].first) << g;
        EXPECT_TRUE(page.groups[g].figures == expected[g].second) << expected[g].first;
    }
    ASSERT_EQ(page.receivers.size(), 200u);
    for (const ReceiverRow& row : page.receivers) {
        const auto found = margins.find(row.frequency);
        if (found == margins.end()) EXPECT_EQ(row.worstMargin + "/" + row.harmful, "/0") << row.frequency;
        else EXPECT_EQ(row.worstMargin + "/" + row.harmful, found->second.first + "/" + found->second.second);
    }
}

// Each case a test of its own, so that the two run side by side.
INSTANTIATE_TEST_SUITE_P(Study, StudyLevels,
                         ::testing::Values(LevelSet{"Defaults", {"--levels"}},
                                           LevelSet{"AtTheRangesEnds",
                                                    {"--tx-power", "300", "--isolation", "0", "--iip3", "-300", "--iip2",
                                                     "-300", "--threshold", "-300"}}),
                         [](const ::testing::TestParamInfo<LevelSet>& info) { return std::string(info.param.name); });

// File names and channel names go into the page as text: markup in them
// never becomes markup, and the page's one script is its own.
TEST_F(Study, TextFromOutsideIsEscaped) {
    writeFile("a<b>&c.csv", "name,tx_mhz,rx_mhz\n"
                            "\"<script>alert(1)</script>\",151.025,\n"
                            "\"B & \"\"Co\"\"\",152.05,\n"
                            "<img src=x onerror=alert(2)>,153.075,150\n");
    const CommandOutcome page = run({"check", "-q", "--format", "html", "a<b>&c.csv"});
    ASSERT_EQ(page.status, statusConflict) << page.err;
    const std::string& html = page.out;
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    auto occurrences = [&](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = html.find(text); at != std::string::npos; at = html.find(text, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(occurrences("<script>"), 1u);
    EXPECT_GE(occurrences("&lt;script&gt;alert(1)&lt;/script&gt;"), 2u);  // a label and a conflict's channels
    EXPECT_GE(occurrences("&lt;img src=x onerror=alert(2)&gt;"), 2u);     // the table and the heading at least
    EXPECT_GE(occurrences("B &amp; &quot;Co&quot;"), 1u);
    EXPECT_NE(html.find("<title>Zendrovar site study: a&lt;b&gt;&amp;c.csv</title>"), std::string::npos);
    EXPECT_EQ(html.find("http://"), html.find("http://www.w3.org/2000/svg"));  // no request leaves the page
    EXPECT_EQ(html.find("https://"), std::string::npos);
}

// The header names the files and the parameters of the run (the level
// model's when levels are on), its time by the console's clock and the
// totals; a site without conflicts is all clean and ends with status 0.
TEST_F(Study, TheHeaderSaysTheRunAndItsTotals) {
    writeFile("HILL.XMT", "151.025\r\n152.05\r\n153.075\r\n");
    writeFile("HILL.RCV", "150\r\n153.075\r\n170\r\n");
    writeFile("CALM.RCV", "170\r\n171\r\n");
    writeFile("SITE.csv", "name,tx_mhz,rx_mhz\nA,151.025,\nB,152.05,\nC,153.075,150\n");
    writeFile("ISO.csv", "tx_name,rx_name,isolation_db\nA,C,70\n");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> facts;
    };
    const Case cases[] = {
        {{"HILL.XMT", "HILL.RCV"},
         statusConflict,
         {"<dt>Transmitters<dd>HILL.XMT: 3 transmitters", "<dt>Receivers<dd>HILL.RCV: 3 receivers",
          "<dt>Highest harmonic<dd>3", "<dt>Passband<dd>\u00B112.5 kHz", "<dt>Orders kept<dd>every order",
          "<dt>Levels<dd>off", "<dt>Run at<dd>12:00:00 on 12-21-2026", "<dt>Conflicts<dd>7 on 2 of 3 receivers"}},
        {{"--isolation", "50", "--iip3", "5", "--min-margin", "10", "HILL.XMT", "HILL.RCV"},
         statusConflict,
         {"<dt>Levels<dd>on", "<dt>Transmitter power<dd>40 dBm\n", "<dt>Isolation<dd>50 dB between every transmitter",
          "<dt>Receiver IIP3<dd>5 dBm\n", "<dt>Receiver IIP2<dd>40 dBm\n", "<dt>Threshold<dd>-120 dBm\n",
          "<dt>Harmonic attenuation<dd>43 + 10\u00B7log10(power in W) dB", "<dt>Least margin kept<dd>10 dB",
          "<dt>Conflicts<dd>7 on 2 of 3 receivers", "<dt>Harmful<dd>7 conflicts of margin \u2265 0 dB",
          "<th class=\"n\">Level (dBm)<th class=\"n\">Margin (dB)", "Worst margin (dB)",
          "by margin (the highest first), then by order"}},
        {{"--isolation-file", "ISO.csv", "--harmonic-attenuation", "60", "--iip2", "35.5", "SITE.csv"},
         statusConflict,
         {"<dt>Transmitter power<dd>40 dBm where a channel gives none",
          "<dt>Isolation<dd>per pair from ISO.csv, else 70 dB",
          "<dt>Receiver IIP2<dd>35.5 dBm where a channel gives none", "<dt>Harmonic attenuation<dd>60 dB"}},
        {{"-H", "2", "-p", "0.005", "--max-order", "3", "--deviation", "2.5", "HILL.XMT", "HILL.RCV"},
         statusConflict,
         {"<dt>Highest harmonic<dd>2", "<dt>Passband<dd>\u00B15 kHz",
          "<dt>Deviation<dd>2.5 kHz per order (windows up to \u00B112.5 kHz)", "<dt>Orders kept<dd>1 to 3"}},
        {{"HILL.XMT", "CALM.RCV"},
         statusNoConflict,
         {"<dt>Conflicts<dd>0 on 0 of 2 receivers", "<tr class=\"clean\"><td class=\"n\">170<td class=\"n\">0",
          "<tr class=\"clean\"><td class=\"n\">171<td class=\"n\">0", "No product falls within a receiver's window."}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"check", "-q", "--format", "html"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CommandOutcome page = run(arguments);
        SCOPED_TRACE(c.arguments.front());
        EXPECT_EQ(page.status, c.status) << page.err;
        for (const std::string& fact : c.facts) EXPECT_NE(page.out.find(fact), std::string::npos) << fact;
    }
}

// Long channel names make every row long: the page stops listing at its
// size bound and counts the rest.
TEST_F(Study, ThePageStaysWithinItsSizeWhateverTheNames) {
    std::string database = "name,tx_mhz,rx_mhz\n";
    for (int t = 0; t < 40; ++t)
        database += "T" + std::to_string(t) + std::string(900, 'x') + "," + std::to_string(150 + 0.025 * t) + ",\n";
    for (int r = 0; r < 60; ++r)
        database += "R" + std::to_string(r) + std::string(900, 'y') + ",," + std::to_string(149.5 + 0.05 * r) + "\n";
    writeFile("LONG.csv", database);
    const CommandOutcome page = run({"check", "-q", "--format", "html", "LONG.csv"});
    EXPECT_EQ(page.status, statusConflict) << page.err;
    EXPECT_LE(page.out.size(), maxPageBytes);
    EXPECT_GT(page.out.size(), maxPageBytes - 100'000);
    const ParsedPage parsed = parsePage(page.out);
    long total = 0;
    for (const ReceiverRow& row : parsed.receivers) total += row.conflicts;
    long listed = 0;
    for (const ListedGroup& group : parsed.groups) listed += static_cast<long>(group.rows.size());
    EXPECT_GT(listed, 1000);
    EXPECT_LT(listed, static_cast<long>(conflictsOnPage));
    EXPECT_EQ(parsed.listed, listed);
    EXPECT_EQ(parsed.notListed, total - listed);
    EXPECT_NE(page.out.rfind("</html>\n"), std::string::npos);
}

// A name of 2 000 characters, near the longest a database line holds: the
// page shows 40 of them, the first 200 and a notice of the cut in the
// title, and grows no more than that.
TEST_F(Study, LongNamesAreShownCutWithTheirKeptFormAsTitle) {
    auto times = [](std::string_view piece, std::size_t count) {
        std::string text;
        for (std::size_t k = 0; k < count; ++k) text += piece;
        return text;
    };
    const std::string e = "\xc3\xa9", ellipsis = "\xe2\x80\xa6";
    const std::string isolateStart = "\u2068", isolateEnd = "\u2069";
    const std::string shown = "<bdi>&lt;" + times(e, 39) + ellipsis + "</bdi>";
    const std::string kept = "&lt;" + times(e, 199) + ellipsis + " [name cut to 200 of its 2000 characters]";
    const std::string title = isolateStart + kept + isolateEnd;
    writeFile("LONG.csv", "name,tx_mhz,rx_mhz\n<" + times(e, 1'999) + ",151.025,150\nB,152.05,\nC,153.075,\n" +
                              times("r", 40) + ",,153.075\n");
    const CommandOutcome page = run({"check", "-q", "--format", "html", "LONG.csv"});
    ASSERT_EQ(page.status, statusConflict) << page.err;
    EXPECT_LT(page.out.size(), 100'000u);
    const std::string span = "<span class=\"name\" title=\"" + title + "\">" + shown + "</span>";
    EXPECT_NE(page.out.find("<td class=\"name\">" + span + "<td class=\"n\">"), std::string::npos);
    EXPECT_NE(page.out.find("<h3 id=\"r1\">Receiver " + span + " 150 MHz"), std::string::npos);
    EXPECT_NE(page.out.find("<td class=\"name\"><bdi>" + times("r", 40) + "</bdi><td class=\"n\">"), std::string::npos);
    // A conflict's channels: each name cut, the kept names in the title.
    EXPECT_NE(page.out.find("<td class=\"name\"><span class=\"name\" title=\"" + title + " + " + isolateStart + "B"),
              std::string::npos);
    EXPECT_NE(page.out.find(shown + " + <bdi>B</bdi>"), std::string::npos);
    EXPECT_EQ(page.out.find(times(e, 200)), std::string::npos);
}

// However long the names and however many receivers, the table keeps to
// its share of the page and counts the receivers it leaves out.
TEST_F(Study, TheReceiverTableKeepsToItsShare) {
    const std::string quotes(1200, '"');  // as many quotes as &quot; on the page, the CSV doubling them
    std::string database = "name,tx_mhz,rx_mhz\nA,151.025,\nB,152.05,\n";
    constexpr int receivers = 4000;
    for (int r = 0; r < receivers; ++r)
        database += "\"" + std::to_string(r) + quotes + "\",," + std::to_string(140 + 0.005 * r) + "\n";
    writeFile("MANY.csv", database);
    const CommandOutcome page = run({"check", "-q", "--format", "html", "MANY.csv"});
    ASSERT_EQ(page.status, statusConflict) << page.err;
    EXPECT_LE(page.out.size(), maxPageBytes);
    const ParsedPage parsed = parsePage(page.out);
    const auto listed = static_cast<long>(parsed.receivers.size());
    EXPECT_GT(listed, 1000);
    EXPECT_LT(listed, receivers);
    EXPECT_NE(page.out.find("<span id=\"receivers-shown\">" + std::to_string(listed) + " of " + std::to_string(listed)),
              std::string::npos);
    EXPECT_NE(page.out.find("<p class=\"more\">and " + std::to_string(receivers - listed) +
                            " more receivers not listed, for the page's size</p>"),
              std::string::npos);
    EXPECT_NE(page.out.rfind("</html>\n"), std::string::npos);
}

// -o as for the other formats: the page replaces the file whole, never a
// site file, and a file that cannot be written is status 2.
TEST_F(Study, OutputFileRules) {
    writeFile("HILL.XMT", "151.025\r\n152.05\r\n153.075\r\n");
    writeFile("HILL.RCV", "150\r\n153.075\r\n");
    writeFile("page.html", std::string(100'000, 'z'));
    const CommandOutcome first = run({"check", "-q", "--format", "html", "-o", "page.html", "HILL.XMT", "HILL.RCV"});
    EXPECT_EQ(first.status, statusConflict);
    EXPECT_EQ(first.out, "");
    const std::string written = readFile("page.html");
    EXPECT_TRUE(written.starts_with("<!DOCTYPE html>\n")) << written.substr(0, 40);
    EXPECT_TRUE(written.ends_with("</html>\n"));
    EXPECT_EQ(run({"check", "-q", "--format", "html", "-o", "page.html", "HILL.XMT", "HILL.RCV"}).status, statusConflict);
    EXPECT_EQ(readFile("page.html"), written);  // replaced, not appended to

    const CommandOutcome onSite = run({"check", "-q", "--format", "html", "-o", "HILL.RCV", "HILL.XMT", "HILL.RCV"});
    EXPECT_EQ(onSite.status, statusFailure);
    EXPECT_NE(onSite.err.find("it is a site file of this check"), std::string::npos) << onSite.err;
    EXPECT_EQ(readFile("HILL.RCV"), "150\r\n153.075\r\n");
    const CommandOutcome nowhere =
        run({"check", "-q", "--format", "html", "-o", "no/such/dir/page.html", "HILL.XMT", "HILL.RCV"});
    EXPECT_EQ(nowhere.status, statusFailure);
    EXPECT_NE(nowhere.err.find("no/such/dir/page.html"), std::string::npos) << nowhere.err;
    const CommandOutcome misspelt = run({"check", "--format", "htm", "HILL.XMT", "HILL.RCV"});
    EXPECT_EQ(misspelt.status, statusFailure);
    EXPECT_NE(misspelt.err.find("report, csv, summary, svg, html or remedies"), std::string::npos) << misspelt.err;
}

}  // namespace
}  // namespace zv
