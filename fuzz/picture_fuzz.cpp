// Channel names of any bytes in the spectrum picture (check --format svg):
// the picture is well-formed XML to expat, and has the outline it has with
// the names made plain.
#include <expat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "namedsite.h"
#include "support.h"

using zv::fuzz::check;

namespace {

// Every element and its attributes' names, in document order, with its end.
std::string pictureOutline(const std::string& svg) {
    std::string out;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &out);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            std::string& outline = *static_cast<std::string*>(data);
            outline += "<" + std::string(name);
            for (int a = 0; attributes[a]; a += 2) outline += " " + std::string(attributes[a]);
            outline += ">";
        },
        [](void* data, const XML_Char*) { *static_cast<std::string*>(data) += "</>"; });
    const bool parsed = XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) != XML_STATUS_ERROR;
    XML_ParserFree(parser);
    check(parsed, "the picture is well-formed XML");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zv::fuzz::enterScratchDirectory();
    const zv::fuzz::NamedSite site = zv::fuzz::namedSite({reinterpret_cast<const char*>(data), size});
    const std::string svg = zv::fuzz::writtenFor(site, "svg");
    if (svg.empty()) return 0;
    const std::string plain = zv::fuzz::writtenFor(zv::fuzz::plainSite(site), "svg");
    check(!plain.empty(), "the plain names are taken as the others are");
    check(pictureOutline(svg) == pictureOutline(plain), "the names add no element or attribute");
    return 0;
}
