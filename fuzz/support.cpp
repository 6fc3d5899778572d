/*
 * Gives each fuzzing process its own working directory, whole-file reads and writes by name, and a
 * check that aborts. The directory's path sits in one process-wide string, which also marks that
 * the move has been made and tells the exit handler what to delete.
 */
#include "support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zv::fuzz {
namespace {

std::string scratchPath;

void removeScratch() {
    // The overload with an error code reports a file system failure instead of throwing, which
    // inside an exit handler would call std::terminate.
    std::error_code ignored;
    std::filesystem::remove_all(scratchPath, ignored);
}

// A RAM disk, so that the rewrites' syncs cost nothing; the directory a
// run names, so that it can remove what stopped processes leave behind.
std::string scratchParent() {
    const char* given = std::getenv("ZV_FUZZ_SCRATCH");
    if (given != nullptr && *given != '\0') return given;
    struct stat status {};
    if (::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    const char* temporary = std::getenv("TMPDIR");
    return temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
}

}  // namespace

void enterScratchDirectory() {
    if (!scratchPath.empty()) return;
    // mkdtemp overwrites the six X's in place, so the name has to be a writable string, and
    // afterwards it holds the real path.
    std::string pattern = scratchParent() + "/zvfuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
        std::perror("zvfuzz: no scratch directory");
        std::abort();
    }
    scratchPath = pattern;
    std::atexit(removeScratch);
}

void writeBytes(const char* name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(out.good(), "the scratch file is written");
}

std::string readBytes(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    // abort runs no exit handlers, so the scratch directory stays behind.
    std::abort();
}

}  // namespace zv::fuzz
