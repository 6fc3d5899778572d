// `zendrovar check --format svg`: the picture parsed as XML and held against
// the report and the CSV of the same run on random sites, dense bands as
// count bars, the size on huge sites, odd file names, and a render of the
// sample site by a real SVG renderer where one is installed.
#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/check.h"
#include "formats/formats.h"
#include "cli/options.h"
#include "formats/svg.h"
#include "common/numbers.h"
#include "support/capture.h"
#include "support/commands.h"
#include "support/headless.h"
#include "support/tmux.h"

namespace zv {
namespace {

// An element of a parsed document.
struct Node {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;  // its character data, children's excluded
    std::vector<std::unique_ptr<Node>> children;

    std::string attribute(const std::string& key) const {
        const auto found = attributes.find(key);
        return found == attributes.end() ? "" : found->second;
    }
    double number(const std::string& key) const { return std::stod(attribute(key)); }
    const Node* child(const std::string& childName) const {
        for (const auto& c : children)
            if (c->name == childName) return c.get();
        return nullptr;
    }
    // Every element below this one that `match` accepts, in document order.
    template <class Match>
    void collect(Match match, std::vector<const Node*>& found) const {
        for (const auto& c : children) {
            if (match(*c)) found.push_back(c.get());
            c->collect(match, found);
        }
    }
    std::vector<const Node*> withClass(const std::string& cls, const std::string& elementName = "") const {
        std::vector<const Node*> found;
        collect(
            [&](const Node& n) { return n.attribute("class") == cls && (elementName.empty() || n.name == elementName); },
            found);
        return found;
    }
};

struct Parse {
    std::unique_ptr<Node> root;
    std::string error;  // "" when well-formed
};

// The document through expat, which refuses any text that is not
// well-formed XML.
Parse parseXml(const std::string& document) {
    struct Builder {
        std::unique_ptr<Node> root;
        std::vector<Node*> open;
    } builder;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto& b = *static_cast<Builder*>(data);
            auto node = std::make_unique<Node>();
            node->name = name;
            for (int a = 0; attributes[a]; a += 2) node->attributes[attributes[a]] = attributes[a + 1];
            Node* raw = node.get();
            if (b.open.empty()) b.root = std::move(node);
            else b.open.back()->children.push_back(std::move(node));
            b.open.push_back(raw);
        },
        [](void* data, const XML_Char*) { static_cast<Builder*>(data)->open.pop_back(); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        auto& b = *static_cast<Builder*>(data);
        if (!b.open.empty()) b.open.back()->text.append(text, static_cast<std::size_t>(length));
    });
    Parse parse;
    if (XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_ERROR)
        parse.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                      std::to_string(XML_GetCurrentLineNumber(parser));
    else parse.root = std::move(builder.root);
    XML_ParserFree(parser);
    return parse;
}

std::vector<std::string> fields(const std::string& row, char separator = ',') {
    std::vector<std::string> parts;
    std::stringstream stream(row);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    return parts;
}

bool isMarkerClass(const std::string& cls) {
    return cls == "o1" || cls == "o2" || cls == "o3" || cls == "o45" || cls == "o69" || cls == "o10";
}

// The x of a frequency, from the labelled ticks of the axis.
struct AxisMap {
    double scale = 0, offset = 0;
    double x(double megahertz) const { return offset + scale * megahertz; }
};

AxisMap axisOf(const Node& svg) {
    std::vector<std::pair<double, double>> ticks;  // MHz, x
    for (const Node* label : svg.withClass("tick", "text"))
        ticks.emplace_back(std::stod(label->text), label->number("x"));
    EXPECT_GE(ticks.size(), 3u);
    if (ticks.size() < 2) return {};
    const auto [v0, x0] = ticks.front();
    const auto [v1, x1] = ticks.back();
    AxisMap axis{(x1 - x0) / (v1 - v0), 0};
    axis.offset = x0 - axis.scale * v0;
    for (const auto& [value, x] : ticks) EXPECT_NEAR(axis.x(value), x, 0.02) << value;
    return axis;
}

// The totals of the summary of a run: conflicts and receivers hit.
std::pair<long, int> summaryTotals(const std::string& summary) {
    const std::vector<std::string> rows = splitLines(summary, "\n");
    std::istringstream total(rows.back());
    std::string word;
    long conflicts = -1;
    total >> word >> conflicts;
    EXPECT_EQ(word, "total");
    return {conflicts, static_cast<int>(rows.size()) - 2};
}

std::pair<long, int> pictureTotals(const Node& svg, int& receivers) {
    const std::vector<const Node*> info = svg.withClass("info", "text");
    EXPECT_EQ(info.size(), 1u);
    std::smatch match;
    const std::string text = info.empty() ? "" : info.front()->text;
    EXPECT_TRUE(std::regex_search(text, match, std::regex("conflicts (\\d+), receivers hit (\\d+) of (\\d+)"))) << text;
    if (match.empty()) return {-1, -1};
    receivers = std::stoi(match[3]);
    return {std::stol(match[1]), std::stoi(match[2])};
}

