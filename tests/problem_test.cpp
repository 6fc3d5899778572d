// The message for a failed file or printer operation.
#include <gtest/gtest.h>

#include "dialogs/problem.h"
#include "support/headless.h"

namespace zv {
namespace {

class ProblemTest : public testing::HeadlessTest {
protected:
    // Rows 1..24 that hold anything, trailing blanks removed.
    std::vector<std::pair<int, std::string>> shownRows() const {
        std::vector<std::pair<int, std::string>> rows;
        for (int r = 1; r <= 24; ++r)
            if (!rowText(r).empty()) rows.emplace_back(r, rowText(r));
        return rows;
    }
};

// However long the reason, all of it is on the screen, broken at blanks
// where it can, with the key prompt below it.
TEST_F(ProblemTest, TheWholeMessageIsShownOnAsManyRowsAsItNeeds) {
    using Rows = std::vector<std::pair<int, std::string>>;
    const std::string word78(78, 'w');
    struct Case {
        std::string message;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {"Cannot open \"X\": gone", {{12, " Cannot open \"X\": gone"}, {14, " Hit any key to continue.."}}},
        {std::string(70, 'a') + " bbbbbbbbbbbb cc",
         {{12, " " + std::string(70, 'a')}, {13, " bbbbbbbbbbbb cc"}, {15, " Hit any key to continue.."}}},
        {word78 + "xy", {{12, " " + word78}, {13, " xy"}, {15, " Hit any key to continue.."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        type({"x"});
        showProblem(DeviceError{c.message});
        EXPECT_EQ(shownRows(), c.rows);
    }
    // Fifteen rows' worth starts higher up, so that it all fits above the prompt.
    std::string many;
    for (int i = 0; i < 15; ++i) many += word78 + " ";
    type({"x"});
    showProblem(DeviceError{many});
    const Rows rows = shownRows();
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows.front(), (std::pair<int, std::string>{8, " " + word78}));
    EXPECT_EQ(rows[14].first, 22);
    EXPECT_EQ(rows.back(), (std::pair<int, std::string>{24, " Hit any key to continue.."}));
}

}  // namespace
}  // namespace zv
