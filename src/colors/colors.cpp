#include "colors/colors.h"

#include <cmath>

#include "common/numbers.h"
#include "screen/console.h"
#include "services/disk.h"

namespace zv {
namespace {

// Whole colour numbers; a half goes to the even neighbour.
double whole(double value) { return std::nearbyint(value); }

void applyPair(const State& state, double foreground, double background) {
    setColors(whole(foreground), whole(background));
    setBorder(whole(state.colors.normalBackground));
}

// One value of the colours file: blanks before it are skipped; it ends at a
// comma, a blank or a line end; blanks and tabs after it, then one comma or
// one line end, are passed over. False at the end of the text.
bool readValue(std::string_view text, std::size_t& at, double& value) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) return false;
    std::size_t start = at;
    while (at < text.size() && text[at] != ',' && text[at] != ' ' && text[at] != '\r' && text[at] != '\n') ++at;
    value = textToNumber(text.substr(start, at - start));
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at < text.size() && text[at] == ',') {
        ++at;
    } else if (at < text.size() && (text[at] == '\r' || text[at] == '\n')) {
        if (text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
    }
    return true;
}

std::string colorLine(double foreground, double background) {
    std::string line = numberForm(foreground) + " ";
    line.append(14 - line.size() % 14, ' ');
    return line + numberForm(background) + " " + std::string(crlf);
}

// The defaults are used without the file; the user is told once per launch.
void tellDefaultsUsed(State& state, const std::string& why) {
    if (state.colorsWriteFailureTold) return;
    state.colorsWriteFailureTold = true;
    clearScreen();
    putTextAt(12, 1, " " + why);
    putTextAt(14, 1, " The default colours are used. Hit any key to continue..");
    nextKey();
}

// Only a file of its own is replaced: a link may name any file, anywhere,
// that only the user knows the worth of.
void replaceWithDefaults(State& state) {
    if (const std::string_view kind = colorsFileLeftAlone(); !kind.empty()) {
        tellDefaultsUsed(state, "\"Colors.txt\" holds no colour scheme; " + std::string(kind) + ", it is left as it is.");
        return;
    }
    try {
        replaceTextFile(colorsFileName, colorsFileText(ColorScheme{}));
    } catch (const DeviceError& error) {
        tellDefaultsUsed(state, error.message);
    }
}

}  // namespace

std::string_view colorsFileLeftAlone() {
    switch (entryKind(colorsFileName)) {
        case EntryKind::SymbolicLink: return "a symbolic link";
        case EntryKind::Other: return "no ordinary file";
        case EntryKind::Missing:
        case EntryKind::OrdinaryFile: break;
    }
    return "";
}

void applyNormalColors(const State& state) {
    applyPair(state, state.colors.normalForeground, state.colors.normalBackground);
}

void applyReverseColors(const State& state) {
    applyPair(state, state.colors.reverseForeground, state.colors.reverseBackground);
}

void applyHilightColors(const State& state) {
    applyPair(state, state.colors.hilightForeground, state.colors.hilightBackground);
}

int detectColorDisplay() {
    int colors = displayColorCount();
    if (colors >= 16) return 2;
    return colors >= 8 ? 1 : 0;
}

bool readColorsFile(ColorScheme& scheme) {
    std::string text;
    try {
        text = readTextFile(colorsFileName);
    } catch (const DeviceError&) {
        return false;
    }
    double values[6];
    std::size_t at = 0;
    for (double& value : values)
        if (!readValue(text, at, value)) return false;
    scheme = {values[0], values[1], values[2], values[3], values[4], values[5]};
    return true;
}

std::string colorsFileText(const ColorScheme& scheme) {
    return colorLine(scheme.normalForeground, scheme.normalBackground) +
           colorLine(scheme.reverseForeground, scheme.reverseBackground) +
           colorLine(scheme.hilightForeground, scheme.hilightBackground);
}

void loadColorScheme(State& state) {
    ColorScheme scheme;
    if (state.unsavedColors) {
        scheme = *state.unsavedColors;
    } else if (!readColorsFile(scheme)) {
        scheme = ColorScheme{};
        replaceWithDefaults(state);
    }
    state.colors = {whole(scheme.normalForeground),  whole(scheme.normalBackground),  whole(scheme.reverseForeground),
                    whole(scheme.reverseBackground), whole(scheme.hilightForeground), whole(scheme.hilightBackground)};
}

}  // namespace zv