struct Site {
    std::vector<double> transmitters;
    std::vector<double> receivers;
    int harmonic = 3;
    std::string passband = ".0125";
    int maxOrder = 0;
    double deviation = 0;  // kHz
};

std::string siteText(const std::vector<double>& frequencies) {
    std::string text;
    for (double f : frequencies) text += formatMask(f, "###.####") + "\r\n";
    return text;
}

// Transmitters around 150 MHz, receivers partly on their products, with
// duplicates now and then; a random highest order.
Site randomSite(unsigned seed) {
    std::mt19937 random(seed);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    Site site;
    site.transmitters.resize(static_cast<std::size_t>(pick(10)));
    for (double& f : site.transmitters) f = std::round(uniform(145, 165) * 1e4) / 1e4;
    const int receivers = pick(12);
    for (int r = 0; r < receivers; ++r) {
        double f = uniform(140, 170);
        const auto& t = site.transmitters;
        if (t.size() >= 2 && pick(4) != 0) {
            const double a = t[static_cast<std::size_t>(pick(static_cast<int>(t.size())))];
            const double b = t[static_cast<std::size_t>(pick(static_cast<int>(t.size())))];
            f = pick(2) == 0 ? 2 * a - b : a + b - t.front();
        }
        site.receivers.push_back(std::round((f + uniform(-0.004, 0.004)) * 1e4) / 1e4);
        if (pick(6) == 0) site.receivers.push_back(site.receivers.back());
    }
    site.harmonic = 1 + pick(3);
    const char* passbands[] = {".0125", ".005", "0.0001", ".05", "0"};
    site.passband = passbands[pick(5)];
    site.maxOrder = pick(3) == 0 ? 1 + pick(9) : 0;
    site.deviation = pick(4) == 0 ? 0.5 * (1 + pick(10)) : 0;
    return site;
}

class Picture : public testing::HeadlessTest {
protected:
    void writeSite(const Site& site) {
        writeFile(transmitFile, siteText(site.transmitters));
        writeFile(receiveFile, siteText(site.receivers));
    }
    CheckOptions options(const Site& site, OutputFormat format) const {
        CheckOptions o;
        o.transmitFileName = transmitFile;
        o.receiveFileName = receiveFile;
        o.harmonicOrder = static_cast<float>(site.harmonic);
        setPassband(o, site.passband);
        o.maxOrder = site.maxOrder;
        if (format != OutputFormat::Report) o.deviation = site.deviation / 1000;
        o.format = format;
        o.quiet = true;
        o.lenient = true;  // the random sites may have no transmitter or receiver, or one twice
        return o;
    }
    // The run in the widest window that a product of a kept order may lie
    // off, with every order: what the report lists.
    CheckOptions widestRun(const Site& site, OutputFormat format) const {
        CheckOptions o = options(site, format);
        o.passband += (site.maxOrder != 0 ? site.maxOrder : 3 * site.harmonic) * (site.deviation / 1000);
        o.deviation = 0;
        o.maxOrder = 0;
        return o;
    }
    // Standard output of a check that must not fail; its exit status.
    std::string check(const CheckOptions& o, int* status = nullptr) {
        Capture out, errors;
        const int result = runCheck(o, out.stream, errors.stream);
        EXPECT_EQ(errors.text(), "") << "something on standard error";
        if (status) *status = result;
        EXPECT_NE(result, statusFailure);
        return out.text();
    }
    std::string transmitFile = "SITE.XMT";
    std::string receiveFile = "SITE.RCV";
};

