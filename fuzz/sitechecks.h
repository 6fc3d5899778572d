// What the two site-file targets check of every table they load.
#pragma once

#include <cstddef>

#include "state/state.h"
#include "screen/console.h"
#include "sites/sitefiles.h"
#include "support.h"

namespace zv::fuzz {

// A table of `count` entries and entry 0, which stays 0; the count within
// what a site file may hold.
inline void checkTable(const FrequencyTable& table, int count) {
    check(count >= 0 && count <= siteFileEntryLimit, "a count within the limit");
    check(table.entries.size() == static_cast<std::size_t>(count) + 1, "a table sized by its count");
    check(table.entries[0] == 0, "entry 0 stays 0");
}

// Whether the error is the refusal of a site file with too many entries.
inline bool isTooManyEntries(const DeviceError& error) { return error.message.rfind("Too many entries in ", 0) == 0; }

}  // namespace zv::fuzz
