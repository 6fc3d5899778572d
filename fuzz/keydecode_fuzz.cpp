// Any bytes from a terminal. Decoding never stalls or overruns, gives only
// well-formed keys, and gives the same keys however the bytes arrive: all
// at once, or one at a time as the terminal reads them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/keydecode.h"
#include "support.h"

using zv::fuzz::check;

namespace {

// One character other than NUL, or NUL and a scan code.
bool wellFormed(const std::string& key) {
    return key.empty() || (key.size() == 1 && key[0] != '\0') || (key.size() == 2 && key[0] == '\0');
}

zv::DecodedKey decodeChecked(std::string_view input, bool moreMayFollow) {
    zv::DecodedKey decoded = zv::decodeKey(input, moreMayFollow);
    check(decoded.length <= input.size(), "a key takes no more bytes than there are");
    check(!input.empty() || decoded.length == 0, "no key from no bytes");
    check(moreMayFollow || input.empty() || decoded.length > 0, "a key from bytes that end");
    check(wellFormed(decoded.key), "a well-formed key");
    check(decoded.length > 0 || decoded.key.empty(), "no key from a beginning");
    if (moreMayFollow && decoded.length > 0) {
        const zv::DecodedKey final = zv::decodeKey(input, false);
        check(final.length == decoded.length && final.key == decoded.key, "a decided key does not wait on more bytes");
    }
    return decoded;
}

// Takes every key out of `unread` that its bytes so far decide; with `ended`
// the bytes stopped short, so a beginning is taken on its own.
void takeKeys(std::string& unread, bool ended, std::vector<std::string>& keys) {
    while (!unread.empty()) {
        zv::DecodedKey decoded = decodeChecked(unread, true);
        if (decoded.length == 0) {
            if (!ended) return;
            decoded = decodeChecked(unread, false);
        }
        if (!decoded.key.empty()) keys.push_back(decoded.key);
        unread.erase(0, decoded.length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> atOnce;
    std::string unread(bytes);
    takeKeys(unread, true, atOnce);

    std::vector<std::string> oneByOne;
    unread.clear();
    for (char byte : bytes) {
        unread.push_back(byte);
        takeKeys(unread, false, oneByOne);
    }
    takeKeys(unread, true, oneByOne);
    check(oneByOne == atOnce, "the same keys one byte at a time as all at once");
    return 0;
}