// What the report and the CSV say a picture must show: each conflict line
// with its receiver and order, as a marker's title has them, of the rows
// whose receiver, product and order the CSV of the kept conflicts holds.
std::vector<std::string> expectedMarkerTitles(const std::string& report, const std::string& csv,
                                              const std::string& keptCsv) {
    std::set<std::vector<std::string>> kept;
    for (const std::string& row : splitLines(keptCsv, "\n")) {
        const std::vector<std::string> f = fields(row);
        kept.insert({f[0], f[1], f[3]});
    }
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(report, "\r\n"))
        if (line.starts_with("R ")) lines.push_back(line);
    const std::vector<std::string> rows = splitLines(csv, "\n");
    EXPECT_EQ(rows.size(), lines.size() + 1);
    std::vector<std::string> titles;
    for (std::size_t l = 0; l < lines.size() && l + 1 < rows.size(); ++l) {
        const std::vector<std::string> f = fields(rows[l + 1]);
        if (kept.contains({f[0], f[1], f[3]})) titles.push_back(lines[l] + "\nreceiver " + f[0] + " MHz, order " + f[3]);
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

// The marks of one receiver's group, checked against the axis: the band
// centred on the receiver, each marker inside the band where its product
// lies, markers that overlap stacked apart. Returns the conflicts the
// group shows, by markers or by its bar.
long checkReceiverGroup(const Node& group, const AxisMap& axis, double window, double passband,
                        std::vector<std::string>& titles) {
    const double receiver = group.number("data-mhz");
    const long conflicts = std::stol(group.attribute("data-conflicts"));
    const Node* band = group.child("rect");
    if (!band) {
        ADD_FAILURE() << "no band";
        return 0;
    }
    EXPECT_EQ(band->attribute("class"), conflicts > 0 ? "band hit" : "band");
    const double left = band->number("x");
    const double right = left + band->number("width");
    EXPECT_NEAR((left + right) / 2, axis.x(receiver), 0.02);
    EXPECT_NEAR(right - left, std::max(2.0, 2 * window * axis.scale), 0.02);
    struct Box {
        double x0, x1, y0, y1;
    };
    std::vector<Box> boxes;
    long shown = 0;
    for (const auto& mark : group.children) {
        if (mark->name == "rect" && isMarkerClass(mark->attribute("class"))) {
            const std::string title = mark->child("title") ? mark->child("title")->text : "";
            titles.push_back(title);
            const double centre = mark->number("x") + mark->number("width") / 2;
            EXPECT_NEAR(centre, axis.x(std::stod(title.substr(1, 9))), 0.02) << title;
            EXPECT_GE(centre, left - 0.01) << title;
            EXPECT_LE(centre, right + 0.01) << title;
            const Box box{mark->number("x"), mark->number("x") + mark->number("width"), mark->number("y"),
                          mark->number("y") + mark->number("height")};
            EXPECT_GE(box.y0, band->number("y") - 0.01);
            EXPECT_LE(box.y1, band->number("y") + band->number("height") + 0.01);
            for (const Box& other : boxes)
                if (box.x0 < other.x1 && other.x0 < box.x1) {
                    EXPECT_TRUE(box.y1 <= other.y0 || other.y1 <= box.y0) << title;
                }
            boxes.push_back(box);
            ++shown;
        }
        if (mark->name == "g" && mark->attribute("class") == "bar")
            for (const auto& segment : mark->children) shown += std::stol(segment->attribute("data-count"));
        if (mark->attribute("class") == "passband") {  // the passband inside a window widened by a deviation
            EXPECT_NE(window, passband);
            EXPECT_NEAR(mark->number("x") + mark->number("width") / 2, axis.x(receiver), 0.02);
            EXPECT_NEAR(mark->number("width"), std::max(2.0, 2 * passband * axis.scale), 0.02);
        }
        if (mark->name == "text") {
            EXPECT_EQ(mark->text, std::to_string(conflicts));
        }
    }
    // A band merged with its neighbours into one bar shows nothing itself.
    if (shown != 0 || conflicts == 0) {
        EXPECT_EQ(shown, conflicts) << receiver;
    }
    return shown;
}

// The bars that merge neighbouring bands: each with its count as a label
// and as the sum of its segments. Returns the conflicts and the receivers
// they stand for.
std::pair<long, long> mergedBars(const Node& svg) {
    long conflicts = 0, receivers = 0;
    for (const Node* bar : svg.withClass("bar merged", "g")) {
        const long count = std::stol(bar->attribute("data-count"));
        long segments = 0;
        for (const auto& mark : bar->children) {
            if (mark->name == "rect") segments += std::stol(mark->attribute("data-count"));
            if (mark->name == "text") {
                EXPECT_EQ(mark->text, std::to_string(count));
            }
        }
        EXPECT_EQ(segments, count);
        EXPECT_GE(std::stol(bar->attribute("data-receivers")), 2);
        conflicts += count;
        receivers += std::stol(bar->attribute("data-receivers"));
    }
    return {conflicts, receivers};
}

// On random sites: one band per receiver, one line per transmitter, one
// marker per kept conflict line carrying that line, all on the axis, and
// the totals of the summary in the title.
TEST_F(Picture, OnRandomSitesEveryReceiverTransmitterAndConflictIsShownOnTheAxis) {
    long markersSeen = 0;
    long markersWidened = 0;
    for (unsigned seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Site site = randomSite(seed);
        writeSite(site);
        const std::vector<std::string> expected =
            expectedMarkerTitles(check(widestRun(site, OutputFormat::Report)), check(widestRun(site, OutputFormat::Csv)),
                                 check(options(site, OutputFormat::Csv)));
        const auto [conflicts, receiversHit] = summaryTotals(check(options(site, OutputFormat::Summary)));
        int status = 0;
        const std::string document = check(options(site, OutputFormat::Svg), &status);
        EXPECT_EQ(status, expected.empty() ? statusNoConflict : statusConflict);
        EXPECT_LE(document.size(), maxPictureBytes);
        const Parse parse = parseXml(document);
        ASSERT_EQ(parse.error, "");
        const Node& svg = *parse.root;
        EXPECT_EQ(svg.name, "svg");

        EXPECT_EQ(svg.withClass("tx", "line").size(), site.transmitters.size() + 1);  // and the legend's
        const std::vector<const Node*> groups = svg.withClass("receiver", "g");
        ASSERT_EQ(groups.size(), site.receivers.size());
        std::vector<double> drawn, given = site.receivers;
        const AxisMap axis = axisOf(svg);
        std::vector<std::string> titles;
        long shown = 0;
        long mergedConflicts = 0, mergedReceivers = 0;
        std::vector<std::string> expectedTitles = expected;
        for (const Node* group : groups) {
            drawn.push_back(group->number("data-mhz"));
            const long groupShown = checkReceiverGroup(*group, axis, widestRun(site, OutputFormat::Svg).passband,
                                                       passbandFromText(site.passband), titles);
            shown += groupShown;
            const long count = std::stol(group->attribute("data-conflicts"));
            if (groupShown != 0 || count == 0) continue;
            mergedConflicts += count;
            ++mergedReceivers;
            const std::string receiver = "\nreceiver " + group->attribute("data-mhz") + " MHz,";
            std::erase_if(expectedTitles, [&](const std::string& t) { return t.find(receiver) != std::string::npos; });
        }
        std::sort(drawn.begin(), drawn.end());
        std::sort(given.begin(), given.end());
        for (std::size_t r = 0; r < given.size(); ++r) EXPECT_NEAR(drawn[r], given[r], 1e-4);
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, expectedTitles);
        EXPECT_EQ(mergedBars(svg), std::make_pair(mergedConflicts, mergedReceivers));
        EXPECT_EQ(shown + mergedConflicts, conflicts);

        int receivers = 0;
        EXPECT_EQ(pictureTotals(svg, receivers), std::make_pair(conflicts, receiversHit));
        EXPECT_EQ(receivers, static_cast<int>(site.receivers.size()));
        EXPECT_EQ(static_cast<long>(expected.size()), conflicts);
        markersSeen += static_cast<long>(titles.size());
        if (site.deviation != 0) markersWidened += static_cast<long>(titles.size());
    }
    EXPECT_GT(markersSeen, 150);    // the sites do conflict
    EXPECT_GT(markersWidened, 20);  // also with a deviation
}

