/*
 * Reads, replaces and appends to files in the current directory, and throws a DeviceError with the
 * file name and the system's reason when opening, reading or writing fails. A name goes through
 * diskName before its file is opened; that refuses path separators, so a name cannot lead out of
 * the directory. Replacing works on a temporary file that takes the old one's place at the end. An
 * AppendChannel owns its descriptor from openAppend until closeAppend or its destructor.
 */
#include "console/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zv {
namespace {

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The error number is a parameter because a close or unlink made before this call may change
// errno; callers that clean up first save it.
[[noreturn]] void fail(std::string_view what, std::string_view name, int error) {
    throw DeviceError{std::string(what) + " " + quoted(name) + ": " + std::strerror(error)};
}

// write may take only part of the bytes, so the loop drops what was taken and offers the rest. A
// call interrupted by a signal is simply repeated.
void writeAll(int fd, std::string_view bytes, std::string_view name) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write", name, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Where appending starts: the first character 26 within the last 256 bytes,
// else the end. Anything after that mark is cut off, so that no old bytes
// come back into the text after the new line.
void seekAppendPoint(int fd, std::string_view name) {
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) fail("Cannot read", name, errno);
    off_t tailStart = size > 256 ? size - 256 : 0;
    char tail[256];
    ssize_t got = ::pread(fd, tail, static_cast<std::size_t>(size - tailStart), tailStart);
    if (got < 0) fail("Cannot read", name, errno);
    for (ssize_t i = 0; i < got; ++i) {
        if (tail[i] == endOfFileMark) {
            if (::ftruncate(fd, tailStart + i) != 0) fail("Cannot write", name, errno);
            break;
        }
    }
    ::lseek(fd, 0, SEEK_END);
}

}  // namespace

// Refuses ".." anywhere, so "A..B" fails as well as "..". Bytes from 128 up pass: the cast to
// unsigned char keeps them from comparing as negative and so below 32.
void checkFileName(std::string_view name) {
    std::string why;
    if (name.empty()) why = "the name is empty";
    else if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        why = "the name holds a path separator";
    else if (name == "." || name.find("..") != std::string_view::npos)
        why = "the name holds \"..\"";
    else
        for (char ch : name)
            if (static_cast<unsigned char>(ch) < 32 || ch == 127) why = "the name holds a control character";
    if (!why.empty()) throw DeviceError{"Cannot use the file name " + quoted(name) + ": " + why};
}

std::string diskName(std::string_view name) {
    checkFileName(name);
    // With an error code, exists gives false on a file system error instead of throwing an
    // exception that is not a DeviceError.
    std::error_code error;
    if (std::filesystem::exists(std::string(name), error)) return std::string(name);
    for (const DirectoryEntry& entry : findEntries(name, true)) return entry.diskName;
    return std::string(name);
}

std::string readTextFile(std::string_view name) {
    std::string path = diskName(name);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("Cannot open", name, errno);
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved first, as close may overwrite errno.
            int error = errno;
            ::close(fd);
            fail("Cannot read", name, error);
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // The mark counts as the end of the text wherever it stands: "AB", character 26, "CD" gives
    // "AB".
    if (auto mark = text.find(endOfFileMark); mark != std::string::npos) text.resize(mark);
    return text;
}

AppendChannel::~AppendChannel() {
    if (fd >= 0) ::close(fd);
}

void openAppend(AppendChannel& channel, std::string_view name) {
    closeAppend(channel);
    std::string path = diskName(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fail("Cannot open", name, errno);
    // Handed to the channel before the next step, which can throw; the channel's destructor then
    // closes the descriptor.
    channel.fd = fd;
    channel.name = std::string(name);
    seekAppendPoint(fd, name);
}

void writeAppend(AppendChannel& channel, std::string_view bytes) { writeAll(channel.fd, bytes, channel.name); }

void closeAppend(AppendChannel& channel) {
    if (channel.fd < 0) return;
    // The channel forgets the descriptor before closing it, so a failed close that throws is not
    // followed by a second close in the destructor.
    int fd = channel.fd;
    channel.fd = -1;
    if (::close(fd) != 0) fail("Cannot write", channel.name, errno);
}

void appendTextFile(std::string_view name, std::string_view bytes) {
    AppendChannel channel;
    openAppend(channel, name);
    writeAppend(channel, bytes);
    // Closed explicitly because the destructor ignores a close error, while this call reports it.
    closeAppend(channel);
}

// The old file keeps its contents until the rename, so a failure while writing leaves it whole.
void replaceTextFile(std::string_view name, std::string_view bytes) {
    std::string path = diskName(name);
    // The umask can only be read by setting it, so it is set to 0 and put back at once. With a
    // umask of 022 a new file gets 0666 & ~022 = 0644.
    mode_t mode = 0666 & ~[] { mode_t mask = ::umask(0); ::umask(mask); return mask; }();
    struct stat old{};
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
        // rename needs write permission on the directory, not on the file, so without this test a
        // read-only file would be replaced. The mode bits are tested too because access lets the
        // superuser write regardless of them.
        if ((mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)
            throw DeviceError{"Cannot write " + quoted(name) + ": the file is read-only"};
    }
    // The path holds no separator, so the temporary file lies in the same directory, and rename
    // never has to cross file systems.
    std::string temporary = "." + path + ".zvtmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("Cannot write", name, errno);
    try {
        writeAll(fd, bytes, name);
        // fchmod replaces the private 0600 mode and is not subject to the umask. fsync comes
        // before the rename so that the name does not pass to data that has not reached the disk.
        if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) fail("Cannot write", name, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    // A failed close skips the rename, and either failure removes the temporary file.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("Cannot write", name, error);
    }
}

std::vector<DirectoryEntry> findEntries(std::string_view, bool) { return {}; }

std::uint64_t freeDiskBytes() {
    std::error_code error;
    auto space = std::filesystem::space(".", error);
    // A failed query gives 0, which the caller cannot tell from a full disk.
    return error ? 0 : space.available;
}

}  // namespace zv
