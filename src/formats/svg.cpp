#include "formats/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "study/levels.h"
#include "common/nametext.h"
#include "services/services.h"

namespace zv {
namespace {

// The page, in SVG user units (pixels at 100 %).
constexpr int pageWidth = 1200;
constexpr int pageHeight = 640;
constexpr double plotLeft = 60;
constexpr double plotRight = 1160;
constexpr double txLineTop = 122;   // the transmitters' labels sit above their lines
constexpr double txLabelTop = 92;   // the baseline of the first row of them
constexpr double plotTop = 190;     // the top of the bands; the count labels sit above
constexpr double axisY = 500;       // the bottom of the bands, the frequency axis
constexpr double rxLabelTop = 556;  // the receivers' labels, below the axis's figures
constexpr double legendY = 610;
constexpr double legendRowStep = 20;  // with levels, the margins' row below the orders'
constexpr double plotHeight = axisY - plotTop;
constexpr double minBandWidth = 2;  // a narrower passband would vanish
constexpr double markerWidth = 9;
constexpr double tallestMarker = 14;
constexpr double barWidth = 11;
constexpr double shortestBar = 24;
constexpr int labelRows = 3;
// Rows a line box apart (a text's box is about 1.2 times its size tall).
constexpr double countRowStep = 14;
constexpr double frequencyRowStep = 13;
constexpr double countSize = 11;      // px, bold
constexpr double frequencySize = 10;  // px, of the receivers' and transmitters' labels
constexpr double labelGap = 5;
// The narrowest stretch of the axis that holds one count: a bar and a gap.
constexpr double narrowestStretch = barWidth + 3;
// Names longer than this are cut in the labels (the titles keep them whole).
constexpr std::size_t labelNameLength = 18;
// A merged bar's title lists this many receivers, then how many more.
constexpr std::size_t listedReceivers = 12;
// Labels left out for want of room that a page still carries, hidden, for
// its zoom to show.
constexpr std::size_t hiddenLabelsAtMost = 4000;
// Markers kept during a run before the limit of a band is lowered: more
// could never fit in a picture of maxPictureBytes.
constexpr std::size_t markersKeptAtMost = 20'000;

// Okabe-Ito colours, readable on white and for the common colour-vision
// deficiencies: one per order class (grey for orders from 10 on), orange for
// the receivers hit.
constexpr std::array<const char*, orderClasses> orderColours = {"#000000", "#CC79A7", "#D55E00",
                                                                "#0072B2", "#56B4E9", "#999999"};
constexpr std::array<const char*, orderClasses> orderNames = {"1", "2", "3", "4-5", "6-9", "10+"};
constexpr std::array<const char*, orderClasses> orderClassNames = {"o1", "o2", "o3", "o45", "o69", "o10"};
constexpr const char* transmitterColour = "#009E73";
constexpr const char* hitColour = "#E69F00";

// A page coordinate with at most two decimals.
std::string number(double value) {
    if (!std::isfinite(value)) value = 0;  // only a site of absurd frequencies gets here
    char text[400];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string figure = text;
    while (figure.back() == '0') figure.pop_back();
    if (figure.back() == '.') figure.pop_back();
    return figure == "-0" ? "0" : figure;
}

std::string megahertz(double value) { return shortestForm(value); }

// A value in MHz for the page's script, to the last digit that counts.
std::string precise(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.12g", std::isfinite(value) ? value : 0);
    return text;
}

std::string kilohertz(double megahertzValue) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", megahertzValue * 1000);
    return text;
}

void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr char32_t replacement = 0xFFFD;

// The lead bytes of the sequences of two, three and four bytes, with the
// bits of the character they hold and the lowest character each may encode.
struct LeadByte {
    unsigned char from, to;
    std::size_t length;
    unsigned char bits;
    char32_t lowest;
};
constexpr LeadByte leadBytes[] = {
    {0xC2, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};

// The character that starts at `at` and its length in bytes; a byte that
// starts no well-formed sequence is U+FFFD of length 1.
std::pair<char32_t, std::size_t> decodeUtf8(std::string_view text, std::size_t at) {
    const auto first = static_cast<unsigned char>(text[at]);
    if (first < 0x80) return {first, 1};
    for (const LeadByte& lead : leadBytes) {
        if (first < lead.from || first > lead.to) continue;
        if (at + lead.length > text.size()) return {replacement, 1};
        char32_t c = first & lead.bits;
        for (std::size_t k = 1; k < lead.length; ++k) {
            const auto next = static_cast<unsigned char>(text[at + k]);
            if ((next & 0xC0) != 0x80) return {replacement, 1};
            c = (c << 6) | (next & 0x3F);
        }
        if (c < lead.lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {replacement, 1};
        return {c, lead.length};
    }
    return {replacement, 1};
}

bool allowedInXml(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c != 0xFFFE && c != 0xFFFF;
}

// An attribute `name="value"` with its leading blank.
std::string attribute(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + std::string(value) + "\"";
}

std::string rectangle(std::string_view cls, double x, double y, double width, double height) {
    return "<rect" + attribute("class", cls) + attribute("x", number(x)) + attribute("y", number(y)) +
           attribute("width", number(width)) + attribute("height", number(height));
}

std::string titled(std::string element, std::string_view name, std::string_view title) {
    return element + "><title>" + xmlText(title) + "</title></" + std::string(name) + ">\n";
}

std::string text(std::string_view cls, double x, double y, std::string_view content, std::string_view anchor = "start") {
    std::string element = "<text" + attribute("class", cls) + attribute("x", number(x)) + attribute("y", number(y));
    if (anchor != "start") element += attribute("text-anchor", anchor);
    return element + ">" + xmlText(content) + "</text>\n";
}

// Where frequencies lie on the page.
struct Axis {
    double low = 0;   // MHz at plotLeft
    double high = 1;  // MHz at plotRight
    double x(double frequency) const { return plotLeft + (frequency - low) / (high - low) * (plotRight - plotLeft); }
};

// The band that holds every transmitter and passband, with a margin on
// each side.
Axis axisFor(const SpectrumPicture& picture) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (double f : picture.transmitters) low = std::min(low, f), high = std::max(high, f);
    for (const PictureReceiver& r : picture.receivers) {
        low = std::min(low, r.frequency - picture.window);
        high = std::max(high, r.frequency + picture.window);
    }
    if (low > high) low = high = 0;
    const double margin = std::max((high - low) * 0.05, 0.05);
    return {low - margin, high + margin};
}

// A round step from 1, 2 or 5 times a power of ten that gives at most
// about ten ticks.
double tickStep(double span) {
    const double rough = span / 10;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * power >= rough) return factor * power;
    return 10 * power;
}

std::string axisSvg(const Axis& axis) {
    std::string svg = "<g class=\"axis\">\n<line x1=\"" + number(plotLeft) + "\" y1=\"" + number(axisY) + "\" x2=\"" +
                      number(plotRight) + "\" y2=\"" + number(axisY) + "\"/>\n";
    const double step = tickStep(axis.high - axis.low);
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    constexpr int mostTicks = 40;
    const double first = std::ceil(axis.low / step);
    for (int k = 0; k < mostTicks && (first + k) * step <= axis.high; ++k) {
        const double value = (first + k) * step;
        const double x = axis.x(value);
        svg += "<line class=\"tick\" x1=\"" + number(x) + "\" y1=\"" + number(axisY) + "\" x2=\"" + number(x) +
               "\" y2=\"" + number(axisY + 6) + "\"/>\n";
        char label[64];
        std::snprintf(label, sizeof label, "%.*f", decimals, value);
        svg += text("tick", x, axisY + 20, std::string_view(label) == "-0" ? "0" : label, "middle");
    }
    svg += text("unit", plotRight, axisY + 38, "MHz", "end");
    return svg + "</g>\n";
}

std::string styleSvg() {
    std::string css =
        "<style>\n"
        "text{font-family:'DejaVu Sans',Verdana,Arial,sans-serif;fill:#000}\n"
        ".title{font-size:17px;font-weight:bold}.info{font-size:13px}.note{font-size:12px;fill:#555}\n"
        ".tick,.unit,.legend{font-size:12px}.count{font-size:11px;font-weight:bold}\n"
        ".rxlabel,.txlabel{font-size:10px}.txlabel{fill:#00664a}\n"
        ".axis line{stroke:#000;stroke-width:1}\n"
        ".band{fill:#000;fill-opacity:0.10;stroke:#000;stroke-opacity:0.10}\n"
        ".band.hit{fill:" +
        std::string(hitColour) + ";fill-opacity:0.40;stroke:" + hitColour +
        ";stroke-opacity:0.40}\n"
        "path.band{fill:none}.passband{fill:#000;fill-opacity:0.12}\n"
        ".tx{stroke:" +
        transmitterColour +
        ";stroke-width:1;fill:none}\n"
        ".bar rect,.column{stroke:#000;stroke-width:0.5}.column{fill:" +
        hitColour + "}\n";
    for (int c = 0; c < orderClasses; ++c)
        css += "." + std::string(orderClassNames[static_cast<std::size_t>(c)]) +
               "{fill:" + orderColours[static_cast<std::size_t>(c)] + "}\n";
    css += ".harmful{fill:#D55E00}.near{fill:#E69F00}.below{fill:#999999}\n";
    css += ".cosite{stroke:#000;stroke-width:0.5}.image{fill:#CC79A7}.half_if{fill:#F0E442}"
           ".tx_noise{fill:#56B4E9}.tx_intermod{fill:#009E73}\n";
    return css + "</style>\n";
}

struct Totals {
    long conflicts = 0;
    int receiversHit = 0;
};

Totals totalsOf(const SpectrumPicture& picture) {
    Totals totals;
    for (const PictureReceiver& r : picture.receivers) {
        totals.conflicts += r.conflicts;
        if (r.conflicts > 0) ++totals.receiversHit;
    }
    return totals;
}

// The title line, in a smaller size where long file names would run off
// the page (renderers do not all squeeze text to a given length).
std::string titleSvg(const std::string& title) {
    constexpr double titleSize = 17;
    constexpr double smallestSize = 7;
    constexpr double boldCharacterWidth = 0.6;  // of the size, on average
    const double room = plotRight - plotLeft;
    const double size =
        std::max(smallestSize, std::min(titleSize, room / (boldCharacterWidth * static_cast<double>(title.size()))));
    if (size == titleSize) return text("title", plotLeft, 28, title);
    return "<text class=\"title\" x=\"" + number(plotLeft) + "\" y=\"28\" style=\"font-size:" + number(size) + "px\">" +
           xmlText(title) + "</text>\n";
}

// The picture's height: one legend row more with levels.
int heightOf(const SpectrumPicture& picture) {
    return pageHeight + (picture.leveled ? static_cast<int>(legendRowStep) : 0);
}

std::size_t cositeIndex(LevelKind kind) {
    return static_cast<std::size_t>(std::find(cositeKinds.begin(), cositeKinds.end(), kind) - cositeKinds.begin());
}

// Each co-site row a small triangle under the axis at its receiver, of its
// kind's class and place, its line the title.
std::string cositeMarksSvg(const SpectrumPicture& picture, const Axis& axis) {
    if (picture.cositeMarks.empty()) return "";
    std::string svg = "<g class=\"cosite-marks\">\n";
    for (const SpectrumPicture::CositeMark& mark : picture.cositeMarks) {
        // The kinds side by side, so that a receiver's marks of each show.
        const double x = axis.x(mark.receiver) + 8 * (static_cast<double>(cositeIndex(mark.kind)) - 1.5);
        const std::string d = "M" + number(x) + " " + number(axisY + 2) + "l-4 8h8z";
        svg += titled("<path class=\"cosite " + std::string(levelKindName(mark.kind)) + "\" d=\"" + d + "\"", "path",
                      mark.line);
    }
    return svg + "</g>\n";
}

std::string headSvg(const SpectrumPicture& picture, const Axis& axis) {
    const std::string height = std::to_string(heightOf(picture));
    const std::string size = std::to_string(pageWidth) + " " + height;
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"" +
        attribute("width", std::to_string(pageWidth)) + attribute("height", height) +
        attribute("viewBox", "0 0 " + size) + attribute("class", "spectrum") + attribute("data-low", precise(axis.low)) +
        attribute("data-high", precise(axis.high)) + attribute("data-left", number(plotLeft)) +
        attribute("data-right", number(plotRight)) + attribute("data-rxlabel-top", number(rxLabelTop)) +
        attribute("data-txlabel-top", number(txLabelTop)) + attribute("data-label-step", number(frequencyRowStep)) +
        ">\n";
    svg += "<title>" + xmlText("Zendrovar spectrum: " + picture.transmitFileName + " and " + picture.receiveFileName) +
           "</title>\n";
    svg += styleSvg();
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    std::string title = "Transmitters " + picture.transmitFileName + " against receivers " + picture.receiveFileName;
    if (picture.leveled)
        title += ": " + std::to_string(picture.harmful) + " harmful (margin \u2265 0 dB), " +
                 std::to_string(picture.blocking) + " blocking (a transmitter overloading a receiver)" +
                 (picture.cositeKinds.empty() ? "" : ", " + cositeCountText(picture));
    svg += titleSvg(title);
    const Totals totals = totalsOf(picture);
    std::string info =
        "harmonic " + std::to_string(picture.harmonic) + ", passband \u00B1" + kilohertz(picture.passband) + " kHz";
    if (picture.perChannel)
        info = "harmonic " + std::to_string(picture.harmonic) + ", bandwidths per channel (windows up to \u00B1" +
               kilohertz(picture.window) + " kHz)";
    else if (picture.deviation != 0)
        info += ", deviation " + kilohertz(picture.deviation) + " kHz per order (windows up to \u00B1" +
                kilohertz(picture.window) + " kHz)";
    if (picture.maxOrder > 0) info += ", orders up to " + std::to_string(picture.maxOrder);
    info += ": conflicts " + std::to_string(totals.conflicts) + ", receivers hit " + std::to_string(totals.receiversHit) +
            " of " + std::to_string(picture.receivers.size());
    svg += text("info", plotLeft, 50, info);
    svg += text("note", plotLeft, 70, "run at " + picture.runTime);
    return svg;
}

// With levels the markers take their colour from their margin, as
// markerClass chooses it; the bars keep the orders'.
std::string marginLegendSvg(double y) {
    struct Entry {
        const char* className;
        const char* name;
    };
    constexpr Entry entries[] = {{"harmful", "0 dB or more"},
                                 {"near", "within 10 dB of 0"},
                                 {"below", "more than 10 dB below 0"}};
    double x = plotLeft;
    std::string svg = text("legend", x, y + 9, "marker margin");
    x += 96;
    for (const Entry& entry : entries) {
        svg += "<rect class=\"" + std::string(entry.className) + "\" x=\"" + number(x) + "\" y=\"" + number(y) +
               "\" width=\"10\" height=\"10\"/>\n" + text("legend", x + 14, y + 9, entry.name);
        x += 170;
    }
    return svg;
}

// The colours of the orders and the kinds of marks, and with levels those
// of the margins; `barNote` says what the bars are, when there are any.
std::string legendSvg(const SpectrumPicture& picture, std::string_view barNote) {
    constexpr double y = legendY;
    double x = plotLeft;
    std::string svg = "<g class=\"legend\">\n" + text("legend", x, y + 9, "product order");
    x += 96;
    for (int c = 0; c < orderClasses; ++c) {
        svg += "<rect class=\"" + std::string(orderClassNames[static_cast<std::size_t>(c)]) + "\" x=\"" + number(x) +
               "\" y=\"" + number(y) + "\" width=\"10\" height=\"10\"/>\n";
        svg += text("legend", x + 14, y + 9, orderNames[static_cast<std::size_t>(c)]);
        x += 52;
    }
    x += 30;
    svg += rectangle("band", x, y - 2, 10, 14) + "/>\n" +
           text("legend", x + 14, y + 9, picture.window != picture.passband ? "receiver window" : "receiver passband");
    x += 138;
    svg += rectangle("band hit", x, y - 2, 10, 14) + "/>\n" + text("legend", x + 14, y + 9, "with conflicts");
    x += 114;
    svg += "<line class=\"tx\" x1=\"" + number(x + 5) + "\" y1=\"" + number(y - 3) + "\" x2=\"" + number(x + 5) +
           "\" y2=\"" + number(y + 13) + "\"/>\n" + text("legend", x + 14, y + 9, "transmitter");
    if (!barNote.empty()) svg += text("legend", x + 100, y + 9, barNote);
    if (picture.leveled) svg += marginLegendSvg(y + legendRowStep);
    return svg + "</g>\n";
}

// The band of a receiver on the page, at least minBandWidth wide.
std::pair<double, double> bandEdges(const Axis& axis, double frequency, double passband) {
    double left = axis.x(frequency - passband);
    double right = axis.x(frequency + passband);
    if (right - left < minBandWidth) {
        const double centre = axis.x(frequency);
        left = centre - minBandWidth / 2;
        right = centre + minBandWidth / 2;
    }
    return {left, right};
}

// About how wide a text is drawn at `size` pixels: on the wide side of the
// usual sans-serif faces, so that labels kept apart by it stay apart.
double textWidth(std::string_view content, double size, bool bold) {
    double ems = 0;
    for (std::size_t at = 0; at < content.size();) {
        const auto [c, length] = decodeUtf8(content, at);
        at += length;
        if (isolateMark(c)) continue;
        if (c == ' ') ems += 0.35;
        else if ((c >= '0' && c <= '9') || c == '.' || c == '-') ems += 0.66;
        else if (c == 'M' || c == 'W' || c == 'm' || c == 'w' || c >= 0x80) ems += 1.0;
        else if (c >= 'A' && c <= 'Z') ems += 0.8;
        else ems += 0.66;
    }
    return ems * size * (bold ? 1.1 : 1.0);
}

// Rows of labels across the page: a label takes the first row where it
// keeps labelGap from every label placed there before it; where none has
// room it is left out (a title still says what it would).
struct LabelLanes {
    std::vector<std::vector<char>> taken;  // per row, per pixel of the page
    explicit LabelLanes(int rows) : taken(static_cast<std::size_t>(rows), std::vector<char>(pageWidth, 0)) {}
    int place(double left, double right) {
        if (left < 0 || right > pageWidth) return -1;
        const auto from = static_cast<std::ptrdiff_t>(std::max(0.0, std::floor(left - labelGap / 2)));
        const auto to = static_cast<std::ptrdiff_t>(std::min<double>(pageWidth, std::ceil(right + labelGap / 2)));
        for (std::size_t row = 0; row < taken.size(); ++row) {
            const auto first = taken[row].begin() + from;
            const auto last = taken[row].begin() + to;
            if (std::find(first, last, 1) != last) continue;
            std::fill(first, last, 1);
            return static_cast<int>(row);
        }
        return -1;
    }
};

bool drawnAsBar(const SpectrumPicture& picture, const PictureReceiver& receiver) {
    return receiver.conflicts > picture.markerLimit;
}

// The stack level of each marker of a band, in the band's marker order:
// a marker sits on the highest of those before it that it overlaps.
std::vector<int> stackLevels(const Axis& axis, const std::vector<PictureMarker>& markers) {
    std::vector<std::size_t> order(markers.size());
    for (std::size_t m = 0; m < order.size(); ++m) order[m] = m;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return markers[a].product < markers[b].product; });
    std::vector<int> levels(markers.size(), 0);
    for (std::size_t placed = 0; placed < order.size(); ++placed) {
        const double x = axis.x(markers[order[placed]].product);
        int level = 0;
        for (std::size_t before = 0; before < placed; ++before)
            if (std::fabs(axis.x(markers[order[before]].product) - x) < markerWidth)
                level = std::max(level, levels[order[before]] + 1);
        levels[order[placed]] = level;
    }
    return levels;
}

