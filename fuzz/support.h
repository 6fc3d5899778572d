// What the fuzz targets share: a scratch directory of their own on a RAM
// disk, whole files in and out of it, checks that stop the fuzzer, and the
// properties of every frequency table.
#pragma once

#include <string>
#include <string_view>

#include "common/state.h"
#include "console/console.h"

namespace zv::fuzz {

// Makes a fresh directory under /dev/shm (else $TMPDIR, else /tmp) the
// current one, once per process; it is removed when the process exits.
// The program's files are names in the current directory, hence the move;
// corpus paths given to a target must therefore be absolute.
void enterScratchDirectory();

void writeBytes(const char* name, std::string_view bytes);
std::string readBytes(const char* name);

// A broken property: says which and aborts, so that libFuzzer keeps the input.
void check(bool holds, const char* what);

// A table of `count` entries and entry 0, which stays 0; the count within
// what a site file may hold.
void checkTable(const FrequencyTable& table, int count);
// Whether the error is the refusal of a site file with too many entries.
bool isTooManyEntries(const DeviceError& error);

}  // namespace zv::fuzz
