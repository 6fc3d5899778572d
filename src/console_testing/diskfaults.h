// A disk for tests: writes that fail part way and a free-space figure of the
// test's choosing, through the disk layer's own code.
#pragma once

#include <cstdint>
#include <optional>

namespace zv {

// Every file write fails (Input/output error) once `bytes` more bytes have
// been written; a negative figure: writes never fail.
void failWritesAfter(long bytes);
// A fixed free-space figure instead of the real one; nullopt for the real one.
void overrideFreeDiskBytes(std::optional<std::uint64_t> bytes);

}  // namespace zv