// "receiver NAME 150.0125 MHz", the name when it has one. Each name the
// picture shows is isolated: a direction it sets (U+202E, say) would
// otherwise turn round the figures after it.
std::string receiverName(const PictureReceiver& receiver) {
    return "receiver " + (receiver.name.empty() ? "" : isolatedText(receiver.name) + " ") +
           (receiver.mark.empty() ? "" : "(" + receiver.mark + ") ") + megahertz(receiver.frequency) + " MHz";
}

std::string receiverTitle(const PictureReceiver& receiver) {
    return receiverName(receiver) + ": " + std::to_string(receiver.conflicts) +
           (receiver.conflicts == 1 ? " conflict" : " conflicts");
}

// The one place a marker's colour is chosen: by its order, or with levels
// by its margin (harmful, within 10 dB of it, below).
std::string_view markerClass(const PictureMarker& marker) {
    if (!marker.marginTenths) return orderClassNames[static_cast<std::size_t>(orderClass(marker.order))];
    return *marker.marginTenths >= 0 ? "harmful" : *marker.marginTenths >= -100 ? "near" : "below";
}

std::string markersSvg(const Axis& axis, const PictureReceiver& receiver, const std::vector<int>& levels, double unit,
                       const std::vector<std::string>& transmitterNames) {
    std::string svg;
    const double height = unit >= 3 ? unit - 1 : unit;
    for (std::size_t m = 0; m < receiver.markers.size(); ++m) {
        const PictureMarker& marker = receiver.markers[m];
        const double x = axis.x(marker.product) - markerWidth / 2;
        const double y = axisY - (levels[m] + 1) * unit;
        const std::string margin = marker.marginTenths ? ", margin " + tenthsText(*marker.marginTenths) + " dB" : "";
        const std::string channels = channelsText(marker.channels, transmitterNames, isolatedText);
        svg += titled(rectangle(markerClass(marker), x, y, markerWidth, height), "rect",
                      marker.line + (channels.empty() ? "" : "\n" + channels) + "\n" + receiverName(receiver) +
                          ", order " + std::to_string(marker.order) + margin);
    }
    return svg;
}

