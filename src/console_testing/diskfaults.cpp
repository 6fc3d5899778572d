/*
 * Stands in for the disk system with one shared object that limits how many bytes can be written
 * and can report a chosen amount of free space. Either setting installs the object; when both are
 * off, the installed disk system is reset with nullptr. Work within the limit is passed on to
 * DiskSystem.
 */
#include "console_testing/diskfaults.h"

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

#include "services/disk.h"

namespace zv {
namespace {

class FailingDisk final : public DiskSystem {
public:
    long budget = -1;  // bytes left before writes fail, -1 for no limit
    std::optional<std::uint64_t> fixedFreeBytes;

    long write(int fd, const char* bytes, std::size_t count) override {
        if (budget < 0) return DiskSystem::write(fd, bytes, count);
        if (budget == 0) {
            errno = EIO;
            return -1;
        }
        // With a budget of 10, a write of 25 bytes is cut to 10. The caller sees a short write,
        // and its next attempt fails with EIO.
        long written = DiskSystem::write(fd, bytes, std::min(count, static_cast<std::size_t>(budget)));
        if (written > 0) budget -= written;
        return written;
    }

    long writeGathered(int fd, const iovec* parts, int count) override {
        if (budget < 0) return DiskSystem::writeGathered(fd, parts, count);
        if (budget == 0) {
            errno = EIO;
            return -1;
        }
        // A copy of the list, so the caller's parts keep their lengths. With a budget of 8, parts
        // of 6 and 10 bytes become 6 and 2.
        std::vector<iovec> within;
        for (long left = budget; count > 0 && left > 0; ++parts, --count) {
            within.push_back(*parts);
            within.back().iov_len = std::min(parts->iov_len, static_cast<std::size_t>(left));
            left -= static_cast<long>(within.back().iov_len);
        }
        long written = DiskSystem::writeGathered(fd, within.data(), static_cast<int>(within.size()));
        if (written > 0) budget -= written;
        return written;
    }

    std::uint64_t freeBytes() override { return fixedFreeBytes ? *fixedFreeBytes : DiskSystem::freeBytes(); }

    // The machine's own disk again once nothing is to fail or be faked.
    void installWhenNeeded() { installDiskSystem(budget >= 0 || fixedFreeBytes ? this : nullptr); }
};

// Static, because the disk layer is handed its address and uses it after the calls below return.
FailingDisk failing;

}  // namespace

void failWritesAfter(long bytes) {
    // Every negative figure becomes -1. A limit of 0 makes the very next write fail.
    failing.budget = bytes < 0 ? -1 : bytes;
    failing.installWhenNeeded();
}

void overrideFreeDiskBytes(std::optional<std::uint64_t> bytes) {
    failing.fixedFreeBytes = bytes;
    failing.installWhenNeeded();
}

}  // namespace zv
