/*
 * Reads the keyboard for the dialogs: single keys land in state.lastKey, edited lines in
 * state.inputText. waitForChoice repeats waitForKey until a key fits, while readLine fetches its
 * keys directly and leaves state.lastKey alone. The helpers at the end judge text already read.
 */
#include "dialogs/keys.h"

#include "screen/console.h"
#include "services/cp437.h"

namespace zv {
namespace {

// Backspace is ignored from this length on.
constexpr std::size_t backspaceLimit = 38;

}  // namespace

void waitForKey(State& state) {
    state.lastKey.clear();
    state.lastKey = nextKey();
}

void readLine(State& state) {
    state.inputText.clear();
    scrnWrite(state.inputPrompt + darkShade + scrnCursorLeft);
    for (;;) {
        std::string key = nextKey();
        if (key.size() == 1 && key[0] == keyBackspace) {
            if (!state.inputText.empty() && state.inputText.size() < backspaceLimit) {
                // The cursor sits on the shade: the blank wipes it, two steps left reach the last
                // character, and a new shade covers that one with the cursor back on it.
                scrnWrite(std::string{' ', scrnCursorLeft, scrnCursorLeft, darkShade, scrnCursorLeft});
                state.inputText.pop_back();
            }
            continue;
        }
        if (key.size() == 1 && key[0] == keyEnter) break;
        if (key.size() == 1 && key[0] == keyEsc) {
            state.inputText = escText;
            return;
        }
        state.inputText += key;
        scrnWrite(key + darkShade + scrnCursorLeft);
        if (state.inputText.size() == lineLimit) break;
    }
    scrnWrite(" ");
    lineEnd();
}

char waitForChoice(State& state, std::string_view accepted) {
    for (;;) {
        waitForKey(state);
        state.lastKey = upperCased(state.lastKey);
        if (state.lastKey.size() == 1 && accepted.find(state.lastKey[0]) != std::string_view::npos)
            return state.lastKey[0];
        putText("\a");
    }
}

bool holdsControlCharacter(std::string_view text) {
    for (char raw : text) {
        // Where char is signed, bytes from 128 up are negative and would pass for control
        // characters without this cast.
        auto ch = static_cast<unsigned char>(raw);
        if (ch < 32 || ch == 127) return true;
    }
    return false;
}

int keyDigit(const std::string& key) {
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return key[0] - '0';
    return 0;
}

}  // namespace zv