// A stretch of the axis and the hit receivers on it. One receiver is drawn
// as itself; several are merged into one bar of their summed count, so that
// no two bars overlap and each count drawn has its label.
struct Stretch {
    double left = 0, right = 0;          // page x
    std::vector<std::size_t> receivers;  // into the picture's, by frequency
    long conflicts = 0;
    std::array<long, orderClasses> byClass{};
    double centre = 0;  // of its bar and its count
    int labelRow = -1;
};

bool merged(const Stretch& stretch) { return stretch.receivers.size() > 1; }

// Receivers in the order of their place on the axis.
std::vector<std::size_t> byFrequency(const SpectrumPicture& picture) {
    std::vector<std::size_t> order(picture.receivers.size());
    for (std::size_t r = 0; r < order.size(); ++r) order[r] = r;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return picture.receivers[a].frequency < picture.receivers[b].frequency;
    });
    return order;
}

// The hit receivers in stretches of `width` pixels from the plot's left;
// a bar keeps a pixel from its stretch's ends, so bars of neighbouring
// stretches never meet.
std::vector<Stretch> stretchesOf(const SpectrumPicture& picture, const Axis& axis, double width) {
    std::vector<Stretch> stretches;
    long at = -1;
    for (std::size_t r : byFrequency(picture)) {
        const PictureReceiver& receiver = picture.receivers[r];
        if (receiver.conflicts == 0) continue;
        const double x = axis.x(receiver.frequency);
        const long bin = std::lround(std::floor(std::max(0.0, x - plotLeft) / width));
        if (stretches.empty() || bin != at) {
            at = bin;
            Stretch stretch;
            stretch.left = plotLeft + static_cast<double>(bin) * width;
            stretch.right = stretch.left + width;
            stretches.push_back(stretch);
        }
        Stretch& stretch = stretches.back();
        stretch.receivers.push_back(r);
        stretch.conflicts += receiver.conflicts;
        for (std::size_t c = 0; c < stretch.byClass.size(); ++c) stretch.byClass[c] += receiver.byClass[c];
        stretch.centre += x;
    }
    for (Stretch& stretch : stretches) {
        const double margin = barWidth / 2 + 1;
        const double mean = stretch.centre / static_cast<double>(stretch.receivers.size());
        stretch.centre = std::clamp(mean, stretch.left + margin, std::max(stretch.left + margin, stretch.right - margin));
    }
    return stretches;
}

