// The front end for tests: keys come from a script, the clock is set by the
// test, pauses cost no real time, and sounds and printer lines are recorded.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "screen/console.h"

namespace zv {

// Thrown when the program waits for a key and the script has none left, so
// that a test ends with the screen as the program left it.
struct KeysExhausted {};

struct ToneRecord {
    double hertz;
    double ticks;
};

class HeadlessFrontEnd : public FrontEnd {
public:
    // Keys handed over one at a time, whenever the program waits for a key.
    void type(const std::string& key);
    void typeText(std::string_view text);  // one key per character
    // A key already waiting before the program next polls (F10 during a run).
    void typeAhead(const std::string& key);
    std::size_t keysLeft() const { return script_.size() + ahead_.size(); }

    double seconds = 12 * 3600.0;    // the fake timer, seconds since midnight
    double secondsPerTimerRead = 0;  // how far each timer read advances the clock
    double elapsed = 0;              // the fake steady clock: pauses and timer reads move it, and the test
    std::string dateText = "12-21-2026";
    int colors = 256;
    int bells = 0;
    std::vector<ToneRecord> tones;
    double pausedSeconds = 0;          // all pauses together
    std::vector<std::string> printed;  // printer lines
    int printJobsOpened = 0;
    int printJobsClosed = 0;
    bool printerFails = false;
    std::string printerCloseNotice;  // what printerClose says
    // A leaving signal (SIGTERM, say) the terminal has caught: from the next
    // poll on, the program is asked to leave as the terminal asks it.
    int pendingSignal = 0;

    std::string pollKey() override;
    void waitForInput() override;
    void present(const ScreenModel&, bool) override {}
    double secondsSinceMidnight() override;
    double steadySeconds() override { return elapsed; }
    std::string timeOfDay() override;
    std::string date() override { return dateText; }
    void bell() override { ++bells; }
    void tone(double hertz, double ticks) override { tones.push_back({hertz, ticks}); }
    void sleep(double s) override;
    int colorCount() override { return colors; }
    void printerOpen() override;
    void printerLine(std::string_view text) override;
    std::string printerClose() override;
    void printerAbandon() override { ++printJobsClosed; }
    std::string printerNotice() override { return ""; }

private:
    std::deque<std::string> script_;
    std::deque<std::string> ahead_;
    bool waiting_ = false;
};

}  // namespace zv
