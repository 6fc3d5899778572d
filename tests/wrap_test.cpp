// Messages split into screen rows: at blanks, long words cut to the width,
// nothing lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/wrap.h"

namespace zv {
namespace {

TEST(Wrap, MessagesBreakAtBlanksAndLongWordsAreCut) {
    struct Case {
        std::string text;
        std::size_t width;
        std::vector<std::string> lines;
    };
    // A line may fill the width exactly: "one two" is 7 long and stays whole at 7, but splits at
    // 6. The blank at a break is dropped, while a double blank inside a line is kept. In "ab
    // abcdefghij cd" the long word starts a row of its own, and "cd" cannot join "ij" because that
    // needs 5 columns. Width 0 gives the same rows as width 1.
    const Case cases[] = {
        {"", 10, {}},
        {"one two three", 13, {"one two three"}},
        {"one two three", 12, {"one two", "three"}},
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 6, {"one", "two", "three"}},
        {"abcd efgh", 4, {"abcd", "efgh"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"ab abcdefghij cd", 4, {"ab", "abcd", "efgh", "ij", "cd"}},
        {"abcdefgh", 4, {"abcd", "efgh"}},
        {"a  b", 10, {"a  b"}},
        {"ab ", 5, {"ab"}},
        {"ab", 0, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" in " + std::to_string(c.width));
        EXPECT_EQ(wrapAtBlanks(c.text, c.width), c.lines);
    }
}

TEST(Wrap, EveryWidthKeepsTheWholeMessageWithinIt) {
    const std::string message =
        "This terminal is 40x12, but it needs 80x25. Make the window larger: drag its edge or corner, "
        "or pick a smaller font. Or press F10 to leave.";
    std::size_t longestWord = 0;
    for (std::size_t at = 0; at < message.size();) {
        // After the last word find returns npos, which min turns into the message size. Without
        // that, end + 1 would wrap round to 0 and the loop would start over for ever.
        std::size_t end = std::min(message.find(' ', at), message.size());
        longestWord = std::max(longestWord, end - at);
        at = end + 1;
    }
    for (std::size_t width = 1; width <= 90; ++width) {
        SCOPED_TRACE(width);
        std::vector<std::string> lines = wrapAtBlanks(message, width);
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_FALSE(line.empty());
            EXPECT_LE(line.size(), width);
            // The blank lost at each break is put back, which restores the message because its
            // words are one blank apart. Below the longest word, 8 for "terminal", a break may
            // fall inside a word, so no blank is added.
            joined += joined.empty() || width < longestWord ? line : " " + line;
        }
        // For widths 1 to 7 the two sides are compared without blanks, which still shows any lost,
        // repeated or reordered character. From 8 on the text must match exactly.
        if (width < longestWord) {
            std::string withoutBlanks = message;
            std::erase(withoutBlanks, ' ');
            std::erase(joined, ' ');
            EXPECT_EQ(joined, withoutBlanks);
        } else {
            EXPECT_EQ(joined, message);
        }
    }
}

}  // namespace
}  // namespace zv