std::string countText(long count) { return std::to_string(count); }

// Each stretch's count a row above the bands; false when one finds none.
bool placeCounts(std::vector<Stretch>& stretches) {
    LabelLanes lanes(labelRows);
    for (Stretch& stretch : stretches) {
        const double half = textWidth(countText(stretch.conflicts), countSize, true) / 2;
        stretch.labelRow = lanes.place(stretch.centre - half, stretch.centre + half);
        if (stretch.labelRow < 0) return false;
    }
    return true;
}

// The narrowest stretches, from one bar wide up, whose counts all have a
// label: the wider the stretch, the fewer the counts.
std::vector<Stretch> countStretches(const SpectrumPicture& picture, const Axis& axis) {
    for (double width = narrowestStretch;; width *= 1.5) {
        std::vector<Stretch> stretches = stretchesOf(picture, axis, width);
        if (placeCounts(stretches) || width > pageWidth) return stretches;
    }
}

std::string countSvg(const Stretch& stretch) {
    return text("count", stretch.centre, plotTop - 6 - stretch.labelRow * countRowStep, countText(stretch.conflicts),
                "middle");
}

// A count bar, as tall against the plot as its count against the largest
// bar's: one segment per order class, from order 1 at the foot, each titled
// with its count and `what` it counts.
std::string barSvg(double centre, const std::array<long, orderClasses>& byClass, long total, long largest,
                   const std::string& what) {
    std::string svg;
    double top = axisY;
    const double x = centre - barWidth / 2;
    const double height = std::max(shortestBar, plotHeight * static_cast<double>(total) / static_cast<double>(largest));
    for (int c = 0; c < orderClasses; ++c) {
        const long count = byClass[static_cast<std::size_t>(c)];
        if (count == 0) continue;
        const double segment = height * static_cast<double>(count) / static_cast<double>(total);
        top -= segment;
        svg += titled(rectangle(orderClassNames[static_cast<std::size_t>(c)], x, top, barWidth, segment) +
                          attribute("data-count", std::to_string(count)),
                      "rect",
                      std::to_string(count) + " of order " + orderNames[static_cast<std::size_t>(c)] + " on " + what);
    }
    return svg;
}

