#include "editor/editor.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/keys.h"
#include "dialogs/problem.h"
#include "screen/console.h"
#include "services/cp437.h"
#include "services/disk.h"
#include "picker/directory.h"
#include "sites_screens/selection.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

constexpr std::size_t nameLimit = 8;
constexpr int createdLinesPerName = 10;
// Rows 16 and 18 of the name entry, from column 13 to column 79.
constexpr std::size_t nameRowWidth = 67;
// A line holding this is dropped when the file is rewritten, once it has
// been shown: the lines after the one being edited are kept whatever they
// hold, since the user has not seen them.
constexpr std::string_view droppedLineMark = "     ";

struct NameEntry {
    const char* label;
    const char* prompt;
    const char* extension;
};

constexpr NameEntry receiverEntry{"RcName", "Enter Receiver Site File Name  (8 chr max) --->", ".RCV"};
constexpr NameEntry transmitterEntry{"XmName", "Enter Transmitter Site File Name (8 chr max)-->", ".XMT"};

std::string spaces(std::size_t count) { return std::string(count, ' '); }

void clearEditLines(State& state) {
    state.editor.editLines.clear();
    state.editor.editLineCount = 0;
    state.editor.afterMark.clear();
}

// Why a typed base name cannot be used; "" when it can.
std::string nameProblem(std::string_view name) {
    if (name.size() > nameLimit) return "Limit of Eight Characters!";
    if (name.empty()) return "A Name is Needed, Try Again!";
    for (char raw : name) {
        auto ch = static_cast<unsigned char>(raw);
        if (ch < 32 || ch == 127) return "No Arrow or Control Keys in a Name!";
        if (ch == '/' || ch == '\\' || ch == ':') return "No Drive or Path, Files go in the Current Directory!";
        if (ch == '.') return "No Dot Please, the Extension is Added for You!";
        if (ch == '*' || ch == '?') return "No Wildcards (* or ?) in a Name!";
        if (ch == ' ') return "No Spaces in a Name!";
        // Anything else could not be listed and picked again.
        if (!isDosNameCharacter(raw)) return std::string("A Name cannot hold the Character ") + raw + " !";
    }
    return "";
}

// Row 18 of the name entry; blank to the end of the field so that no longer
// message shows through a shorter one.
void showNameMessage(std::string_view text) {
    std::string line(text);
    line.resize(nameRowWidth, ' ');
    putTextAt(18, 13, line);
}

// False on Esc, which goes back to the main menu.
bool enterFileName(State& state, const NameEntry& entry) {
    for (;;) {
        putTextAt(14, 13, spaces(47) + downArrow + entry.label + downArrow);
        locate(16, 13);
        state.inputPrompt = entry.prompt;
        readLine(state);
        if (state.inputText == escText) return false;
        std::string problem = nameProblem(state.inputText);
        if (problem.empty()) break;
        showNameMessage(problem);
        putTextAt(16, 13, spaces(nameRowWidth));
        state.inputText.clear();
    }
    state.editor.editFileName = state.inputText + entry.extension;
    if (fileExists(state.editor.editFileName)) {
        showNameMessage("Caution, File Already Exist, therefore Data");
        putTextAt(19, 13, "will be Appended. Hit any key to continue..");
        waitForKey(state);
    }
    return true;
}

// One line of at most 40 characters, or Esc. A longer one (an extended key
// adds two characters and can carry the text past 40) is refused and asked
// for again; so is one holding a control or extended key.
std::string typeLine(State& state) {
    for (bool again = false;; again = true) {
        putTextAt(12, 20, spaces(42));
        putTextAt(14, 20, spaces(42));
        putTextAt(12, 20, std::string("  ") + downArrow + "....Enter Freqs.Incl. decimal point..." + downArrow);
        locate(14, 20);
        state.inputPrompt = " >";
        readLine(state);
        if (again) putTextAt(16, 20, spaces(controlCharacterRefused.size()));
        if (state.inputText == escText) return state.inputText;
        if (state.inputText.size() <= lineLimit && holdsControlCharacter(state.inputText)) {
            putTextAt(16, 20, std::string(controlCharacterRefused));
            continue;
        }
        if (state.inputText.size() <= lineLimit) return state.inputText;
        putTextAt(16, 20, "LINE Length overflow, Try Again....\a");
        putTextAt(17, 20, "Hit Any Key to Continue.......");
        waitForKey(state);
        putTextAt(16, 20, spaces(42));
        putTextAt(17, 20, spaces(42));
    }
}