// Evenly spaced transmitters pile hundreds of products into two bands:
// those become count bars whose segments add up to their conflicts, by
// order, while a lightly hit band keeps its markers.
TEST_F(Picture, ADenseBandIsACountBarOfItsConflictsByOrder) {
    Site site;
    for (int k = 0; k < 25; ++k) site.transmitters.push_back(150 + 0.05 * k);
    site.receivers = {150.6, 140, 151.21, 154};
    writeSite(site);
    const std::string document = check(options(site, OutputFormat::Svg));
    const Parse parse = parseXml(document);
    ASSERT_EQ(parse.error, "");
    const std::string csv = check(options(site, OutputFormat::Csv));
    std::map<std::string, std::map<std::string, long>> byOrderClass;  // receiver: class: count
    for (const std::string& row : splitLines(csv, "\n")) {
        const std::vector<std::string> f = fields(row);
        if (f[0] == "receiver_mhz") continue;
        const int order = std::stoi(f[3]);
        const char* cls = order <= 3 ? (order == 1 ? "o1" : order == 2 ? "o2" : "o3") : order <= 5 ? "o45" : "o69";
        ++byOrderClass[f[0]][cls];
    }
    int bars = 0;
    int markerBands = 0;
    for (const Node* group : parse.root->withClass("receiver", "g")) {
        const std::string receiver = group->attribute("data-mhz");
        std::vector<const Node*> bar;
        group->collect([](const Node& n) { return n.name == "g" && n.attribute("class") == "bar"; }, bar);
        long conflicts = 0;
        for (const auto& [cls, count] : byOrderClass[receiver]) conflicts += count;
        EXPECT_EQ(std::stol(group->attribute("data-conflicts")), conflicts) << receiver;
        if (conflicts > denseBandMarkers) {
            ASSERT_EQ(bar.size(), 1u) << receiver;
            std::map<std::string, long> segments;
            for (const auto& segment : bar.front()->children)
                segments[segment->attribute("class")] += std::stol(segment->attribute("data-count"));
            EXPECT_EQ(segments, byOrderClass[receiver]) << receiver;
            ++bars;
        } else if (conflicts > 0) {
            EXPECT_TRUE(bar.empty()) << receiver;
            ++markerBands;
        }
    }
    EXPECT_EQ(bars, 2);
    EXPECT_EQ(markerBands, 1);
}

