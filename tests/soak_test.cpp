// Random keys through the whole program: whatever is typed, it never
// crashes (the tests run under the sanitizers) and F10 always leaves it.
#include <gtest/gtest.h>

#include <random>

#include "shell/shell.h"
#include "support/headless.h"

namespace zv {
namespace {

using testing::HeadlessTest;
using testing::key;

class Soak : public HeadlessTest {};

TEST_F(Soak, RandomKeysKeepTheProgramAlive) {
    const std::vector<std::string> keys = {
        "1",       "2",         "3",         "4",          "5",          "9",          "0",        "R",
        "r",       "T",         "t",         "N",          "n",          "M",          "Y",        "y",
        "S",       "s",         "Q",         "F",          "P",          "+",          "-",        ".",
        " ",       "1",         "5",         "a",          key("Enter"), key("Enter"), key("Esc"), key("Backspace"),
        key("Up"), key("Down"), key("Left"), key("Right"), key("Home"),  key("F1")};
    std::mt19937 random(20261222);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        writeFile("A.XMT", "151.025\r\n152.05\r\n\r\n153.075");
        writeFile("A.RCV", "150\r\n153.075\r\n");
        writeFile("B.RCV", "");
        for (int step = 0; step < 400; ++step) front.type(keys[random() % keys.size()]);
        front.type(key("F10"));
        runProgram();  // returns only through F10, the last key
        EXPECT_EQ(front.keysLeft(), 0u);
    }
}

}  // namespace
}  // namespace zv