std::string receiverBarSvg(const PictureReceiver& receiver, double centre, long largest) {
    std::array<long, orderClasses> byClass{};
    for (std::size_t c = 0; c < byClass.size(); ++c) byClass[c] = receiver.byClass[c];
    return "<g class=\"bar\">\n" + barSvg(centre, byClass, receiver.conflicts, largest, receiverName(receiver)) +
           "</g>\n";
}

// Several neighbouring bands in one bar: its title lists them.
std::string mergedBarSvg(const SpectrumPicture& picture, const Stretch& stretch, long largest) {
    const PictureReceiver& first = picture.receivers[stretch.receivers.front()];
    const PictureReceiver& last = picture.receivers[stretch.receivers.back()];
    const std::string what = std::to_string(stretch.receivers.size()) + " receivers from " + megahertz(first.frequency) +
                             " to " + megahertz(last.frequency) + " MHz";
    std::string list = countText(stretch.conflicts) + " conflicts on " + what + ":";
    for (std::size_t k = 0; k < stretch.receivers.size() && k < listedReceivers; ++k)
        list += "\n" + receiverTitle(picture.receivers[stretch.receivers[k]]);
    if (stretch.receivers.size() > listedReceivers)
        list += "\nand " + std::to_string(stretch.receivers.size() - listedReceivers) + " more";
    return "<g class=\"bar merged\"" + attribute("data-count", countText(stretch.conflicts)) +
           attribute("data-receivers", std::to_string(stretch.receivers.size())) + "><title>" + xmlText(list) +
           "</title>\n" + barSvg(stretch.centre, stretch.byClass, stretch.conflicts, largest, what) + countSvg(stretch) +
           "</g>\n";
}

// "154.25 NAME", the name cut where long, and its mark whole: "154.25 NAME new".
std::string labelOf(double frequency, std::string_view name, std::string_view mark) {
    std::string label = megahertz(frequency);
    if (!name.empty()) label += " " + isolatedText(shortName(name, labelNameLength));
    return mark.empty() ? label : label + " " + std::string(mark);
}

std::string transmitterMark(const SpectrumPicture& picture, std::size_t t) {
    return t < picture.transmitterMarks.size() ? picture.transmitterMarks[t] : "";
}

struct FrequencyLabel {
    double x = 0;
    std::string text;
};

// The labels of one kind in rows from `top` down, in the order given, each
// where it has room; on a page the others are there too, hidden, for its
// zoom.
std::string labelRowsSvg(std::string_view cls, const std::vector<FrequencyLabel>& labels, double top, bool page) {
    std::string svg;
    LabelLanes lanes(labelRows);
    std::size_t hidden = 0;
    for (const FrequencyLabel& label : labels) {
        const double half = textWidth(label.text, frequencySize, false) / 2;
        const int row = lanes.place(label.x - half, label.x + half);
        if (row < 0 && (!page || ++hidden > hiddenLabelsAtMost)) continue;
        std::string element = text(cls, label.x, top + std::max(row, 0) * frequencyRowStep, label.text, "middle");
        if (row < 0) element.insert(element.find('>'), " visibility=\"hidden\"");
        svg += element;
    }
    return svg;
}

