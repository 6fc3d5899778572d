#include "screen/console.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace zv {
namespace {

FrontEnd* installed = nullptr;
ScreenModel model;
std::deque<std::string> typedAhead;  // keys seen by checkExit, kept for the next read
// checkExit looks at the keyboard no more often than this, on the front
// end's steady clock, so that it stays cheap between steps.
constexpr double exitCheckInterval = 0.03;
constexpr double never = -std::numeric_limits<double>::infinity();
double lastExitCheck = never;

int clampColor(double value, int low, int high) {
    if (!(value == value)) return low;  // NaN
    long rounded = std::lround(std::clamp(value, static_cast<double>(low), static_cast<double>(high)));
    return static_cast<int>(rounded);
}

Cell blankCell() {
    Cell cell;
    cell.fg = static_cast<std::uint8_t>(model.foreground & 15);
    cell.bg = static_cast<std::uint8_t>(model.background & 7);
    cell.blink = model.foreground >= 16;
    return cell;
}

void scrollUp() {
    for (int r = 1; r < scrollRows; ++r)
        for (int c = 1; c <= screenColumns; ++c) model.at(r, c) = model.at(r + 1, c);
    for (int c = 1; c <= screenColumns; ++c) model.at(scrollRows, c) = blankCell();
}

void advanceLine() {
    model.column = 1;
    if (model.row >= scrollRows) {
        scrollUp();
        model.row = scrollRows;
    } else {
        ++model.row;
    }
}

void putGlyph(std::uint8_t ch) {
    Cell cell = blankCell();
    cell.ch = ch;
    model.at(model.row, model.column) = cell;
    if (model.column < screenColumns) {
        ++model.column;
    } else if (model.row == screenRows) {
        // The last row does not wrap: it lies outside the scrolling area.
    } else {
        advanceLine();
    }
}

void writeBytes(std::string_view text, bool cursorLeftControl) {
    for (char raw : text) {
        auto ch = static_cast<std::uint8_t>(raw);
        if (ch == 7) {
            soundBell();
        } else if (ch == '\n') {
            advanceLine();
        } else if (ch == scrnCursorLeft && cursorLeftControl) {
            // From column 1 back to the end of the row above, where the text
            // went on from, so that the line editor's block and Backspace
            // follow a text that has passed column 80.
            if (model.column > 1) {
                --model.column;
            } else if (model.row > 1) {
                --model.row;
                model.column = screenColumns;
            }
        } else {
            putGlyph(ch);
        }
    }
    ++model.version;
}

}  // namespace

void installFrontEnd(FrontEnd* frontEnd) {
    installed = frontEnd;
    installServices(frontEnd);
    typedAhead.clear();
    lastExitCheck = never;  // times on another front end's clock mean nothing
}

FrontEnd& frontEnd() { return *installed; }

ScreenModel& screen() { return model; }

void resetScreen() { model = ScreenModel{}; }

void clearScreen() {
    model.cells.fill(blankCell());
    model.row = 1;
    model.column = 1;
    ++model.version;
}

void locate(int row, int column) {
    model.row = std::clamp(row, 1, screenRows);
    model.column = std::clamp(column, 1, screenColumns);
}

int cursorRow() { return model.row; }
int cursorColumn() { return model.column; }

void putText(std::string_view text) { writeBytes(text, false); }

void lineEnd() {
    advanceLine();
    ++model.version;
}

void putLine(std::string_view text) {
    putText(text);
    lineEnd();
}

void putTextAt(int row, int column, std::string_view text) {
    locate(row, column);
    putText(text);
}

void setColors(double foreground, double background) {
    model.foreground = clampColor(foreground, 0, 31);
    model.background = clampColor(background, 0, 15);
}

void setBorder(double border) {
    model.border = clampColor(border, 0, 15);
    ++model.version;
}

std::uint8_t screenChar(int row, int column) { return model.at(row, column).ch; }

std::string screenRowText(int row) {
    std::string text;
    for (int c = 1; c <= screenColumns; ++c) text.push_back(static_cast<char>(model.at(row, c).ch));
    return text;
}

void scrnWrite(std::string_view text) { writeBytes(text, true); }

std::string extendedKey(int scanCode) {
    std::string key(1, '\0');
    key.push_back(static_cast<char>(scanCode));
    return key;
}

namespace {
bool isF10(const std::string& key) { return key.size() == 2 && key[0] == '\0' && key[1] == scanF10; }
}  // namespace

std::string pollKey() {
    std::string key;
    if (!typedAhead.empty()) {
        key = typedAhead.front();
        typedAhead.pop_front();
    } else {
        key = installed->pollKey();
    }
    if (isF10(key)) exitProgram();
    return key;
}

std::string nextKey() {
    installed->present(model, true);
    for (;;) {
        std::string key = pollKey();
        if (!key.empty()) return key;
        installed->waitForInput();
    }
}

namespace {
// Takes every waiting key off the front end: F10 leaves, the rest wait their turn.
void drainKeys() {
    for (std::string key = installed->pollKey(); !key.empty(); key = installed->pollKey()) {
        if (isF10(key)) exitProgram();
        typedAhead.push_back(key);
    }
}
}  // namespace

void checkExit() {
    const double now = installed->steadySeconds();
    if (now - lastExitCheck < exitCheckInterval) return;
    lastExitCheck = now;
    drainKeys();
    installed->present(model, false);
}

void exitProgram() {
    setColors(7, 0);
    setBorder(0);
    clearScreen();
    typedAhead.clear();
    throw ExitRequested{};
}

void soundBell() { installed->bell(); }
void soundTone(const Tone& tone) { installed->tone(tone.hertz, tone.ticks); }

void pauseSeconds(double seconds) {
    installed->present(model, true);
    // In short slices, so that F10 still answers during a pause.
    constexpr double slice = 0.05;
    for (double left = seconds; left > 0; left -= slice) {
        installed->sleep(std::min(slice, left));
        drainKeys();
    }
}

int displayColorCount() { return installed->colorCount(); }

}  // namespace zv
