/*
 * Feeds scripted keys to the program and runs a fake clock that moves only with pauses, timer
 * reads and the test itself. Keys typed ahead are returned by any poll, while script keys need a
 * waitForInput first, which is also where an empty script ends the run.
 */
#include "console_testing/headless.h"

#include <cmath>
#include <cstdio>

namespace zv {

void HeadlessFrontEnd::type(const std::string& key) { script_.push_back(key); }

void HeadlessFrontEnd::typeText(std::string_view text) {
    for (char ch : text) script_.emplace_back(1, ch);
}

void HeadlessFrontEnd::typeAhead(const std::string& key) { ahead_.push_back(key); }

std::string HeadlessFrontEnd::pollKey() {
    // Comes before the keys and is not cleared here, so later polls throw as well until the test
    // resets it.
    if (pendingSignal != 0) throw ExitRequested{pendingSignal};
    if (!ahead_.empty()) {
        std::string key = ahead_.front();
        ahead_.pop_front();
        return key;
    }
    // A scripted key is typed only once the program has come to wait for one.
    if (!waiting_ || script_.empty()) return "";
    // One wait releases one script key; the next needs another wait.
    waiting_ = false;
    std::string key = script_.front();
    script_.pop_front();
    return key;
}

void HeadlessFrontEnd::waitForInput() {
    if (script_.empty() && ahead_.empty()) throw KeysExhausted{};
    waiting_ = true;
}

double HeadlessFrontEnd::secondsSinceMidnight() {
    // Returns the time before the advance. Only seconds wraps at midnight; elapsed keeps growing.
    double now = seconds;
    seconds += secondsPerTimerRead;
    elapsed += secondsPerTimerRead;
    if (seconds >= secondsPerDay) seconds -= secondsPerDay;
    return now;
}

std::string HeadlessFrontEnd::timeOfDay() {
    auto total = static_cast<long>(std::floor(seconds));
    char text[16];
    // 45296.9 is floored to 45296 and gives 12:34:56. The hour is taken modulo 24 because sleep
    // can carry seconds past midnight.
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", total / 3600 % 24, total / 60 % 60, total % 60);
    return text;
}

void HeadlessFrontEnd::sleep(double s) {
    pausedSeconds += s;
    seconds += s;
    elapsed += s;
}

void HeadlessFrontEnd::printerOpen() {
    // Thrown before counting, so a failed open is not among the jobs opened.
    if (printerFails) throw DeviceError{"The printer is not ready"};
    ++printJobsOpened;
}

void HeadlessFrontEnd::printerLine(std::string_view text) {
    if (printerFails) throw DeviceError{"The printer is not ready"};
    printed.emplace_back(text);
}

std::string HeadlessFrontEnd::printerClose() {
    ++printJobsClosed;
    return printerCloseNotice;
}

}  // namespace zv