// A site of 60 transmitters and 200 receivers in 10 MHz: no two bars
// overlap, every count drawn has its label and the labels add up to the
// conflicts, a merged bar's title names its receivers, and the frequency
// labels of a row keep apart (at a width no face draws narrower).
TEST_F(Picture, CrowdedBandsMergeIntoBarsThatNeverOverlapAndLabelsKeepApart) {
    std::mt19937 random(60);
    auto channel = [&](int offset) {
        return 150 + 0.0125 * std::uniform_int_distribution<int>(0, 799)(random) + offset * 0.00625;
    };
    Site site;
    for (int t = 0; t < 60; ++t) site.transmitters.push_back(channel(0));
    for (int r = 0; r < 200; ++r) site.receivers.push_back(channel(r % 2));
    site.harmonic = 3;
    writeSite(site);
    const auto [conflicts, receiversHit] = summaryTotals(check(options(site, OutputFormat::Summary)));
    const Parse parse = parseXml(check(options(site, OutputFormat::Svg)));
    ASSERT_EQ(parse.error, "");
    const Node& svg = *parse.root;

    std::vector<std::pair<double, double>> bars;  // x from, to
    std::vector<const Node*> barGroups = svg.withClass("bar", "g");
    for (const Node* merged : svg.withClass("bar merged", "g")) barGroups.push_back(merged);
    for (const Node* bar : barGroups) {
        double from = 1e9, to = -1e9;
        for (const auto& segment : bar->children)
            if (segment->name == "rect") {
                from = std::min(from, segment->number("x"));
                to = std::max(to, segment->number("x") + segment->number("width"));
            }
        bars.emplace_back(from, to);
    }
    std::sort(bars.begin(), bars.end());
    EXPECT_GT(bars.size(), 20u);
    for (std::size_t b = 1; b < bars.size(); ++b) EXPECT_LE(bars[b - 1].second, bars[b].first) << bars[b].first;

    long counted = 0;
    for (const Node* count : svg.withClass("count", "text")) counted += std::stol(count->text);
    EXPECT_EQ(counted, conflicts);
    EXPECT_EQ(receiversHit, 200);

    const std::vector<const Node*> merged = svg.withClass("bar merged", "g");
    ASSERT_FALSE(merged.empty());
    const std::string title = merged.front()->child("title")->text;
    EXPECT_TRUE(std::regex_search(title, std::regex("^\\d+ conflicts on \\d+ receivers from [0-9.]+ to [0-9.]+ MHz:\n"
                                                    "receiver [0-9.]+ MHz: \\d+ conflicts\n")))
        << title;

    for (const char* cls : {"rxlabel", "txlabel", "count"}) {
        std::map<std::string, std::vector<std::pair<double, double>>> rows;  // by y: centre, half of the least width
        for (const Node* label : svg.withClass(cls, "text"))
            rows[label->attribute("y")].emplace_back(label->number("x"),
                                                     0.25 * 10 * static_cast<double>(label->text.size()));
        std::size_t labels = 0;
        for (auto& [y, row] : rows) {
            std::sort(row.begin(), row.end());
            labels += row.size();
            for (std::size_t k = 1; k < row.size(); ++k)
                EXPECT_GT(row[k].first - row[k].second, row[k - 1].first + row[k - 1].second) << cls << " at " << y;
        }
        EXPECT_GT(labels, 20u) << cls;
        EXPECT_LE(rows.size(), 3u) << cls;
    }
}

