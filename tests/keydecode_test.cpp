// The terminal's bytes turned into PC keys: the sequences of the common
// terminals, the keypad in application mode, a lone Esc, UTF-8 characters,
// and sequences that arrive in pieces or stand for no PC key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/keydecode.h"

namespace zv {
namespace {

const std::string esc = "\x1b";

std::string printable(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c == 27) text += "ESC ";
        else if (c < 32 || c >= 127) text += "\\" + std::to_string(c) + " ";
        else text += std::string(1, static_cast<char>(c)) + " ";
    }
    return text;
}

// The keys of bytes that arrive all at once, or one at a time as the
// terminal reads them; at the end no more bytes are coming.
std::vector<std::string> keysOf(const std::string& bytes, bool oneByOne) {
    std::vector<std::string> keys;
    std::string unread;
    auto take = [&](bool ended) {
        while (!unread.empty()) {
            DecodedKey decoded = decodeKey(unread, true);
            if (decoded.length == 0 && !ended) return;
            if (decoded.length == 0) decoded = decodeKey(unread, false);
            if (!decoded.key.empty()) keys.push_back(decoded.key);
            unread.erase(0, decoded.length);
        }
    };
    if (oneByOne) {
        for (char byte : bytes) {
            unread.push_back(byte);
            take(false);
        }
    } else {
        unread = bytes;
    }
    take(true);
    return keys;
}

TEST(KeyDecode, WholeSequencesGiveTheirPcKeys) {
    struct Case {
        std::string bytes;
        std::string key;
    };
    const Case cases[] = {
        // F10 as xterm, vt220, tmux, screen and the Linux console send it,
        // whatever the terminal description says.
        {esc + "[21~", extendedKey(68)},
        {esc + "OP", extendedKey(59)},
        {esc + "OS", extendedKey(62)},
        {esc + "[11~", extendedKey(59)},
        {esc + "[15~", extendedKey(63)},
        {esc + "[20~", extendedKey(67)},
        {esc + "[23~", extendedKey(133)},
        {esc + "[24~", extendedKey(134)},
        {esc + "[[A", extendedKey(59)},
        {esc + "[[E", extendedKey(63)},
        // Cursor keys in both cursor-key modes.
        {esc + "[A", extendedKey(72)},
        {esc + "OA", extendedKey(72)},
        {esc + "[B", extendedKey(80)},
        {esc + "OB", extendedKey(80)},
        {esc + "[C", extendedKey(77)},
        {esc + "[D", extendedKey(75)},
        {esc + "OD", extendedKey(75)},
        {esc + "[H", extendedKey(71)},
        {esc + "OH", extendedKey(71)},
        {esc + "[1~", extendedKey(71)},
        {esc + "[7~", extendedKey(71)},
        {esc + "[F", extendedKey(79)},
        {esc + "[4~", extendedKey(79)},
        {esc + "[8~", extendedKey(79)},
        {esc + "[2~", extendedKey(82)},
        {esc + "[3~", extendedKey(83)},
        {esc + "[5~", extendedKey(73)},
        {esc + "[6~", extendedKey(81)},
        // The keypad in application mode gives the main keyboard's characters.
        {esc + "Op", "0"},
        {esc + "Ou", "5"},
        {esc + "Oy", "9"},
        {esc + "On", "."},
        {esc + "Ok", "+"},
        {esc + "Ol", "+"},
        {esc + "Om", "-"},
        {esc + "Oj", "*"},
        {esc + "Oo", "/"},
        {esc + "OM", "\r"},
        // Plain bytes.
        {"a", "a"},
        {"+", "+"},
        {"\r", "\r"},
        {"\n", "\r"},
        {"\x7f", "\b"},
        {"\b", "\b"},
        {"\t", "\t"},
        {"\xc3\xa9", "\x82"},      // é
        {"\xe2\x96\x92", "\xb1"},  // ▒
        // Sequences of keys the PC has no code for: taken whole, giving nothing.
        {esc + "[1;5A", ""},
        {esc + "[21;2~", ""},
        {esc + "[E", ""},
        {esc + "[200~", ""},
        {esc + "O2P", ""},
        {esc + "[?1;2c", ""},
        {esc + "[ q", ""},
        // Bytes that start no character.
        {std::string(1, '\0'), ""},
        {"\x80", ""},
        {"\xff", ""},
        {"\xc0\xaf", ""},
        {"\xe2\x82\xac", ""},  // € has no place in the code page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.bytes));
        for (bool more : {true, false}) {
            DecodedKey decoded = decodeKey(c.bytes + "x", more);
            std::size_t expectedLength = c.bytes == "\xc0\xaf" ? 1 : c.bytes.size();
            EXPECT_EQ(decoded.length, expectedLength);
            EXPECT_EQ(printable(decoded.key), printable(c.key));
        }
    }
}

TEST(KeyDecode, BeginningsWaitForMoreUnlessNoneIsComing) {
    struct Case {
        std::string bytes;
        std::size_t lengthAlone;  // when no more bytes are coming
        std::string keyAlone;
    };
    const Case cases[] = {
        {esc, 1, esc},        {esc + "[", 1, esc},    {esc + "O", 1, esc}, {esc + "[2", 1, esc}, {esc + "[21", 1, esc},
        {esc + "[[", 1, esc}, {esc + "[1;5", 1, esc}, {"\xc3", 1, ""},     {"\xe2\x96", 1, ""},  {"\xf0\x9f\x98", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.bytes));
        EXPECT_EQ(decodeKey(c.bytes, true).length, 0u);
        DecodedKey alone = decodeKey(c.bytes, false);
        EXPECT_EQ(alone.length, c.lengthAlone);
        EXPECT_EQ(alone.key, c.keyAlone);
    }
    EXPECT_EQ(decodeKey("", true).length, 0u);
    EXPECT_EQ(decodeKey("", false).length, 0u);
}

TEST(KeyDecode, EscBeforeAnOrdinaryKeyIsEscAndTheKeyFollows) {
    std::string typed = esc + "x" + esc + esc + "[21~";
    std::vector<std::string> keys;
    while (!typed.empty()) {
        DecodedKey decoded = decodeKey(typed, true);
        ASSERT_GT(decoded.length, 0u);
        keys.push_back(decoded.key);
        typed.erase(0, decoded.length);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{esc, "x", esc, extendedKey(68)}));
}

TEST(KeyDecode, ABrokenOrEndlessSequenceIsDroppedWithoutSwallowingWhatFollows) {
    DecodedKey broken = decodeKey(esc + "[2\x01" + "a", true);
    EXPECT_EQ(broken.length, 3u);
    EXPECT_EQ(broken.key, "");
    EXPECT_EQ(decodeKey("\x01"
                        "a",
                        true)
                  .key,
              "\x01");

    std::string endless = esc + "[" + std::string(100, '1');
    DecodedKey dropped = decodeKey(endless, true);
    EXPECT_GE(dropped.length, 3u);
    EXPECT_LE(dropped.length, endless.size());
    EXPECT_EQ(dropped.key, "");
}

TEST(KeyDecode, AnOverlongRunIsCutAtTheSamePlaceHoweverItsBytesArrive) {
    const std::string runs[] = {
        esc + "[" + std::string(100, '1') + "x",
        esc + "[" + std::string(60, '$') + "~",
        esc + "[1" + std::string(40, ' ') + "A",
        esc + "O" + std::string(40, ';') + "P",
    };
    for (const std::string& run : runs) {
        SCOPED_TRACE(printable(run));
        EXPECT_EQ(keysOf(run, true), keysOf(run, false));
    }
}

}  // namespace
}  // namespace zv
