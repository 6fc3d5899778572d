// Any bytes as a site file: the readers must neither crash nor overrun a
// table, and the receiver sort must leave a file that a second sort keeps
// byte for byte. Run from a scratch directory of its own.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "console/disk.h"
#include "sites/sitefiles.h"

namespace {

void enterScratchDirectory() {
    char pattern[] = "/tmp/zvfuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr || ::chdir(pattern) != 0) std::abort();
}

void writeBytes(const char* name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readBytes(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (enterScratchDirectory(), true);
    (void)ready;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    writeBytes("SITE.XMT", bytes);
    writeBytes("SITE.RCV", bytes);
    zv::State state;
    state.transmitFileName = "SITE.XMT";
    state.receiveFileName = "SITE.RCV";

    try {
        zv::countSiteFiles(state);
        zv::loadSiteFiles(state);
        check(state.transmitCount >= 0 && state.transmitTable.entries.size() == std::size_t(state.transmitCount) + 1,
              "transmitter table sized by its count");
        check(state.transmitTable(0) == 0, "entry 0 stays 0");
    } catch (const zv::DeviceError&) {
        check(size > std::size_t(zv::siteFileEntryLimit), "only a file of more than 32767 entries is refused");
    }

    for (const std::string& line : zv::readSiteFileLines("SITE.RCV"))
        check(line.size() <= 255 && line.find_first_of("\r\n\x1a") == std::string::npos, "a line without line ends");

    try {
        zv::sortReceiveFile(state);
        const std::string once = readBytes("SITE.RCV");
        zv::sortReceiveFile(state);
        check(readBytes("SITE.RCV") == once, "a sorted file sorts to itself");
    } catch (const zv::DeviceError&) {
        check(size > std::size_t(zv::siteFileEntryLimit), "only a file of more than 32767 lines is refused");
    }
    return 0;
}
