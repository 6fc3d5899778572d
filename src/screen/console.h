// The screen and its keyboard: the 80x25 text screen, the keyboard with its
// F10 latch, the speaker and the display capability. The screens reach the
// machine only through here and the services; a front end (the terminal, or
// the headless one for tests) is installed once and does the real input and
// output, and stands in for the services too. The data parts of the program
// never include this: they are handed what they need of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/services.h"

namespace zv {

constexpr int screenRows = 25;
constexpr int screenColumns = 80;
// Ordinary output scrolls rows 1..scrollRows; the last row is written only
// by placing the cursor there.
constexpr int scrollRows = 24;

struct Cell {
    std::uint8_t ch = ' ';  // code page 437
    std::uint8_t fg = 7;    // 0..15
    std::uint8_t bg = 0;    // 0..7
    bool blink = false;
    bool operator==(const Cell&) const = default;
};

struct ScreenModel {
    std::array<Cell, screenRows * screenColumns> cells{};
    int row = 1;
    int column = 1;
    int foreground = 7;         // 0..31, 16..31 blinking
    int background = 0;         // 0..15, shown as 0..7
    int border = 0;             // 0..15
    std::uint64_t version = 0;  // bumped on every change, so a front end can skip idle redraws

    Cell& at(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * screenColumns + (c - 1))]; }
    const Cell& at(int r, int c) const { return cells[static_cast<std::size_t>((r - 1) * screenColumns + (c - 1))]; }
};

// What a front end provides besides the services. The console functions
// below do the screen logic themselves and only ask the front end for real
// input and output. ExitRequested, thrown by exitProgram, is thrown by a
// front end too when a signal asks the program to leave.
class FrontEnd : public Services {
public:
    // One key if one is waiting: a character, or "\0" plus the PC scan code.
    // Returns "" at once when there is none.
    virtual std::string pollKey() = 0;
    // Blocks until a key may be waiting (or a short while has passed). The
    // screen is brought up to date first.
    virtual void waitForInput() = 0;
    // Shows the screen model; `force` skips any rate limiting.
    virtual void present(const ScreenModel& screen, bool force) = 0;
    virtual void bell() = 0;
    virtual void tone(double hertz, double ticks) = 0;
    virtual void sleep(double seconds) = 0;
    virtual int colorCount() = 0;  // colours the display can show
};

// Installs the front end that the console functions use (not owned), and
// with it the services; nullptr puts the machine's own services back.
void installFrontEnd(FrontEnd* frontEnd);
FrontEnd& frontEnd();

// The screen model, as the front end draws it and tests read it.
ScreenModel& screen();
void resetScreen();

// --- Screen ---
void clearScreen();  // whole screen in the current colours, cursor to 1,1
void locate(int row, int column);
int cursorRow();
int cursorColumn();
// Writes code page 437 text at the cursor with wrap and scrolling. Character
// 7 sounds the bell and shows nothing; '\n' is a line end.
void putText(std::string_view text);
void lineEnd();
void putLine(std::string_view text);  // text, then a line end
void putTextAt(int row, int column, std::string_view text);
// Colours; values outside what the screen takes are clamped to the nearest
// valid one (foreground 0..31, background and border 0..15).
void setColors(double foreground, double background);
void setBorder(double border);
std::uint8_t screenChar(int row, int column);
// The 80 characters of a row, as code page 437 bytes.
std::string screenRowText(int row);
// The screen output channel "SCRN:": like putText, but scrnCursorLeft moves
// the cursor one column left without writing (from column 1 to column 80 of
// the row above).
constexpr char scrnCursorLeft = 29;
void scrnWrite(std::string_view text);

// --- Keyboard ---
// One key or "" (never blocks). F10 never comes out of here: it leaves the program.
std::string pollKey();
// Blocks until a key arrives and returns it.
std::string nextKey();
// Called between steps of a long computation: notices F10 (keys typed
// meanwhile are kept for later) and keeps the terminal up to date. Cheap.
void checkExit();
// Colours 7 on 0, border 0, the screen cleared, and the program unwound.
[[noreturn]] void exitProgram();

// The PC's scan codes of the keys that send no character.
constexpr int scanF1 = 59;  // F1 to F10 are 59 to 68
constexpr int scanF10 = 68;
constexpr int scanHome = 71;
constexpr int scanUp = 72;
constexpr int scanPageUp = 73;
constexpr int scanLeft = 75;
constexpr int scanRight = 77;
constexpr int scanEnd = 79;
constexpr int scanDown = 80;
constexpr int scanPageDown = 81;
constexpr int scanInsert = 82;
constexpr int scanDelete = 83;
constexpr int scanF11 = 133;
constexpr int scanF12 = 134;
// The scan code of function key F`number` (1..12).
constexpr int scanFunctionKey(int number) { return number <= 10 ? scanF1 + number - 1 : scanF11 + number - 11; }
static_assert(scanFunctionKey(10) == scanF10 && scanFunctionKey(12) == scanF12);
std::string extendedKey(int scanCode);  // "\0" + scan code

// --- Speaker, display ---
void soundBell();
// A tone's length is counted in ticks of the PC's clock.
constexpr double ticksPerSecond = 18.2;
struct Tone {
    double hertz;
    double ticks;
};
void soundTone(const Tone& tone);
void pauseSeconds(double seconds);
int displayColorCount();

}  // namespace zv
