#include "common/problem.h"

namespace zv {

void showProblem(const DeviceError& error) {
    clearScreen();
    putTextAt(12, 1, " " + error.message.substr(0, screenColumns - 2));
    putTextAt(14, 1, " Hit any key to continue..");
    nextKey();
}

}  // namespace zv
