// Channel names of any bytes on the site study page (check --format html):
// the page parses in libxml2's HTML parser with no error but its tags of
// HTML5 and SVG, which that parser does not know, holds only the page's own
// elements, and has the outline it has with the names made plain.
#include <libxml/HTMLparser.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "namedsite.h"
#include "support.h"

using zv::fuzz::check;

namespace {

// The errors of a parse but those of unknown tags.
void countError(void* errors, xmlErrorPtr error) {
    if (error->code != XML_HTML_UNKNOWN_TAG) ++*static_cast<int*>(errors);
}

const std::set<std::string> pageElements = {
    "html", "head", "meta",   "title", "style", "body", "header", "h1",    "dl",    "dt",     "dd",    "section",
    "h2",   "div",  "button", "span",  "svg",   "g",    "rect",   "line",  "text",  "path",   "table", "thead",
    "tr",   "th",   "tbody",  "td",    "a",     "h3",   "p",      "label", "input", "script", "bdi"};

// Every element and its attributes' names, in document order.
void outline(const xmlNode* node, std::string& out) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        const std::string name = reinterpret_cast<const char*>(node->name);
        check(pageElements.contains(name), "only the page's own elements");
        out += "<" + name;
        for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
            out += " " + std::string(reinterpret_cast<const char*>(attribute->name));
        out += ">";
        outline(node->children, out);
        out += "</>";
    }
}

std::string pageOutline(const std::string& page) {
    int errors = 0;
    xmlSetStructuredErrorFunc(&errors, countError);
    htmlDocPtr document = htmlReadMemory(page.data(), static_cast<int>(page.size()), "page.html", "UTF-8",
                                         HTML_PARSE_NONET | HTML_PARSE_NOBLANKS);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    check(document != nullptr, "the page parses");
    check(errors == 0, "the page parses without an error");
    std::string out;
    outline(xmlDocGetRootElement(document), out);
    xmlFreeDoc(document);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zv::fuzz::enterScratchDirectory();
    const zv::fuzz::NamedSite site = zv::fuzz::namedSite({reinterpret_cast<const char*>(data), size});
    const std::string page = zv::fuzz::writtenFor(site, "html");
    if (page.empty()) return 0;
    const std::string plain = zv::fuzz::writtenFor(zv::fuzz::plainSite(site), "html");
    check(!plain.empty(), "the plain names are taken as the others are");
    check(pageOutline(page) == pageOutline(plain), "the names add no element or attribute");
    return 0;
}