// The receivers' frequencies below the axis, those hit first, and the
// transmitters' above their lines, each left to right.
std::string frequencyLabelsSvg(const SpectrumPicture& picture, const Axis& axis) {
    std::vector<FrequencyLabel> receivers;
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t r : byFrequency(picture)) {
            const PictureReceiver& receiver = picture.receivers[r];
            if ((receiver.conflicts > 0) == (pass == 0))
                receivers.push_back({axis.x(receiver.frequency),
                                     labelOf(receiver.frequency, receiver.name, receiver.mark)});
        }
    std::vector<std::size_t> order(picture.transmitters.size());
    for (std::size_t t = 0; t < order.size(); ++t) order[t] = t;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return picture.transmitters[a] < picture.transmitters[b]; });
    std::vector<FrequencyLabel> transmitters;
    for (std::size_t t : order)
        transmitters.push_back({axis.x(picture.transmitters[t]),
                                labelOf(picture.transmitters[t],
                                        t < picture.transmitterNames.size() ? picture.transmitterNames[t] : "",
                                        transmitterMark(picture, t))});
    return "<g class=\"labels\">\n" + labelRowsSvg("rxlabel", receivers, rxLabelTop, picture.forPage) +
           labelRowsSvg("txlabel", transmitters, txLabelTop, picture.forPage) + "</g>\n";
}

std::string transmittersSvg(const Axis& axis, const SpectrumPicture& picture) {
    std::string svg = "<g class=\"transmitters\">\n";
    for (std::size_t t = 0; t < picture.transmitters.size(); ++t) {
        const double f = picture.transmitters[t];
        std::string name = t < picture.transmitterNames.size() ? isolatedText(picture.transmitterNames[t]) + " " : "";
        if (const std::string mark = transmitterMark(picture, t); !mark.empty()) name += "(" + mark + ") ";
        const std::string x = number(axis.x(f));
        svg += titled("<line class=\"tx\" x1=\"" + x + "\" y1=\"" + number(txLineTop) + "\" x2=\"" + x + "\" y2=\"" +
                          number(axisY) + "\"",
                      "line", "transmitter " + name + megahertz(f) + " MHz");
    }
    return svg + "</g>\n";
}

// Every receiver its own group: the band, then its markers, its bar or
// nothing where its stretch is merged with others, then its count. The
// merged bars follow, then the frequencies.
std::string detailedSvg(const SpectrumPicture& picture, const Axis& axis) {
    const std::vector<Stretch> stretches = countStretches(picture, axis);
    std::vector<const Stretch*> stretchOf(picture.receivers.size(), nullptr);
    long largestBar = 0;
    for (const Stretch& stretch : stretches) {
        for (std::size_t r : stretch.receivers) stretchOf[r] = &stretch;
        if (merged(stretch) || drawnAsBar(picture, picture.receivers[stretch.receivers.front()]))
            largestBar = std::max(largestBar, stretch.conflicts);
    }
    std::vector<std::vector<int>> levels(picture.receivers.size());
    int highest = 0;
    for (std::size_t r = 0; r < picture.receivers.size(); ++r) {
        const PictureReceiver& receiver = picture.receivers[r];
        if (receiver.conflicts == 0 || drawnAsBar(picture, receiver) || merged(*stretchOf[r])) continue;
        levels[r] = stackLevels(axis, receiver.markers);
        for (int level : levels[r]) highest = std::max(highest, level + 1);
    }
    const double unit = highest > 0 ? std::min(tallestMarker, plotHeight / highest) : tallestMarker;

    std::string svg =
        headSvg(picture, axis) + axisSvg(axis) + transmittersSvg(axis, picture) + cositeMarksSvg(picture, axis);
    for (std::size_t r = 0; r < picture.receivers.size(); ++r) {
        const PictureReceiver& receiver = picture.receivers[r];
        svg += "<g class=\"receiver\"" + attribute("data-mhz", megahertz(receiver.frequency)) +
               attribute("data-conflicts", std::to_string(receiver.conflicts)) + ">\n";
        const auto [left, right] = bandEdges(axis, receiver.frequency, picture.window);
        svg += titled(rectangle(receiver.conflicts > 0 ? "band hit" : "band", left, plotTop, right - left, plotHeight),
                      "rect", receiverTitle(receiver));
        if (picture.window != picture.passband) {
            const auto [coreLeft, coreRight] = bandEdges(axis, receiver.frequency, picture.passband);
            svg += rectangle("passband", coreLeft, plotTop, coreRight - coreLeft, plotHeight) + "/>\n";
        }
        const Stretch* stretch = stretchOf[r];
        if (stretch && !merged(*stretch)) {
            if (drawnAsBar(picture, receiver)) svg += receiverBarSvg(receiver, stretch->centre, largestBar);
            else svg += markersSvg(axis, receiver, levels[r], unit, picture.transmitterNames);
            svg += countSvg(*stretch);
        }
        svg += "</g>\n";
    }
    svg += "<g class=\"merged\">\n";
    for (const Stretch& stretch : stretches)
        if (merged(stretch)) svg += mergedBarSvg(picture, stretch, largestBar);
    svg += "</g>\n" + frequencyLabelsSvg(picture, axis);
    return svg + legendSvg(picture, largestBar > 0 ? "bar: the counts of a dense band, or of neighbouring bands" : "") +
           "</svg>\n";
}

// Vertical strokes, one subpath each, in one path element.
std::string strokesSvg(std::string_view cls, const std::vector<double>& xs, double top, double bottom, double width) {
    if (xs.empty()) return "";
    std::string svg = "<path" + attribute("class", cls);
    if (width > 0) svg += attribute("stroke-width", number(width));
    svg += " d=\"";
    const std::string span = " " + number(top) + "V" + number(bottom);
    for (double x : xs) svg += "M" + number(x) + span;
    return svg + "\"/>\n";
}

