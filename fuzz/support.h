// What the fuzz targets share: a scratch directory of their own on a RAM
// disk, whole files in and out of it, and a check that stops the fuzzer.
#pragma once

#include <string>
#include <string_view>

namespace zv::fuzz {

// Makes a fresh directory under $ZV_FUZZ_SCRATCH (else /dev/shm, else
// $TMPDIR, else /tmp) the current one, once per process; it is removed when
// the process exits.
// The program's files are names in the current directory, hence the move;
// corpus paths given to a target must therefore be absolute.
void enterScratchDirectory();

void writeBytes(const char* name, std::string_view bytes);
std::string readBytes(const char* name);

// A broken property: says which and aborts, so that libFuzzer keeps the input.
void check(bool holds, const char* what);

}  // namespace zv::fuzz