// However dense or crowded the site, the picture stays within its size and
// still adds up: a million conflicts over a thousand receivers, a site with
// dense and sparse bands, and the most receivers a site file may hold.
TEST_F(Picture, HugeSitesStayWithinTheSizeAndTheirCountsAddUp) {
    std::mt19937 random(14);
    auto frequencies = [&](int count, double low, double high) {
        std::vector<double> values;
        for (int i = 0; i < count; ++i)
            values.push_back(std::round(std::uniform_real_distribution<double>(low, high)(random) * 1e4) / 1e4);
        return values;
    };
    Site dense;
    dense.transmitters = frequencies(40, 150, 152);
    dense.receivers = frequencies(1000, 150, 152);
    Site mixed;
    mixed.transmitters = frequencies(30, 150, 152);
    mixed.receivers = frequencies(200, 150, 152);
    for (double f : frequencies(400, 140, 170)) mixed.receivers.push_back(f);
    mixed.passband = ".003";
    Site crowded;
    crowded.transmitters = {151.025, 152.05, 153.075, 154.25, 155.1};
    crowded.receivers = frequencies(32767, 140, 170);
    for (const Site* site : {&dense, &mixed, &crowded}) {
        SCOPED_TRACE(std::to_string(site->receivers.size()) + " receivers");
        writeSite(*site);
        const auto [conflicts, receiversHit] = summaryTotals(check(options(*site, OutputFormat::Summary)));
        const std::string document = check(options(*site, OutputFormat::Svg));
        EXPECT_LE(document.size(), maxPictureBytes);
        const Parse parse = parseXml(document);
        ASSERT_EQ(parse.error, "");
        int receivers = 0;
        EXPECT_EQ(pictureTotals(*parse.root, receivers), std::make_pair(conflicts, receiversHit));
        EXPECT_EQ(receivers, static_cast<int>(site->receivers.size()));
        EXPECT_GT(conflicts, 5000);

        // Detailed: a group per receiver, bars for the bands of the most
        // conflicts, markers for the rest; crowded: a stroke per receiver
        // and transmitter, and bars over columns of the axis.
        long shown = 0;
        std::size_t bands = 0;
        long mostWithMarkers = 0;
        long fewestInBars = std::numeric_limits<long>::max();
        for (const Node* group : parse.root->withClass("receiver", "g")) {
            ++bands;
            const long count = std::stol(group->attribute("data-conflicts"));
            for (const auto& mark : group->children) {
                if (mark->name == "rect" && isMarkerClass(mark->attribute("class"))) {
                    ++shown;
                    mostWithMarkers = std::max(mostWithMarkers, count);
                }
                if (mark->name == "g") {
                    for (const auto& segment : mark->children) shown += std::stol(segment->attribute("data-count"));
                    fewestInBars = std::min(fewestInBars, count);
                }
            }
        }
        EXPECT_LT(mostWithMarkers, fewestInBars);
        EXPECT_LE(mostWithMarkers, denseBandMarkers);
        std::size_t transmitters = parse.root->withClass("tx", "line").size() - 1;  // less the legend's
        auto strokes = [&](const std::string& cls) {
            std::size_t count = 0;
            for (const Node* path : parse.root->withClass(cls, "path")) {
                const std::string d = path->attribute("d");
                count += static_cast<std::size_t>(std::count(d.begin(), d.end(), 'M'));
            }
            return count;
        };
        bands += strokes("band") + strokes("band hit");
        transmitters += strokes("tx");
        shown += mergedBars(*parse.root).first;
        for (const Node* column : parse.root->withClass("column", "rect"))
            shown += std::stol(column->attribute("data-count"));
        EXPECT_EQ(bands, site->receivers.size());
        EXPECT_EQ(transmitters, site->transmitters.size());
        EXPECT_EQ(shown, conflicts);
    }
}

// File names come from outside: markup characters, bytes that are not
// UTF-8 and control characters still give a well-formed picture, with the
// name in its title where it is readable text.
// With levels a marker takes the colour of its margin: harmful at 0 dB or
// more, near within 10 dB below that (-10.0 dB still near), below under
// it; the title counts the harmful, the legend says what the colours are
// and the picture grows by the legend's row.
TEST_F(Picture, WithLevelsMarkersTakeTheColourOfTheirMargin) {
    writeFile("LEVELS.csv", "name,tx_mhz,rx_mhz,rx_threshold_dbm\n"
                            "A,151.025,,\nB,152.05,,\nC,153.075,,\nD,154.25,,\nE,155.1,,\n"
                            "R1,,150,-3\nR2,,153.075,0\nR3,,156.125,-50\nR4,,158.5,20\n");
    const std::vector<std::string> levels = {"--isolation", "50", "--iip3", "-10", "--blocking", "0", "LEVELS.csv"};
    auto run = [&](const char* format) {
        std::vector<std::string> arguments = {"--format", format, "-q"};
        arguments.insert(arguments.end(), levels.begin(), levels.end());
        return checkCommand(arguments);
    };
    std::map<std::string, long> expected;  // class: markers
    long harmful = 0;
    std::size_t marginColumn = 0;
    for (const std::string& row : splitLines(run("csv").out, "\n")) {
        const std::vector<std::string> f = fields(row);
        if (f[0] == "receiver_mhz") {
            marginColumn = static_cast<std::size_t>(std::find(f.begin(), f.end(), "margin_db") - f.begin());
            continue;
        }
        const double margin = std::stod(f.at(marginColumn));
        ++expected[margin >= 0 ? "harmful" : margin >= -10 ? "near" : "below"];
        harmful += margin >= 0 ? 1 : 0;
    }
    ASSERT_EQ(expected.size(), 3u) << "every colour in use";
    const Parse parse = parseXml(run("svg").out);
    ASSERT_EQ(parse.error, "");
    std::map<std::string, long> drawn;
    for (const char* cls : {"harmful", "near", "below"})
        drawn[cls] = static_cast<long>(parse.root->withClass(cls, "rect").size());
    // The legend shows one of each beside the markers.
    for (auto& [cls, count] : drawn) --count;
    EXPECT_EQ(drawn, expected);
    const std::vector<const Node*> title = parse.root->withClass("title", "text");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_NE(title.front()->text.find(": " + std::to_string(harmful) + " harmful (margin \u2265 0 dB)"),
              std::string::npos)
        << title.front()->text;
    bool marginLegend = false;
    for (const Node* legend : parse.root->withClass("legend", "text")) marginLegend |= legend->text == "marker margin";
    EXPECT_TRUE(marginLegend);
    EXPECT_EQ(parse.root->number("height"), 660);
}

