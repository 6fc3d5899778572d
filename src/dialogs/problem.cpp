#include "dialogs/problem.h"

#include <algorithm>
#include <string>
#include <vector>

#include "services/wrap.h"

namespace zv {

void showProblem(const DeviceError& error) {
    clearScreen();
    constexpr int firstRow = 12;
    constexpr int lastMessageRow = 22;
    std::vector<std::string> lines = wrapAtBlanks(error.message, screenColumns - 2);
    // A message too long even for the rows below starts higher up.
    int row = std::max(1, std::min(firstRow, lastMessageRow + 1 - static_cast<int>(lines.size())));
    for (const std::string& line : lines) {
        if (row > lastMessageRow) break;
        putTextAt(row++, 1, " " + line);
    }
    putTextAt(std::max(row + 1, firstRow + 2), 1, " Hit any key to continue..");
    nextKey();
}

}  // namespace zv
