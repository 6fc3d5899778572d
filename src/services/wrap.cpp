/*
 * Fills each line with as many words as fit, and starts another when the next word would pass the
 * width.
 */
#include "services/wrap.h"

#include <algorithm>

namespace zv {

std::vector<std::string> wrapAtBlanks(const std::string& text, std::size_t width) {
    width = std::max<std::size_t>(width, 1);  // a line of no width could never take a piece of a word
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        // Two blanks in a row yield an empty word, so both survive inside a line but vanish at its
        // start.
        std::string joined = line.empty() ? word : line + " " + word;
        if (joined.size() <= width) {
            line = joined;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        // At width 4, "abcdefghij" gives "abcd" and "efgh"; "ij" stays as the new line, which
        // later words may join.
        for (; word.size() > width; word.erase(0, width)) lines.push_back(word.substr(0, width));
        line = word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace zv
