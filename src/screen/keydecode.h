// The bytes a terminal sends for a key, turned into the PC key they stand
// for. The common terminals' sequences are known here by heart, so that the
// keypad, the cursor keys and F1 to F12 work whatever the terminal
// description says (or fails to say) about them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

struct DecodedKey {
    // How many bytes at the start of the input the key takes; 0 when those
    // bytes so far are only the beginning of a longer sequence.
    std::size_t length = 0;
    // The PC key: one character, or character 0 and the scan code; "" for
    // bytes that stand for no PC key (an unknown sequence, a stray byte).
    std::string key;
};

// Decodes the first key of `input`. With `moreMayFollow` false no more bytes
// are coming soon, so a beginning is taken as what it is on its own: a lone
// Esc is the Esc key. Non-empty input then always gives a length of 1 or more.
DecodedKey decodeKey(std::string_view input, bool moreMayFollow);

}  // namespace zv