// Too many receivers and transmitters for an element each: the bands and
// the transmitter lines become strokes of three paths, the conflicts bars
// over stretches of the axis, each with the count of the receivers beneath.
std::string crowdedSvg(const SpectrumPicture& picture, const Axis& axis) {
    std::vector<double> clear, hit, transmitters;
    const double width = std::max(minBandWidth, axis.x(2 * picture.window) - axis.x(0));
    for (const PictureReceiver& receiver : picture.receivers)
        (receiver.conflicts > 0 ? hit : clear).push_back(axis.x(receiver.frequency));
    for (double f : picture.transmitters) transmitters.push_back(axis.x(f));
    const std::vector<Stretch> stretches = countStretches(picture, axis);
    long most = 0;
    for (const Stretch& stretch : stretches) most = std::max(most, stretch.conflicts);

    std::string svg =
        headSvg(picture, axis) + axisSvg(axis) + cositeMarksSvg(picture, axis) +
        strokesSvg("tx", transmitters, txLineTop, axisY, 0) + strokesSvg("band", clear, plotTop, axisY, width) +
        strokesSvg("band hit", hit, plotTop, axisY, width) + "<g class=\"columns\">\n";
    for (const Stretch& stretch : stretches) {
        const double height =
            std::max(2.0, plotHeight * static_cast<double>(stretch.conflicts) / static_cast<double>(most));
        const PictureReceiver& first = picture.receivers[stretch.receivers.front()];
        const PictureReceiver& last = picture.receivers[stretch.receivers.back()];
        std::string bar =
            rectangle("column", stretch.left + 1, axisY - height, stretch.right - stretch.left - 2, height) +
            attribute("data-count", countText(stretch.conflicts));
        svg += titled(bar, "rect",
                      countText(stretch.conflicts) + " conflicts on " + std::to_string(stretch.receivers.size()) +
                          " receivers from " + megahertz(first.frequency) + " to " + megahertz(last.frequency) + " MHz");
        svg += countSvg(stretch);
    }
    return svg + "</g>\n" + frequencyLabelsSvg(picture, axis) +
           legendSvg(picture, "bars: the conflicts of the receivers beneath") + "</svg>\n";
}

// Lowers the limit until the bands under it keep few enough markers.
void lowerMarkerLimit(SpectrumPicture& picture, std::size_t markers) {
    while (picture.markersKept > markers && picture.markerLimit > 0) {
        picture.markerLimit /= 2;
        picture.markersKept = 0;
        for (PictureReceiver& receiver : picture.receivers) {
            if (receiver.conflicts > picture.markerLimit) {
                receiver.markers.clear();
                receiver.markers.shrink_to_fit();
            }
            picture.markersKept += receiver.markers.size();
        }
    }
}

}  // namespace

// Orders run up to highestProductOrder: those from 10 on share a class.
int orderClass(int order) {
    if (order <= 3) return std::max(order, 1) - 1;
    if (order <= 5) return 3;
    return order <= 9 ? 4 : 5;
}

std::string xmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        auto [c, length] = decodeUtf8(text, at);
        at += length;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: appendCodePoint(out, allowedInXml(c) ? c : replacement);
        }
    }
    return out;
}

namespace {

// Where the first `characters` characters of a name end, in bytes.
std::size_t cutAt(std::string_view name, std::size_t characters) {
    std::size_t cut = 0;
    for (std::size_t taken = 0; cut < name.size() && taken < characters; ++taken) cut += decodeUtf8(name, cut).second;
    return cut;
}

std::size_t charactersOf(std::string_view name) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < name.size(); ++characters) at += decodeUtf8(name, at).second;
    return characters;
}

}  // namespace

std::string shortName(std::string_view name, std::size_t characters) {
    const std::size_t cut = cutAt(name, characters);
    return std::string(name.substr(0, cut)) + (cut < name.size() ? "\u2026" : "");
}

std::string keptName(std::string_view name) {
    if (cutAt(name, nameCharactersKept) == name.size()) return std::string(name);
    return shortName(name, nameCharactersKept) + " [name cut to " + std::to_string(nameCharactersKept) + " of its " +
           std::to_string(charactersOf(name)) + " characters]";
}

ChannelTerms channelTermsOf(const ConflictRecord& conflict) {
    ChannelTerms channels;
    for (int s = 0; s < conflict.signalCount; ++s) {
        const ProductSignal& signal = conflict.signals[static_cast<std::size_t>(s)];
        if (signal.name.empty()) return {};
        channels.terms[static_cast<std::size_t>(s)] = {signal.index, signal.coefficient};
    }
    channels.count = conflict.signalCount;
    return channels;
}

std::string channelsText(const ChannelTerms& channels, const std::vector<std::string>& names,
                         std::string (*shown)(std::string_view name), std::size_t characters) {
    ConflictRecord named;
    std::array<std::string, maxSignals> cut;
    for (int s = 0; s < channels.count; ++s) {
        const auto [entry, coefficient] = channels.terms[static_cast<std::size_t>(s)];
        if (entry < 1 || static_cast<std::size_t>(entry) > names.size()) return "";
        cut[static_cast<std::size_t>(s)] = shortName(names[static_cast<std::size_t>(entry - 1)], characters);
        ProductSignal& signal = named.signals[static_cast<std::size_t>(s)];
        signal.index = entry;
        signal.coefficient = coefficient;
        signal.name = cut[static_cast<std::size_t>(s)];
    }
    named.signalCount = channels.count;
    return productNames(named, shown);
}

SpectrumPicture startPicture(const RunTables& tables, const CheckOptions& options) {
    SpectrumPicture picture;
    picture.transmitFileName = tables.transmitFileName;
    picture.receiveFileName = tables.receiveFileName;
    picture.harmonic = static_cast<int>(tables.harmonicOrder);
    picture.passband = options.passband;
    picture.deviation = options.deviation;
    picture.window = tables.window;
    picture.maxOrder = options.maxOrder;
    picture.runTime = clockTime() + " on " + clockDate();
    for (int i = 1; i <= tables.transmitters.count; ++i) picture.transmitters.push_back(tables.transmitters(i));
    picture.receivers.resize(static_cast<std::size_t>(std::max<int>(tables.receivers.count, 0)));
    for (std::size_t r = 0; r < picture.receivers.size(); ++r)
        picture.receivers[r].frequency = tables.receivers(static_cast<int>(r) + 1);
    return picture;
}

