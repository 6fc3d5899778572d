#pragma once

namespace zv {

// Runs `program` with the real terminal as the front end and restores the
// terminal on every way out. Returns the process exit code.
int runWithTerminal(void (*program)());

}  // namespace zv
