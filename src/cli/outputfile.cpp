/*
 * Sorts an output path into standard output, the null device or a file, and stops a run from
 * writing over what it reads. refuseOutputFile asks outputKind first, then tests for a dangling
 * link and compares the path with each entry of runInputs; openOutputDevice opens a path for
 * writing and hands the stream to its caller.
 */
#include "cli/outputfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "services/disk.h"
#include "services/services.h"

namespace zv {
namespace {

constexpr std::string_view nullDevice = "/dev/null";

// lstat looks at the link itself and stat at its target, and errno is read right after the failed
// stat. A failure other than ENOENT, such as a loop of links, does not count as dangling.
bool danglingLink(const std::string& path) {
    struct stat entry {};
    struct stat target {};
    return ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) && ::stat(path.c_str(), &target) != 0 &&
           errno == ENOENT;
}

}  // namespace

OutputKind outputKind(std::string_view path) {
    if (path.empty() || path == "-" || path == "/dev/stdout") return OutputKind::StandardOutput;
    if (path == nullDevice || sameFilePath(path, nullDevice)) return OutputKind::NullDevice;
    return OutputKind::File;
}

std::vector<RunInput> runInputs(const CheckOptions& options) {
    std::vector<RunInput> inputs;
    for (const std::string* site : {&options.transmitFileName, &options.receiveFileName, &options.databaseFileName})
        if (!site->empty()) inputs.push_back({*site, "a site file"});
    if (!options.isolationFileName.empty()) inputs.push_back({options.isolationFileName, "the isolation file"});
    return inputs;
}

void refuseOutputFile(const CheckOptions& options, std::string_view command) {
    const std::string& path = options.outputPath;
    if (outputKind(path) != OutputKind::File) return;
    const std::string cannot = "Cannot write \"" + path + "\": ";
    if (danglingLink(path)) throw DeviceError{cannot + "a symbolic link to a file that does not exist"};
    for (const RunInput& input : runInputs(options))
        if (sameFilePath(path, input.path))
            throw DeviceError{cannot + "it is " + std::string(input.what) + " of this " + std::string(command)};
}

DeviceStream openOutputDevice(std::string_view path) {
    // A string_view need not end in a zero byte, so fopen gets a string copy.
    DeviceStream stream(std::fopen(std::string(path).c_str(), "w"));
    if (!stream) throw DeviceError{"Cannot open \"" + std::string(path) + "\": " + std::strerror(errno)};
    return stream;
}

}  // namespace zv