namespace {

// The lowest order and the nearest offset of a receiver's conflicts, one
// more (or the lowest and nearest of several) noted; `first`: none before.
void noteConflict(int& lowestOrder, double& nearestOffset, bool first, int order, double offset) {
    if (first || order < lowestOrder) lowestOrder = order;
    if (first || std::llround(offset * 1e6) < std::llround(nearestOffset * 1e6)) nearestOffset = offset;
}

void addMarker(SpectrumPicture& picture, int receiverIndex, int order, double product, std::string_view line,
               const ChannelTerms& channels, std::optional<std::int64_t> marginTenths = std::nullopt) {
    if (receiverIndex < 1 || static_cast<std::size_t>(receiverIndex) > picture.receivers.size()) return;
    PictureReceiver& receiver = picture.receivers[static_cast<std::size_t>(receiverIndex - 1)];
    noteConflict(receiver.lowestOrder, receiver.nearestOffset, receiver.conflicts == 0, order,
                 std::fabs(product - receiver.frequency));
    ++receiver.byClass[static_cast<std::size_t>(orderClass(order))];
    if (++receiver.conflicts <= picture.markerLimit) {
        receiver.markers.push_back({product, order, std::string(line), channels, marginTenths});
        ++picture.markersKept;
        lowerMarkerLimit(picture, markersKeptAtMost);
    } else if (!receiver.markers.empty()) {
        picture.markersKept -= receiver.markers.size();
        receiver.markers.clear();
        receiver.markers.shrink_to_fit();
    }
}

}  // namespace

namespace {

std::optional<std::int64_t> marginOf(const ConflictRecord& conflict) {
    return conflict.leveled ? std::optional<std::int64_t>(conflict.marginTenths) : std::nullopt;
}

}  // namespace

void nameChannels(SpectrumPicture& picture, const Site& channels) {
    picture.perChannel = true;
    picture.passband = picture.window;  // no one passband within the windows
    for (const ChannelEntry& transmitter : channels.transmitters)
        picture.transmitterNames.push_back(keptName(transmitter.name));
    for (std::size_t r = 0; r < picture.receivers.size() && r < channels.receivers.size(); ++r)
        picture.receivers[r].name = keptName(channels.receivers[r].name);
}

bool saturated(const SpectrumPicture& picture, int receiver) {
    return receiver >= 1 && static_cast<std::size_t>(receiver) <= picture.receivers.size() &&
           picture.receivers[static_cast<std::size_t>(receiver - 1)].conflicts > denseBandMarkers;
}

std::size_t addToPicture(PicturePart& part, const ConflictRecord& conflict, bool saturated) {
    part.harmful += conflict.leveled && conflict.marginTenths >= 0 ? 1 : 0;
    const std::size_t talliesBefore = part.tallies.capacity();
    PicturePart::Tally& tally = receiverRow(part.tallies, conflict.receiver).first;
    const std::size_t added = (part.tallies.capacity() - talliesBefore) * sizeof(part.tallies.front());
    noteConflict(tally.lowestOrder, tally.nearestOffset, tally.seen == 0, conflict.order,
                 std::fabs(conflict.product - conflict.receiverFrequency));
    if (++tally.seen <= denseBandMarkers + 1 && !saturated) {
        // The one after the last that may be a marker only clears them.
        const bool marker = tally.seen <= denseBandMarkers;
        const std::string_view line = marker ? conflict.line : std::string_view();
        const auto start = static_cast<std::uint32_t>(part.lines.size());
        part.lines += line;
        part.entries.push_back({conflict.receiver, conflict.order, conflict.product, start,
                                static_cast<std::uint32_t>(line.size()),
                                marker ? channelTermsOf(conflict) : ChannelTerms{}, marginOf(conflict)});
        return added + sizeof(PicturePart::Entry) + line.size();
    }
    ++tally.beyondMarkers[static_cast<std::size_t>(orderClass(conflict.order))];
    return added;
}

void mergePicture(SpectrumPicture& picture, const PicturePart& part) {
    for (const PicturePart::Entry& entry : part.entries)
        addMarker(picture, entry.receiver, entry.order, entry.product,
                  std::string_view(part.lines).substr(entry.lineStart, entry.lineSize), entry.channels,
                  entry.marginTenths);
    picture.harmful += part.harmful;
    for (const auto& [receiverIndex, tally] : part.tallies) {
        if (receiverIndex < 1 || static_cast<std::size_t>(receiverIndex) > picture.receivers.size()) continue;
        PictureReceiver& receiver = picture.receivers[static_cast<std::size_t>(receiverIndex - 1)];
        noteConflict(receiver.lowestOrder, receiver.nearestOffset, receiver.conflicts == 0, tally.lowestOrder,
                     tally.nearestOffset);
        const std::array<int, orderClasses>& counts = tally.beyondMarkers;
        for (std::size_t c = 0; c < counts.size(); ++c) {
            receiver.byClass[c] += counts[c];
            receiver.conflicts += counts[c];
        }
    }
}

std::string cositeCountText(const SpectrumPicture& picture) {
    std::string counts;
    for (LevelKind kind : picture.cositeKinds)
        counts += (counts.empty() ? "" : ", ") + std::to_string(picture.cosite.at(cositeIndex(kind))) + " " +
                  std::string(levelKindName(kind));
    return counts;
}

void addPairRowsToPicture(SpectrumPicture& picture, std::span<const ConflictRecord> rows) {
    for (const ConflictRecord& row : rows) {
        if (row.kind == LevelKind::Blocking) {
            ++picture.blocking;
            continue;
        }
        ++picture.cosite.at(cositeIndex(row.kind));
        if (picture.cositeMarks.size() < cositeMarksKept)
            picture.cositeMarks.push_back({row.kind, row.receiverFrequency, std::string(row.line)});
    }
}

std::string pictureSvg(SpectrumPicture& picture) {
    const Axis axis = axisFor(picture);
    for (;;) {
        std::string svg = detailedSvg(picture, axis);
        if (svg.size() <= maxPictureBytes) return svg;
        if (picture.markerLimit == 0) break;
        lowerMarkerLimit(picture, picture.markersKept / 2);
        if (picture.markersKept == 0) picture.markerLimit = 0;
    }
    return crowdedSvg(picture, axis);
}

}  // namespace zv
