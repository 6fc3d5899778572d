// Every program-wide record, in one state object. Everything starts empty
// (texts "", numbers 0, tables absent); a restart replaces the whole object
// but for what a launch tells the user only once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/exact.h"
#include "common/tables.h"

namespace zv {

// Where a screen that "never returns" sends the program next.
enum class Next { MainMenu, Restart };

struct TestSettings {
    std::string addTransmit;
    std::string addReceive;
    float harmonicOrder = 0;
    double passband = 0;
    // The passband's magnitude as an exact decimal, when its text is one.
    Units passbandUnits = 0;
    bool passbandExact = false;
    std::string outputDestination;
};

struct RunState {
    // Slots and batch lengths are doubles, as the counts below are: the
    // final batch is the products counted less those tested, and each
    // batch's length is added to productsTested. The batch test takes its
    // end in single precision, as a loop end does.
    double nextSlot = 0;
    double slotReset = 0;
    double batchLength = 0;
    // Product counts reach near 10^15, past any 32-bit count; a double
    // holds every whole count below 2^53 exactly, and the figures shown
    // are doubles: receiveCount times productsTested, and the count before
    // the run, summed in double from terms counted in single precision (on
    // a large site it differs from the exact count in its low digits, as
    // the run screen shows it).
    double productsTested = 0;
    double runStartSeconds = 0;
    std::string runStartClock;
    double possibleComputations = 0;
    double pairSum = 0;
    double pairDifference = 0;
    // Flags of 0 and 1, and below the loop positions, whole numbers: single
    // precision, the loops' own type, as harmonicOrder is. They are read as
    // numbers (conflictFound 0 ends the screen on "No Conflicts Found with
    // these frequencies!"), and the engine's path leaves them as full
    // generation does, field for field.
    float conflictFound = 0;
    float progressShown = 0;
    // The combination being visited.
    float i = 0, j = 0, k = 0, mi = 0, mj = 0, mk = 0;
};

constexpr int productBufferSlots = 800;

// Slots 1..800; slot 0 is unused.
struct ProductBuffer {
    std::array<ProductRecord, productBufferSlots + 1> slots{};
};

struct ProgressState {
    double lastMarkSeconds = 0;
    double elapsedSeconds = 0;
    double loopStartSeconds = 0;  // the timer when the product loops began
};

struct ColorScheme {
    double normalForeground = 7;
    double normalBackground = 0;
    double reverseForeground = 0;
    double reverseBackground = 7;
    double hilightForeground = 7;
    double hilightBackground = 0;
};

struct EditorState {
    std::string editFileName;
    std::vector<std::string> editLines;  // entries 1..editLineCount; entry 0 unused
    int editLineCount = 0;
    int savedLineCount = 0;
    std::int16_t lineIndex = 0;
    std::string previousLine;
    std::string afterMark;  // the file from its first character 26 on, kept by the save
};

struct State {
    // Keyboard operations.
    std::string lastKey;
    std::string inputPrompt;
    std::string inputText;

    // Site files and their selection.
    std::string transmitFileName;
    std::string receiveFileName;
    std::string siteKind;
    std::string filePattern;
    std::string pickedFileName;
    FrequencyTable transmitTable;
    FrequencyTable receiveTable;
    std::int16_t transmitCount = 0;
    std::int16_t receiveCount = 0;

    // The test.
    TestSettings settings;
    std::string addedTransmitEntry;
    std::string addedReceiveEntry;
    HarmonicTable harmonics;
    RunState run;
    ProductBuffer products;
    ProgressState progress;

    // The file list.
    int cursorRow = 0;
    int cursorColumn = 0;

    ColorScheme colors;
    int selectedRole = 0;
    // The user has been told that "Colors.txt" cannot be written, or is not
    // replaced by the defaults. Told once per launch, so this is carried
    // over a restart.
    bool colorsWriteFailureTold = false;
    // The picker's scheme when it could not be saved: in force until the
    // program ends, so this too is carried over a restart.
    std::optional<ColorScheme> unsavedColors;

    EditorState editor;
};

// What a run reads of the records: made here, the one place that knows
// where the records keep it.
RunSite runSiteOf(const State& state);

}  // namespace zv