// Lists the line in the top rows and appends it to the file at once,
// upper-cased. False for the save beyond the tenth, which is not written.
bool saveTypedLine(State& state, const std::string& line) {
    EditorState& editor = state.editor;
    if (++editor.savedLineCount > createdLinesPerName) return false;
    putTextAt(editor.savedLineCount, 1, spaces(10));
    putTextAt(editor.savedLineCount, 1, line);
    putTextAt(16, 63, "Save");
    pauseSeconds(0.2);
    putTextAt(16, 22, spaces(45));
    appendSiteFileLine(editor.editFileName, upperCased(line));
    return true;
}

// The lines typed after one name entry; nullopt when a new name is wanted.
std::optional<Next> enterLines(State& state) {
    clearScreen();
    state.editor.savedLineCount = 0;
    for (;;) {
        std::string line = typeLine(state);
        // Esc leaves as an empty entry does: the lines saved so far stay.
        if (line.empty() || line == escText) return Next::MainMenu;
        putTextAt(16, 22, "(S)ave, (R)edo or Any Other Key to Exit");
        waitForKey(state);
        putTextAt(16, 22, spaces(42));
        std::string key = upperCased(state.lastKey);
        if (key == "S") {
            if (!saveTypedLine(state, line)) return Next::MainMenu;
        } else if (key == "R") {
            putTextAt(16, 63, "ReDo");
            pauseSeconds(0.5);
            putTextAt(16, 63, spaces(17));
        } else {
            return std::nullopt;
        }
    }
}

Next createSiteFile(State& state) {
    for (;;) {
        clearScreen();
        putTextAt(12, 15, "New (R)ecv or (T)rans Site? (Any other Key Exits)");
        char kind = waitForChoice(state, "RT\x1b");
        if (kind == keyEsc) return Next::MainMenu;
        if (!enterFileName(state, kind == 'R' ? receiverEntry : transmitterEntry)) return Next::MainMenu;
        if (auto next = enterLines(state)) return *next;
    }
}

enum class Rewrite { Saved, Restored, Quit };

Rewrite rewriteLine(State& state) {
    EditorState& editor = state.editor;
    std::string& line = editor.editLines[static_cast<std::size_t>(editor.lineIndex)];
    putTextAt(15, 17, "Rewrite Data then Enter or just Enter to Exit");
    putTextAt(17, 17, "> " + line);
    // Esc leaves as Enter alone does. A text holding a control or extended
    // key is refused, and the line typed again.
    for (bool again = false;; again = true) {
        locate(18, 17);
        state.inputPrompt = "> ";
        readLine(state);
        if (again) putTextAt(19, 1, spaces(screenColumns));
        if (state.inputText.empty() || state.inputText == escText) return Rewrite::Quit;
        if (!holdsControlCharacter(state.inputText)) break;
        putTextAt(18, 17, spaces(screenColumns - 16));
        putTextAt(19, 1, spaces(screenColumns));
        putTextAt(19, 17, std::string(controlCharacterRefused));
    }
    editor.previousLine = line;
    line = state.inputText;
    putTextAt(20, 17, "(S)ave & Do Another, (R)edo from top, (Q)uit");
    for (;;) {
        waitForKey(state);
        putTextAt(20, 62, state.lastKey);
        pauseSeconds(0.5);
        putTextAt(15, 17, spaces(63));
        putTextAt(20, 17, spaces(63));
        std::string key = upperCased(state.lastKey);
        if (key == "S") {
            saveEditLines(state);
            return Rewrite::Saved;
        }
        if (key == "Q" || key == escText) return Rewrite::Quit;
        if (key == "R") {
            line = editor.previousLine;
            return Rewrite::Restored;
        }
        putText("\a");
    }
}

