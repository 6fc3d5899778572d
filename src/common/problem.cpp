/*
 * Breaks an error's message into rows that fit the screen, shows them and waits for a key.
 */
#include "common/problem.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zv {
std::vector<std::string> wrapAtBlanks(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        std::string joined = line.empty() ? word : line + " " + word;
        if (joined.size() <= width) {
            line = joined;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        // An overlong word is cut into full pieces and its rest begins the next line: at width 5,
        // "abcdefgh" gives "abcde" and "fgh". A width of 0 would never end.
        for (; word.size() > width; word.erase(0, width)) lines.push_back(word.substr(0, width));
        line = word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void showProblem(const DeviceError& error) {
    clearScreen();
    constexpr int firstRow = 12;
    constexpr int lastMessageRow = 22;
    std::vector<std::string> lines = wrapAtBlanks(error.message, screenColumns - 2);
    // A message too long even for the rows below starts higher up.
    int row = std::max(1, std::min(firstRow, lastMessageRow + 1 - static_cast<int>(lines.size())));
    // Fifteen lines fill rows 8 to 22; past 22 lines the start stays at row 1 and the rest is
    // dropped.
    for (const std::string& line : lines) {
        if (row > lastMessageRow) break;
        putTextAt(row++, 1, " " + line);
    }
    // Leaves a blank row: the prompt is on row 14 after one line, on 24 after a message reaching
    // row 22.
    putTextAt(std::max(row + 1, firstRow + 2), 1, " Hit any key to continue..");
    nextKey();
}

}  // namespace zv
