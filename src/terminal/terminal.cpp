// The real terminal as the front end, on ncursesw: the 80x25 screen model
// drawn at the top left in UTF-8 (or ASCII stand-ins), the keys decoded into
// PC keys, the real clock, the print spooler, and the terminal restored on
// every way out.
#define NCURSES_WIDECHAR 1

#include "terminal/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "screen/console.h"
#include "services/cp437.h"
#include "services/disk.h"
#include "screen/keydecode.h"
#include "screen/palette.h"
#include "services/printer.h"
#include "services/systemclock.h"
#include "services/wrap.h"

namespace zv {
namespace {

// --- Signals ---------------------------------------------------------------
//
// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 and SIGALRM only set a flag. The front end looks at
// it in every call the program makes to it (key polls, waits, redraws,
// pauses) and then unwinds the program as F10 does, so that files are closed
// and the terminal is restored by the ordinary way out; the process then
// ends with 128 + the signal number. Waits last at most 100 ms and a running
// computation redraws every 30 ms, so this takes effect at once. Should the
// program not come round to a console call, a second signal restores the
// terminal from the handler itself with async-signal-safe calls only (the
// saved terminal modes, and a reset sequence prepared in advance) and ends
// the process, the report under way ended first with its line saying it is
// incomplete.
//
// A crash signal (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) cannot wait for
// the way out: its handler restores the terminal in the same way, says what
// ended the program, and lets the signal end it as it would have (a core
// dump included). The handler runs on a stack of its own, so that a stack
// overflow reaches it too.

constexpr std::array<int, 6> leavingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM};

struct CrashSignal {
    int number;
    const char* note;  // written as it stands: no formatting in a handler
};
constexpr std::array<CrashSignal, 5> crashSignals = {{
    {SIGSEGV, "zendrovar: ended by SIGSEGV (invalid memory access)\n"},
    {SIGBUS, "zendrovar: ended by SIGBUS (bus error)\n"},
    {SIGABRT, "zendrovar: ended by SIGABRT (aborted)\n"},
    {SIGFPE, "zendrovar: ended by SIGFPE (arithmetic fault)\n"},
    {SIGILL, "zendrovar: ended by SIGILL (illegal instruction)\n"},
}};

volatile std::sig_atomic_t pendingSignal = 0;
struct termios shellModes {};
volatile std::sig_atomic_t haveShellModes = 0;
char resetSequence[256];
volatile std::sig_atomic_t resetLength = 0;
alignas(16) char crashStack[64 * 1024];

void writeFromHandler(int fd, const char* text, std::size_t length) {
    ssize_t ignored = ::write(fd, text, length);
    (void)ignored;
}

// The terminal as the shell had it, with async-signal-safe calls only.
void restoreTerminalFromHandler() {
    endSpoolerBeforeDying();
    if (haveShellModes) ::tcsetattr(STDIN_FILENO, TCSANOW, &shellModes);
    if (resetLength > 0) writeFromHandler(STDOUT_FILENO, resetSequence, static_cast<std::size_t>(resetLength));
}

extern "C" void onLeavingSignal(int signal) {
    if (pendingSignal == 0) {
        pendingSignal = signal;
        return;
    }
    endHeldReportFromHandler(signal);
    restoreTerminalFromHandler();
    ::_exit(128 + signal);
}

extern "C" void onCrashSignal(int signal) {
    restoreTerminalFromHandler();
    for (const CrashSignal& crash : crashSignals)
        if (crash.number == signal) writeFromHandler(STDERR_FILENO, crash.note, std::strlen(crash.note));
    // The default action again, and the signal raised anew: a fault would
    // come back by itself, a signal sent from outside would not.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    ::raise(signal);
}

void noticeSignal() {
    if (pendingSignal != 0) throw ExitRequested{pendingSignal};
}

// Installs the handlers for the leaving signals (those not ignored when the
// program started) and the crash signals, and puts the old dispositions back
// at the end.
class SignalGuard {
public:
    SignalGuard() {
        haveShellModes = ::tcgetattr(STDIN_FILENO, &shellModes) == 0 ? 1 : 0;
        struct sigaction action {};
        action.sa_handler = onLeavingSignal;
        sigemptyset(&action.sa_mask);
        for (int signal : leavingSignals) sigaddset(&action.sa_mask, signal);
        action.sa_flags = 0;  // no SA_RESTART: a wait for input ends at once
        for (std::size_t i = 0; i < leavingSignals.size(); ++i) {
            ::sigaction(leavingSignals[i], nullptr, &previous_[i]);
            if (previous_[i].sa_handler != SIG_IGN) ::sigaction(leavingSignals[i], &action, nullptr);
        }

        stack_t handlerStack{};
        handlerStack.ss_sp = crashStack;
        handlerStack.ss_size = sizeof crashStack;
        haveCrashStack_ = ::sigaltstack(&handlerStack, &previousStack_) == 0;
        struct sigaction crash {};
        crash.sa_handler = onCrashSignal;
        sigemptyset(&crash.sa_mask);
        for (int signal : leavingSignals) sigaddset(&crash.sa_mask, signal);
        crash.sa_flags = SA_ONSTACK;
        for (std::size_t i = 0; i < crashSignals.size(); ++i)
            ::sigaction(crashSignals[i].number, &crash, &previousCrash_[i]);
    }
    ~SignalGuard() {
        for (std::size_t i = 0; i < leavingSignals.size(); ++i) ::sigaction(leavingSignals[i], &previous_[i], nullptr);
        for (std::size_t i = 0; i < crashSignals.size(); ++i)
            ::sigaction(crashSignals[i].number, &previousCrash_[i], nullptr);
        if (haveCrashStack_) ::sigaltstack(&previousStack_, nullptr);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

private:
    std::array<struct sigaction, leavingSignals.size()> previous_{};
    std::array<struct sigaction, crashSignals.size()> previousCrash_{};
    stack_t previousStack_{};
    bool haveCrashStack_ = false;
};

// A string capability of the terminal, "" when it has none.
std::string terminalString(const char* name) {
    const char* text = tigetstr(const_cast<char*>(name));
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return "";
    return text;
}

// Without an alternate screen the program's last picture would stay on the
// terminal after the end, as though the program still ran.
bool hasAlternateScreen() { return !terminalString("rmcup").empty(); }

// The text of a capability without its padding ("$<50>"), which only
// tputs knows how to honour.
std::string withoutPadding(std::string text) {
    for (std::size_t at; (at = text.find("$<")) != std::string::npos;) {
        std::size_t end = text.find('>', at);
        if (end == std::string::npos) break;
        text.erase(at, end + 1 - at);
    }
    return text;
}

// The cursor's visibility as curs_set found it when the session hid it
// (ERR: the terminal could not hide it, so nothing is to be put back).
int cursorVisibilityBefore = ERR;

// The capability that shows the cursor as it was, "" for none.
const char* cursorCapability(int visibility) {
    switch (visibility) {
        case 0: return "civis";
        case 1: return "cnorm";
        case 2: return "cvvis";
        default: return "";
    }
}

// The terminal's own strings that undo what the session changed, kept for
// the signal handler; `sizeBack` asks for the window's old size again.
void prepareResetSequence(const std::string& sizeBack) {
    std::string sequence;
    for (const char* capability : {"sgr0", cursorCapability(cursorVisibilityBefore), "rmkx", "rmcup"})
        if (*capability != '\0') sequence += withoutPadding(terminalString(capability));
    sequence += sizeBack;
    if (!hasAlternateScreen()) sequence += withoutPadding(terminalString("clear"));
    std::size_t length = std::min(sequence.size(), sizeof resetSequence);
    resetLength = 0;  // the handler never sees a half-written sequence
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(resetSequence, sequence.data(), length);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    resetLength = static_cast<std::sig_atomic_t>(length);
}

// --- Window size -------------------------------------------------------------
//
// A terminal smaller than the screen is asked once, at the start, to grow:
// the xterm window-size control, which many terminal windows honour and the
// others ignore. When it grows in answer, its old size is asked back at the
// end, unless the user has resized it since.

constexpr auto growthAnswerTime = std::chrono::seconds(2);

std::string windowSizeRequest(int rows, int columns) {
    return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

// Straight to the terminal: curses would hold it back in its own buffer.
void writeToTerminal(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t wrote = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

class WindowGrowth {
public:
    void askIfSmall() {
        oldRows_ = LINES;
        oldColumns_ = COLS;
        if (LINES >= screenRows && COLS >= screenColumns) return;
        wantedRows_ = std::max(LINES, screenRows);
        wantedColumns_ = std::max(COLS, screenColumns);
        writeToTerminal(windowSizeRequest(wantedRows_, wantedColumns_));
        askedAt_ = std::chrono::steady_clock::now();
        asked_ = true;
    }

    // After every change of the terminal's size.
    void noticeResize() {
        if (asked_ && !grown_ && std::chrono::steady_clock::now() - askedAt_ < growthAnswerTime && hasWantedSize())
            grown_ = true;
        prepareResetSequence(sizeBack());
    }

    // What asks for the old size again; "" when nothing is to be put back.
    std::string sizeBack() const {
        if (!grown_ || !hasWantedSize()) return "";
        return windowSizeRequest(oldRows_, oldColumns_);
    }

private:
    bool hasWantedSize() const { return LINES == wantedRows_ && COLS == wantedColumns_; }

    int oldRows_ = 0;
    int oldColumns_ = 0;
    int wantedRows_ = 0;
    int wantedColumns_ = 0;
    bool asked_ = false;
    bool grown_ = false;
    std::chrono::steady_clock::time_point askedAt_{};
};

// --- Locale ----------------------------------------------------------------

bool codesetIsUtf8() {
    std::string codeset = ::nl_langinfo(CODESET);
    std::transform(codeset.begin(), codeset.end(), codeset.begin(), [](unsigned char c) { return std::toupper(c); });
    return codeset == "UTF-8" || codeset == "UTF8";
}

// Only the character type is taken from the environment: the program's
// numbers must keep the decimal point whatever the user's locale. Returns
// whether the terminal can be spoken to in UTF-8.
bool chooseCharacterLocale() {
    std::setlocale(LC_CTYPE, "");
    if (codesetIsUtf8()) return true;
    return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && codesetIsUtf8();
}

// --- Curses session ----------------------------------------------------------

class CursesSession {
public:
    CursesSession() {
        unicode_ = chooseCharacterLocale();
        screen_ = newterm(nullptr, stdout, stdin);
        if (screen_ == nullptr) {
            const char* type = std::getenv("TERM");
            throw DeviceError{std::string("Cannot use the terminal type \"") + (type != nullptr ? type : "") + "\""};
        }
        cbreak();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        // The keys are decoded here from the bytes the terminal sends, not
        // from its description, and the keypad is left in numeric mode.
        keypad(stdscr, FALSE);
        cursorVisibilityBefore = curs_set(0);  // the program draws its own input cursor
        leaveok(stdscr, TRUE);
        if (has_colors()) start_color();
        prepareResetSequence("");
        growth_.askIfSmall();
    }
    ~CursesSession() {
        if (cursorVisibilityBefore != ERR) curs_set(cursorVisibilityBefore);
        endwin();
        writeToTerminal(growth_.sizeBack());
        if (!hasAlternateScreen()) putp(terminalString("clear").c_str());
        std::fflush(stdout);
        resetLength = 0;
        delscreen(screen_);
    }
    CursesSession(const CursesSession&) = delete;
    CursesSession& operator=(const CursesSession&) = delete;

    bool unicode() const { return unicode_; }
    WindowGrowth& growth() { return growth_; }

private:
    SCREEN* screen_ = nullptr;
    bool unicode_ = false;
    WindowGrowth growth_;
};

// --- Colours -----------------------------------------------------------------

static_assert(COLOR_BLACK == terminalBlack && COLOR_RED == terminalRed && COLOR_GREEN == terminalGreen &&
              COLOR_YELLOW == terminalYellow && COLOR_BLUE == terminalBlue && COLOR_MAGENTA == terminalMagenta &&
              COLOR_CYAN == terminalCyan && COLOR_WHITE == terminalWhite);

bool makeColorPair(short pair, short foreground, short background) {
    return init_pair(pair, foreground, background) == OK;
}

Palette terminalPalette() { return choosePalette(has_colors(), COLORS, COLOR_PAIRS, makeColorPair); }

// A blank or a glyph in a cell's style.
void setCell(cchar_t& cell, wchar_t glyph, const CellStyle& style) {
    attr_t attributes = A_NORMAL;
    if (style.bold) attributes |= A_BOLD;
    if (style.blink) attributes |= A_BLINK;
    if (style.reverse) attributes |= A_REVERSE;
    wchar_t text[2] = {glyph, L'\0'};
    setcchar(&cell, text, attributes, style.pair, nullptr);
}

// --- The front end -----------------------------------------------------------

constexpr auto minimumRedrawGap = std::chrono::milliseconds(33);
constexpr int inputWaitMilliseconds = 100;
// How long the rest of a key's sequence may take to follow its Esc; a lone
// Esc answers after this.
constexpr int sequenceWaitMilliseconds = 25;

class TerminalFrontEnd final : public FrontEnd {
public:
    TerminalFrontEnd(bool unicode, WindowGrowth& growth)
        : palette_(terminalPalette()), unicode_(unicode), growth_(growth), wasTooSmall_(tooSmall()) {
        for (int code = 0; code < 256; ++code) {
            auto glyph = static_cast<wchar_t>(cp437Glyphs[static_cast<std::size_t>(code)]);
            // A glyph the terminal would show two columns wide would shift the row.
            if (!unicode || ::wcwidth(glyph) != 1) glyph = cp437AsciiStandIn(static_cast<std::uint8_t>(code));
            glyphs_[static_cast<std::size_t>(code)] = glyph;
        }
    }

    std::string pollKey() override {
        noticeSignal();
        if (!waiting_.empty()) {
            std::string key = waiting_.front();
            waiting_.pop_front();
            return key;
        }
        return readKey(0);
    }

    void waitForInput() override {
        present(screen(), true);
        if (!waiting_.empty()) return;
        std::string key = readKey(inputWaitMilliseconds);
        if (!key.empty()) waiting_.push_back(key);
    }

    void present(const ScreenModel& model, bool force) override {
        noticeSignal();
        if (!layoutStale_ && model.version == drawnVersion_ && model.border == drawnBorder_) return;
        auto now = std::chrono::steady_clock::now();
        if (!force && now - lastDraw_ < minimumRedrawGap) return;
        lastDraw_ = now;
        draw(model);
    }

    double secondsSinceMidnight() override { return systemSecondsSinceMidnight(); }
    double steadySeconds() override { return systemSteadySeconds(); }
    std::string timeOfDay() override { return systemTimeOfDay(); }
    std::string date() override { return systemDate(); }

    void bell() override { beep(); }

    // A terminal has no speaker to tune; the tone keeps only its duration.
    void tone(double, double ticks) override {
        if (ticks > 0) sleep(ticks / ticksPerSecond);
    }

    void sleep(double seconds) override {
        noticeSignal();
        if (!(seconds > 0)) return;
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(std::min(seconds, secondsPerDay));
        for (;;) {
            auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return;
            auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timespec pause{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
            ::nanosleep(&pause, nullptr);
            noticeSignal();
        }
    }

    int colorCount() override { return has_colors() ? COLORS : 0; }

    void printerOpen() override { openPrintJob(printJob_); }
    void printerLine(std::string_view text) override { printJobLine(printJob_, text); }
    std::string printerClose() override {
        return closePrintJob(printJob_, spoolerTimeLimit, [] { checkExit(); });
    }
    void printerAbandon() override { abandonPrintJob(printJob_); }
    std::string printerNotice() override { return printSpoolerNotice(); }

private:
    // One decoded key, waiting up to `milliseconds` for it; "" when none came.
    // While the screen does not fit, every key but F10 is thrown away, so
    // that nothing typed blind acts on the program behind the message.
    std::string readKey(int milliseconds) {
        for (;;) {
            std::string key = readAnyKey(milliseconds);
            if (key.empty() || !tooSmall() || key == extendedKey(scanF10)) return key;
        }
    }

    std::string readAnyKey(int milliseconds) {
        for (;;) {
            if (!unread_.empty()) {
                DecodedKey decoded = decodeKey(unread_, true);
                if (decoded.length > 0) {
                    unread_.erase(0, decoded.length);
                    if (!decoded.key.empty()) return decoded.key;
                    continue;
                }
            }
            timeout(unread_.empty() ? milliseconds : sequenceWaitMilliseconds);
            int code = getch();
            noticeSignal();
            if (code == KEY_RESIZE) {
                resized();
            } else if (code >= 0 && code < (unicode_ ? 256 : 128)) {
                unread_.push_back(static_cast<char>(code));
            } else if (code == ERR && unread_.empty()) {
                return "";
            } else if (code == ERR) {
                // The sequence has stopped short: its beginning is taken on its own.
                DecodedKey decoded = decodeKey(unread_, false);
                unread_.erase(0, decoded.length);
                if (!decoded.key.empty()) return decoded.key;
            }
        }
    }

    static bool tooSmall() { return LINES < screenRows || COLS < screenColumns; }

    void resized() {
        growth_.noticeResize();
        // Keys typed behind the message and not yet read go too.
        if (wasTooSmall_ && !tooSmall()) {
            flushinp();
            unread_.clear();
        }
        wasTooSmall_ = tooSmall();
        layoutStale_ = true;
        present(screen(), true);
    }

    void draw(const ScreenModel& model) {
        if (tooSmall()) {
            if (layoutStale_) drawTooSmall();
        } else {
            if (layoutStale_) erase();
            drawCells(model);
            if (layoutStale_ || model.border != drawnBorder_) paintBorder(model.border);
        }
        layoutStale_ = false;
        drawnVersion_ = model.version;
        drawnBorder_ = model.border;
        refresh();
    }

    void drawCells(const ScreenModel& model) {
        std::array<cchar_t, screenColumns> row{};
        for (int r = 1; r <= screenRows; ++r) {
            for (int c = 1; c <= screenColumns; ++c) {
                const Cell& cell = model.at(r, c);
                setCell(row[static_cast<std::size_t>(c - 1)], glyphs_[cell.ch],
                        cellStyle(palette_, cell.fg, cell.bg, cell.blink));
            }
            mvadd_wchnstr(r - 1, 0, row.data(), screenColumns);
        }
    }

    // The border colour fills whatever lies right of and below the 80x25 screen.
    void paintBorder(int border) {
        cchar_t blank{};
        setCell(blank, L' ', borderStyle(palette_, border));
        if (COLS > screenColumns)
            for (int r = 0; r < screenRows; ++r) mvhline_set(r, screenColumns, &blank, COLS - screenColumns);
        for (int r = screenRows; r < LINES; ++r) mvhline_set(r, 0, &blank, COLS);
    }

    void drawTooSmall() {
        erase();
        std::string message =
            "This terminal is " + std::to_string(COLS) + "x" + std::to_string(LINES) +
            ", but Zendrovar needs 80x25. Make the window larger: drag its edge or corner, "
            "or pick a smaller font; in tmux or GNU screen, give this pane the whole window "
            "(in tmux, Ctrl-B z zooms it). Or press F10 to leave.";
        std::vector<std::string> lines = wrapAtBlanks(message, static_cast<std::size_t>(std::max(COLS, 1)));
        for (int r = 0; r < LINES && r < static_cast<int>(lines.size()); ++r)
            mvaddstr(r, 0, lines[static_cast<std::size_t>(r)].c_str());
    }

    Palette palette_;
    std::array<wchar_t, 256> glyphs_{};
    bool unicode_ = false;
    WindowGrowth& growth_;
    bool wasTooSmall_ = false;
    std::deque<std::string> waiting_;  // a key that arrived during waitForInput
    std::string unread_;               // bytes from the terminal not yet decoded
    bool layoutStale_ = true;          // the whole terminal wants drawing anew
    std::uint64_t drawnVersion_ = 0;
    int drawnBorder_ = -1;
    std::chrono::steady_clock::time_point lastDraw_{};
    PrintJob printJob_;
};

// Runs the program and says what went wrong when it failed; "" when it did not.
std::string runCatchingFailure(void (*program)()) {
    try {
        if (pendingSignal == 0) program();
    } catch (const ExitRequested&) {
    } catch (const DeviceError& error) {
        return error.message;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unexpected failure";
    }
    return "";
}

}  // namespace

int runWithTerminal(void (*program)()) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fputs("zendrovar: this program needs a terminal for its input and output\n", stderr);
        return 1;
    }
    std::string failure;
    try {
        SignalGuard signals;
        CursesSession session;
        TerminalFrontEnd terminal(session.unicode(), session.growth());
        installFrontEnd(&terminal);
        resetScreen();
        failure = runCatchingFailure(program);
        installFrontEnd(nullptr);
    } catch (const DeviceError& error) {
        failure = error.message;
    }
    if (pendingSignal != 0) return 128 + pendingSignal;
    if (!failure.empty()) {
        std::fprintf(stderr, "zendrovar: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}

}  // namespace zv
