// The directory listing that the file list works on, and the existence test.
#pragma once

#include <string_view>

namespace zv {

// The cells of one entry of the listing: name, extension and mark.
constexpr int entrySlotWidth = 18;

// Writes the entries matching `pattern` at the cursor, in slots of entrySlotWidth,
// then the free-space line. False when nothing matches or the search fails
// (only the leading line end has then been written).
bool listDirectory(std::string_view pattern);

// True when at least one ordinary file matches `name` (wildcards allowed).
bool fileExists(std::string_view name);

}  // namespace zv
