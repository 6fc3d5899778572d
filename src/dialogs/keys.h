// The two keyboard operations every dialog uses.
#pragma once

#include <cstddef>
#include <string_view>

#include "state/state.h"

namespace zv {

// One key without echo into state.lastKey: one character, or character 0
// and the scan code for an extended key.
void waitForKey(State& state);

// The prompted one-line editor: reads state.inputPrompt, leaves the text in
// state.inputText ("" for Enter alone, the Esc character for Esc).
void readLine(State& state);

// The most characters readLine takes: the 40th ends the entry as Enter would.
constexpr std::size_t lineLimit = 40;

constexpr char keyEnter = 13;
constexpr char keyEsc = 27;
constexpr char keyBackspace = 8;
inline const std::string escText(1, keyEsc);

// Waits for one of `accepted` (upper-case letters, or Esc), writing the bell
// for any other key; state.lastKey is left upper-cased.
char waitForChoice(State& state, std::string_view accepted);

// True when a typed text holds a control character (below 32, or 127),
// such as the character 0 that starts an extended key: such a text has no
// place in a site file, where it would read as a wrong frequency.
bool holdsControlCharacter(std::string_view text);
inline constexpr std::string_view controlCharacterRefused = "No Control, Arrow or Function Keys in a Line, Try Again!";

// The key read as a number: a digit gives its value, any other key 0.
int keyDigit(const std::string& key);

}  // namespace zv
