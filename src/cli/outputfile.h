// Where `-o` of check and suggest sends the findings, and the files it may
// not name.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace zv {

// "-" (or no -o) and /dev/stdout are standard output; the null device, by
// any name, is written as the device it is; anything else is a file,
// replaced or appended to by the rules of its format.
enum class OutputKind { StandardOutput, NullDevice, File };
OutputKind outputKind(std::string_view path);

// The files a run reads, each with what it is to the run for the message
// that refuses to write over it. An input a command gains is added here.
struct RunInput {
    std::string path;
    std::string_view what;
};
std::vector<RunInput> runInputs(const CheckOptions& options);

// Refuses, as a DeviceError, an output file that is one of the run's inputs
// (the same file by device and inode, through links and other names), and
// one that is a symbolic link to nothing, as cp does: writing through it
// would create a file somewhere the user did not name. `command` is the
// command's name for the message. Nothing to refuse when the output is no
// file.
void refuseOutputFile(const CheckOptions& options, std::string_view command);

// The null device as a stream of its own, open for writing.
struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using DeviceStream = std::unique_ptr<std::FILE, StreamCloser>;
DeviceStream openOutputDevice(std::string_view path);

}  // namespace zv