// Offers the lines one by one; nullopt after a save, when the file is loaded
// and offered again from its first line.
std::optional<Next> stepThroughLines(State& state) {
    EditorState& editor = state.editor;
    for (;;) {
        if (editor.lineIndex < 1 || editor.lineIndex > editor.editLineCount) {
            clearEditLines(state);
            return Next::MainMenu;
        }
        putTextAt(17, 17, spaces(45));
        putTextAt(18, 1, spaces(45));
        putTextAt(11, 17, spaces(45));
        putTextAt(11, 17, "> " + editor.editLines[static_cast<std::size_t>(editor.lineIndex)]);
        putTextAt(13, 17, "Edit this line? (Y),(N) or (Q)uit");
        switch (waitForChoice(state, "YNQ\x1b")) {
            case 'N': ++editor.lineIndex; break;
            case 'Y':
                switch (rewriteLine(state)) {
                    case Rewrite::Saved: return std::nullopt;
                    case Rewrite::Restored: break;
                    case Rewrite::Quit: return Next::Restart;
                }
                break;
            default: return Next::Restart;
        }
    }
}

Next modifySiteFile(State& state) {
    if (selectSiteFiles(state) == SelectOutcome::MainMenu) return Next::MainMenu;
    if (state.siteKind != "R" && state.siteKind != "T") return Next::MainMenu;
    EditorState& editor = state.editor;
    editor.editFileName = state.siteKind == "R" ? state.receiveFileName : state.transmitFileName;
    for (;;) {
        clearScreen();
        loadEditLines(state);
        editor.lineIndex = 1;
        putTextAt(8, 17, "Editing File :" + editor.editFileName);
        if (editor.editLineCount == 0) {
            putTextAt(11, 17, "This File holds no Lines to Edit!");
            putTextAt(13, 17, "Hit any key to continue..");
            waitForKey(state);
            clearEditLines(state);
            return Next::MainMenu;
        }
        if (auto next = stepThroughLines(state)) return *next;
    }
}

}  // namespace

Next runSiteEditor(State& state) {
    try {
        clearScreen();
        putTextAt(12, 20, "Create (N)ew or (M)odify old Site File?");
        switch (waitForChoice(state, "NM\x1b")) {
            case 'N': return createSiteFile(state);
            case 'M': return modifySiteFile(state);
            default: return Next::MainMenu;
        }
    } catch (const DeviceError& error) {
        clearEditLines(state);
        showProblem(error);
        return Next::MainMenu;
    }
}

// What follows an end-of-file mark is read by no one, but it is the user's:
// the save writes it back behind the edited lines, byte for byte.
void loadEditLines(State& state) {
    EditorState& editor = state.editor;
    const std::string bytes = readFileBytes(editor.editFileName);
    const std::size_t mark = std::min(bytes.find(endOfFileMark), bytes.size());
    std::vector<std::string> lines = siteTextLines(std::string_view(bytes).substr(0, mark));
    editor.editLines.assign(1, std::string());
    editor.editLines.insert(editor.editLines.end(), lines.begin(), lines.end());
    editor.editLineCount = static_cast<int>(lines.size());
    editor.afterMark = bytes.substr(mark);
}

void saveEditLines(State& state) {
    EditorState& editor = state.editor;
    std::string text;
    for (int i = 1; i <= editor.editLineCount; ++i) {
        const std::string& line = editor.editLines[static_cast<std::size_t>(i)];
        if (i <= editor.lineIndex && line.find(droppedLineMark) != std::string::npos) continue;
        text += line;
        text += crlf;
    }
    replaceTextFile(editor.editFileName, text + editor.afterMark);
    clearEditLines(state);
}

}  // namespace zv
