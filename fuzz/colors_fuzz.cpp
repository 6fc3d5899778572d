// Any bytes as "Colors.txt": loading leaves a file that reads, and a scheme
// read, written and read again writes the same text the second time.
#include <cstdint>
#include <string>
#include <string_view>

#include "colors/colors.h"
#include "services/disk.h"
#include "support.h"

using zv::fuzz::check;
using zv::fuzz::readBytes;
using zv::fuzz::writeBytes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zv::fuzz::enterScratchDirectory();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    writeBytes(zv::colorsFileName, bytes);

    zv::ColorScheme given;
    const bool readable = zv::readColorsFile(given);
    zv::State state;
    zv::loadColorScheme(state);
    if (readable) check(readBytes(zv::colorsFileName) == bytes, "a readable file is left as it is");
    else
        check(readBytes(zv::colorsFileName) == zv::colorsFileText(zv::ColorScheme{}),
              "an unreadable file gets the defaults");

    zv::ColorScheme first;
    check(zv::readColorsFile(first), "the file reads after loading");
    const std::string once = zv::colorsFileText(first);
    zv::replaceTextFile(zv::colorsFileName, once);
    zv::ColorScheme second;
    check(zv::readColorsFile(second), "a written file reads back");
    check(zv::colorsFileText(second) == once, "the second write equals the first");
    return 0;
}