// Channel names as long as a database line holds: the picture carries at
// most the kept form of each, so that it stays small and well-formed
// whatever the names hold.
TEST_F(Picture, LongChannelNamesStayCutAndWellFormed) {
    std::string hostile;
    while (hostile.size() < 3'000) hostile += "<a href='x'>&amp;\xc3\xa9]]>\"";
    auto quoted = [](const std::string& cell) {
        return "\"" + std::regex_replace(cell, std::regex("\""), "\"\"") + "\"";
    };
    std::string database = "name,tx_mhz,rx_mhz\n";
    int row = 0;
    for (const char* frequencies : {"151.025,", "152.05,", "153.075,150", ",153.075"})
        database += quoted(std::to_string(row++) + hostile) + "," + frequencies + "\n";
    writeFile("HOSTILE.csv", database);
    const CommandOutcome picture = checkCommand({"--format", "svg", "-q", "HOSTILE.csv"});
    ASSERT_EQ(picture.status, statusConflict) << picture.err;
    EXPECT_LT(picture.out.size(), 200'000u);
    const Parse parse = parseXml(picture.out);
    ASSERT_EQ(parse.error, "");
    std::vector<const Node*> all;
    parse.root->collect([](const Node&) { return true; }, all);
    std::size_t notices = 0;
    for (const Node* node : all) {
        for (const auto& [key, value] : node->attributes) EXPECT_LT(value.size(), 1'000u) << key;
        EXPECT_LT(node->text.size(), 5'000u) << node->name;
        notices += node->text.find("[name cut to 200 of its") != std::string::npos;
        EXPECT_TRUE(node->name != "a") << "an element from a name";
    }
    EXPECT_GT(notices, 0u);
}

TEST_F(Picture, AnyFileNameGivesWellFormedXml) {
    const Site site{{151.025, 152.05}, {150}, 2, ".0125", 0};
    struct Name {
        std::string transmitters, receivers;
        bool readable;
    };
    const Name names[] = {
        {"a&b<c>.XMT", "\"quoted\" 'too'.RCV", true},
        {"]]>&amp;.XMT", "<!--x-->.RCV", true},
        {"s\xc3\xa9te \xe2\x82\xac.XMT", "\xf0\x9f\x93\xa1.RCV", true},
        {"bad\xff\xfe.XMT", "\xc0\xaf\xed\xa0\x80.RCV", false},
        {"ctl\x01\x1b.XMT", "tail\xe2\x82.RCV", false},
        {std::string(150, 'T') + ".XMT", std::string(150, 'R') + ".RCV", true},  // whole, in a smaller size
    };
    for (const Name& name : names) {
        SCOPED_TRACE(name.transmitters);
        transmitFile = name.transmitters;
        receiveFile = name.receivers;
        writeSite(site);
        int status = 0;
        const Parse parse = parseXml(check(options(site, OutputFormat::Svg), &status));
        EXPECT_EQ(status, statusConflict);
        ASSERT_EQ(parse.error, "");
        const std::vector<const Node*> title = parse.root->withClass("title", "text");
        ASSERT_EQ(title.size(), 1u);
        if (name.readable) {
            EXPECT_EQ(title.front()->text, "Transmitters " + name.transmitters + " against receivers " + name.receivers);
        } else {
            EXPECT_NE(title.front()->text.find("\xef\xbf\xbd"), std::string::npos);  // U+FFFD
        }
    }
}

TEST(PictureText, XmlTextEscapesMarkupAndReplacesWhatXmlCannotHold) {
    struct Case {
        std::string text, xml;
    };
    const Case cases[] = {
        {"R 150.0000 = (T 151.0250*H2)-(T 152.0500*H1)", "R 150.0000 = (T 151.0250*H2)-(T 152.0500*H1)"},
        {"a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d&apos;"},
        {"tab\tline\n", "tab\tline\n"},
        {"\x01\x1f", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xa1", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xa1"},  // é € and a four-byte one
        {"\xff", "\xef\xbf\xbd"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // an overlong '/'
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                  // a surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
        {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // cut short
        {"\xef\xbf\xbe", "\xef\xbf\xbd"},                                          // U+FFFE, not an XML character
    };
    for (const Case& c : cases) EXPECT_EQ(xmlText(c.text), c.xml) << c.text;
}

// Any bytes at all, as element text and as an attribute value: always
// well-formed, and text that is already good XML comes back as it was.
TEST(PictureText, XmlTextOfRandomBytesParsesBack) {
    std::mt19937 random(1414);
    const std::string pieces[] = {"&", "<", ">", "\"", "'", "]]>", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x93\xa1",
                                  "a", " "};
    int readable = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = std::uniform_int_distribution<int>(0, 12)(random);
        for (int k = 0; k < length; ++k) {
            if (random() % 3 == 0) text += static_cast<char>(random() % 256);
            else text += pieces[random() % std::size(pieces)];
        }
        const Parse content = parseXml("<t>" + xmlText(text) + "</t>");
        ASSERT_EQ(content.error, "") << text;
        const Parse value = parseXml("<t a=\"" + xmlText(text) + "\"/>");
        ASSERT_EQ(value.error, "") << text;
        if (xmlText(text).find("\xef\xbf\xbd") == std::string::npos && text.find('\r') == std::string::npos) {
            EXPECT_EQ(content.root->text, text);
            ++readable;
        }
    }
    EXPECT_GT(readable, 200);
}

// A name is kept whole up to nameCharactersKept characters, counted as
// characters however many bytes each takes, and shown cut with an ellipsis.
TEST(PictureText, NamesAreKeptAndShownCutAtWholeCharacters) {
    auto times = [](std::string_view piece, std::size_t count) {
        std::string text;
        for (std::size_t k = 0; k < count; ++k) text += piece;
        return text;
    };
    const std::string e = "\xc3\xa9", ellipsis = "\xe2\x80\xa6";
    struct Case {
        std::string name, kept;
    };
    const Case kept[] = {
        {"", ""},
        {times(e, 200), times(e, 200)},
        {times(e, 201), times(e, 200) + ellipsis + " [name cut to 200 of its 201 characters]"},
        {times("x", 100'000), times("x", 200) + ellipsis + " [name cut to 200 of its 100000 characters]"},
        {times("\xff", 300), times("\xff", 200) + ellipsis + " [name cut to 200 of its 300 characters]"},
    };
    for (const Case& c : kept) EXPECT_EQ(keptName(c.name), c.kept) << c.name.size();
    EXPECT_EQ(shortName(times(e, 40), 40), times(e, 40));
    EXPECT_EQ(shortName(times(e, 41), 40), times(e, 40) + ellipsis);
    EXPECT_EQ(shortName("\xf0\x9f\x93\xa1\xf0\x9f\x93\xa1", 1), "\xf0\x9f\x93\xa1" + ellipsis);
}

TEST(PictureText, OrderClassesOfTheLegend) {
    const int classes[] = {0, 0, 1, 2, 3, 3, 4, 4, 4, 4, 5};
    for (int order = 1; order <= 27; ++order) EXPECT_EQ(orderClass(order), classes[std::min(order, 10)]) << order;
}

// The sample site's picture from the program binary, drawn by a real SVG
// renderer into a PNG of the picture's size.
TEST(PictureRender, TheSampleSiteRendersToAPng) {
    if (testing::runCommand({"sh", "-c", "command -v rsvg-convert"}).status != 0)
        GTEST_SKIP() << "rsvg-convert is not installed";
    testing::TempDirectory directory;
    const std::string examples = std::string(ZV_SOURCE_DIR) + "/examples/";
    for (const char* name : {"HILLTOP.XMT", "HILLTOP.RCV"})
        testing::writeWholeFile(directory.file(name), testing::readWholeFile(examples + name));
    EXPECT_EQ(testing::runCommand({ZV_BINARY, "check", "-q", "--format", "svg", "-o", "HILLTOP.SVG", "HILLTOP.XMT",
                                   "HILLTOP.RCV"},
                                  directory.path)
                  .status,
              statusConflict);
    ASSERT_EQ(testing::runCommand({"rsvg-convert", "-o", "HILLTOP.PNG", "HILLTOP.SVG"}, directory.path).status, 0);
    const std::string png = testing::readWholeFile(directory.file("HILLTOP.PNG"));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    auto bigEndian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < 4; ++b) value = value << 8 | static_cast<unsigned char>(png[at + b]);
        return value;
    };
    EXPECT_EQ(bigEndian(16), 1200u);  // the header's width and height
    EXPECT_EQ(bigEndian(20), 640u);
    EXPECT_GT(png.size(), 10000u);  // more than a blank page
}

}  // namespace
}  // namespace zv
