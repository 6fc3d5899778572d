#include "services/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "services/cp437.h"

namespace zv {
namespace {

DiskSystem machine;
DiskSystem* installed = &machine;

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

[[noreturn]] void fail(std::string_view what, std::string_view name, int error) {
    throw DeviceError{std::string(what) + " " + quoted(name) + ": " + std::strerror(error)};
}

// What a channel has written: its end moves on, and its last line end with it.
void noteWritten(AppendChannel* channel, const char* bytes, std::size_t count) {
    if (channel == nullptr) return;
    if (const void* newline = ::memrchr(bytes, '\n', count))
        channel->lineEnd = channel->end + (static_cast<const char*>(newline) - bytes) + 1;
    channel->end += static_cast<long long>(count);
}

void writeAll(int fd, std::string_view bytes, std::string_view name, AppendChannel* channel = nullptr) {
    while (!bytes.empty()) {
        long written = installed->write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write", name, errno);
        }
        noteWritten(channel, bytes.data(), static_cast<std::size_t>(written));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Every part, one after the other, in writes of up to IOV_MAX parts.
void writeAllGathered(int fd, std::span<const std::string_view> parts, std::string_view name, AppendChannel* channel) {
    std::vector<iovec> pending;
    for (std::string_view part : parts)
        if (!part.empty()) pending.push_back({const_cast<char*>(part.data()), part.size()});
    std::size_t first = 0;
    while (first < pending.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(pending.size() - first, IOV_MAX));
        long written = installed->writeGathered(fd, pending.data() + first, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write", name, errno);
        }
        // A short write leaves the rest, from the middle of a part perhaps.
        for (auto left = static_cast<std::size_t>(written); left > 0;) {
            iovec& part = pending[first];
            const std::size_t taken = std::min(left, part.iov_len);
            noteWritten(channel, static_cast<const char*>(part.iov_base), taken);
            part.iov_base = static_cast<char*>(part.iov_base) + taken;
            part.iov_len -= taken;
            left -= taken;
            if (part.iov_len == 0) ++first;
        }
    }
}

// Reads up to `length` bytes from `from` on.
std::string readRange(int fd, off_t from, std::size_t length, std::string_view name) {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        ssize_t read = ::pread(fd, bytes.data() + got, length - got, from + static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) fail("Cannot read", name, errno);
        if (read == 0) break;
        got += static_cast<std::size_t>(read);
    }
    bytes.resize(got);
    return bytes;
}

// An end-of-file mark is honoured only this near the end of the file.
constexpr off_t markWindow = 256;

// Where an append starts: the first end-of-file mark within the last 256
// bytes that nothing but marks, blanks, tabs and line ends follow, else the
// physical end. Anything else after a mark is text someone may want, so the
// append point never lies before it.
struct AppendPoint {
    off_t at = 0;
    off_t size = 0;
    char before = '\n';  // the byte before `at`; a line end at the start of the file
};

AppendPoint findAppendPoint(int fd, std::string_view name) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) fail("Cannot read", name, errno);
    AppendPoint point;
    point.size = status.st_size;
    const off_t tailStart = std::max<off_t>(0, point.size - markWindow - 1);
    const std::string tail = readRange(fd, tailStart, static_cast<std::size_t>(point.size - tailStart), name);
    const std::size_t windowStart = tail.size() > static_cast<std::size_t>(markWindow) ? tail.size() - markWindow : 0;
    const std::size_t lastText = tail.find_last_not_of(std::string_view(" \t\r\n\x1a"));
    const std::size_t searchFrom = std::max(windowStart, lastText == std::string::npos ? 0 : lastText + 1);
    const std::size_t mark = tail.find(endOfFileMark, searchFrom);
    const std::size_t end = mark == std::string::npos ? tail.size() : mark;
    point.at = tailStart + static_cast<off_t>(end);
    if (end > 0) point.before = tail[end - 1];
    return point;
}

// Whether a character 26 stands before `end`, where every reader would stop.
bool holdsMarkBefore(int fd, off_t end, std::string_view name) {
    constexpr std::size_t chunk = 65536;
    for (off_t at = 0; at < end;) {
        std::string bytes = readRange(fd, at, static_cast<std::size_t>(std::min<off_t>(chunk, end - at)), name);
        if (bytes.empty()) return false;
        if (bytes.find(endOfFileMark) != std::string::npos) return true;
        at += static_cast<off_t>(bytes.size());
    }
    return false;
}

// Takes off the marks, blanks, tabs and line ends after an honoured mark
// (no reader sees them) and says where the append starts.
AppendPoint prepareAppendPoint(int fd, std::string_view name, AppendTarget target) {
    const AppendPoint point = findAppendPoint(fd, name);
    if (target == AppendTarget::SiteFile && holdsMarkBefore(fd, point.at, name))
        throw DeviceError{"Cannot append to " + quoted(name) +
                          ": the file holds an end-of-file mark (character 26) with text after it"};
    if (point.at < point.size && ::ftruncate(fd, point.at) != 0) fail("Cannot write", name, errno);
    return point;
}

// What an append writes first, so that its text begins on a line of its
// own. A report may follow the form feed that ends the one before it. A
// last line without its line end was cut short (a full disk, a kill) or
// written by hand: in a report file it gets a line saying so, lest its
// fragment read as a whole line once the next report's lines follow it,
// unless an end-of-file mark ended the text on purpose. A site file's last
// line is as whole without its line end.
std::string lineStartAfter(const AppendPoint& point, AppendTarget target) {
    if (point.before == '\n') return "";
    if (point.before == '\r') return "\n";
    const bool endedByMark = point.at < point.size;
    if (target == AppendTarget::SiteFile || endedByMark) return std::string(crlf);
    if (point.before == '\f') return "";
    return std::string(crlf) + std::string(cutShortLine) + std::string(crlf);
}

// --- The last report of a report file ---

enum class ReportEnd { Finished, Unfinished, Unknown };

// What one line of a report file says of the report it belongs to, when
// read from the end back: a form feed starts a printed report's page.
ReportEnd reportEndAt(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    while (line.starts_with('\f')) line.remove_prefix(1);
    if (line.starts_with("*** ") && line.ends_with(" ***")) return ReportEnd::Finished;
    if (line.starts_with(computationsTotalLabel) || line == noConflictsTotalLine) return ReportEnd::Finished;
    if (line == reportTitleLine) return ReportEnd::Unfinished;
    // A conflict line is always followed by more of its report.
    if (line.starts_with("R ") && line.find(" = (T") != std::string_view::npos) return ReportEnd::Unfinished;
    return ReportEnd::Unknown;
}

// The verdict of the last line of `tail` that has one; `whole` when the
// tail starts the file, else its first line may be the end of a longer one.
ReportEnd lastReportEnd(std::string_view tail, bool whole) {
    std::size_t end = tail.size();
    while (end > 0) {
        const std::size_t newline = end >= 2 ? tail.rfind('\n', end - 2) : std::string_view::npos;
        if (newline == std::string_view::npos && !whole) return ReportEnd::Unknown;
        const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
        std::string_view line = tail.substr(start, end - start);
        if (line.ends_with('\n')) line.remove_suffix(1);
        if (const ReportEnd verdict = reportEndAt(line); verdict != ReportEnd::Unknown) return verdict;
        end = start;
    }
    return ReportEnd::Unknown;
}

// Whether the text before `end` closes on a report without its totals.
// Most files say so in their last few lines: the tail read grows only
// while it says nothing, and stops at a megabyte.
bool endsOnUnfinishedReport(int fd, off_t end, std::string_view name) {
    constexpr off_t firstTail = 4096;
    constexpr off_t longestTail = off_t{1} << 20;
    for (off_t length = firstTail;; length *= 16) {
        const off_t from = std::max<off_t>(0, end - length);
        const std::string tail = readRange(fd, from, static_cast<std::size_t>(end - from), name);
        const ReportEnd verdict = lastReportEnd(tail, from == 0);
        if (verdict != ReportEnd::Unknown) return verdict == ReportEnd::Unfinished;
        if (from == 0 || length >= longestTail) return false;
    }
}

// What a report append writes before its own text after a last report
// that has no totals: the line saying so. Not after a cut line, whose own
// line says the report is incomplete.
std::string unfinishedNoteAfter(int fd, const AppendPoint& point, const std::string& lineStart, std::string_view name) {
    if (point.at == 0 || lineStart.find(cutShortLine) != std::string::npos) return "";
    if (!endsOnUnfinishedReport(fd, point.at, name)) return "";
    return std::string(unfinishedReportLine) + std::string(crlf);
}

const WriterWait* writerWait = nullptr;

// Another writer holds the lock: waited for, as the installed wait says.
void waitForOtherWriter(int fd, std::string_view name) {
    const WriterWait* wait = writerWait;
    if (wait == nullptr) {
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        return;
    }
    if (wait->notice) wait->notice("Waiting for " + quoted(name) + ": another run is writing to it");
    for (;;) {
        if (wait->poll) wait->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) break;
    }
    if (wait->over) wait->over();
}

// One writer at a time. A file system without locks is written as before.
void lockForWriting(int fd, std::string_view name) {
    int result = 0;
    do result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0 && errno == EWOULDBLOCK) waitForOtherWriter(fd, name);
}

// After a failed write: the part of a line the channel left at the end of
// the file is taken off again, and the message says so. Not when the file
// no longer ends where the channel's bytes do: someone else wrote after them.
void cutBackToLineEnd(AppendChannel& channel, DeviceError& error) {
    if (channel.end == channel.lineEnd) return;
    struct stat status {};
    if (::fstat(channel.fd, &status) != 0 || status.st_size != channel.end) return;
    if (::ftruncate(channel.fd, static_cast<off_t>(channel.lineEnd)) != 0) {
        error.message += std::string("; the line it cut short could not be taken off: ") + std::strerror(errno);
        return;
    }
    channel.end = channel.lineEnd;
    error.message += "; the line it cut short was taken off";
}

// --- DOS names on this file system ---

bool sameIgnoringCase(std::string_view a, std::string_view b) { return upperCased(a) == upperCased(b); }

// The characters a DOS name may hold besides letters and digits.
}  // namespace

bool isDosNameCharacter(char ch) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(ch) != std::string_view::npos;
}

namespace {

bool isDosPart(std::string_view part, std::size_t longest) {
    return !part.empty() && part.size() <= longest && std::all_of(part.begin(), part.end(), isDosNameCharacter);
}

struct Listed {
    std::string real;
    bool directory = false;
    std::string name;           // the short name part as shown
    std::string extension;      // the short extension as shown
    std::string realExtension;  // upper-cased, of a name shown under an alias
    bool aliased = false;
};

std::string shownName(const Listed& entry) {
    return entry.extension.empty() ? entry.name : entry.name + "." + entry.extension;
}

// A real name that fits 8.3 keeps its own case.
bool fitsShortName(Listed& entry) {
    std::string_view real = entry.real;
    std::size_t dot = real.find('.');
    if (dot == std::string_view::npos) {
        if (!isDosPart(real, 8)) return false;
        entry.name = entry.real;
        return true;
    }
    if (real.find('.', dot + 1) != std::string_view::npos) return false;
    if (!isDosPart(real.substr(0, dot), 8) || !isDosPart(real.substr(dot + 1), 3)) return false;
    entry.name = std::string(real.substr(0, dot));
    entry.extension = std::string(real.substr(dot + 1));
    return true;
}

// Upper-cased, blanks and dots left out, anything DOS cannot hold as "_".
std::string aliasBasis(std::string_view part) {
    std::string basis;
    for (char ch : part) {
        if (ch == ' ' || ch == '.') continue;
        basis.push_back(isDosNameCharacter(ch) ? upperCased(ch) : '_');
    }
    return basis;
}

void giveAlias(Listed& entry, std::set<std::string>& taken) {
    std::string_view real = entry.real;
    std::size_t dot = real.rfind('.');
    std::string basis = aliasBasis(dot == std::string_view::npos ? real : real.substr(0, dot));
    std::string extension = dot == std::string_view::npos ? "" : aliasBasis(real.substr(dot + 1));
    if (basis.empty()) basis = "_";
    entry.realExtension = extension;
    entry.extension = extension.substr(0, 3);
    entry.aliased = true;
    for (int number = 1;; ++number) {
        std::string tail = "~" + std::to_string(number);
        entry.name = basis.substr(0, 8 - tail.size()) + tail;
        if (taken.insert(upperCased(shownName(entry))).second) return;
    }
}

// Sorted case-insensitively, ties by the bytes, so that listings and aliases
// come out the same on every call.
bool listedBefore(const Listed& a, const Listed& b) {
    std::string upperA = upperCased(a.real);
    std::string upperB = upperCased(b.real);
    return upperA != upperB ? upperA < upperB : a.real < b.real;
}

std::vector<Listed> listCurrentDirectory() {
    std::error_code error;
    std::filesystem::directory_iterator entries(".", error);
    if (error) throw DeviceError{"Cannot read the directory: " + error.message()};
    std::vector<Listed> listed;
    for (const auto& entry : entries) {
        std::string real = entry.path().filename().string();
        if (real.empty() || real[0] == '.') continue;
        std::error_code statError;
        // Only what can be opened as a file or entered as a directory; a
        // device or pipe would hang a read.
        bool directory = entry.is_directory(statError);
        if (!directory && !entry.is_regular_file(statError)) continue;
        listed.push_back({real, directory, "", "", "", false});
    }
    std::sort(listed.begin(), listed.end(), listedBefore);
    std::set<std::string> taken;
    std::vector<Listed*> needAlias;
    for (Listed& entry : listed) {
        if (fitsShortName(entry)) taken.insert(upperCased(shownName(entry)));
        else needAlias.push_back(&entry);
    }
    for (Listed* entry : needAlias) giveAlias(*entry, taken);
    return listed;
}

// One part of a pattern in the fixed-width form of a DOS search: "*" turns
// the rest of the part into "?", the rest is padded with blanks.
std::string searchField(std::string_view part, std::size_t width) {
    std::string field;
    for (char ch : part) {
        if (field.size() == width) break;
        if (ch == '*') {
            field.resize(width, '?');
            break;
        }
        field.push_back(upperCased(ch));
    }
    field.resize(width, ' ');
    return field;
}

bool fieldMatches(const std::string& pattern, const std::string& text) {
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != text[i]) return false;
    return true;
}

bool hasWildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool matchesPattern(const Listed& entry, std::string_view pattern) {
    if (!hasWildcards(pattern))
        return sameIgnoringCase(entry.real, pattern) || sameIgnoringCase(shownName(entry), pattern);
    std::size_t dot = pattern.find('.');
    std::string_view namePart = pattern.substr(0, dot);
    std::string_view extensionPart = dot == std::string_view::npos ? "" : pattern.substr(dot + 1);
    if (!fieldMatches(searchField(namePart, 8), searchField(entry.name, 8))) return false;
    // A long extension is not cut to fit the pattern: "*.RCV" must not pick
    // up "notes.rcvbak" through its alias NOTES~1.RCV.
    std::string extension = entry.aliased ? entry.realExtension : upperCased(entry.extension);
    std::size_t width = std::max<std::size_t>(3, extension.size());
    return fieldMatches(searchField(extensionPart, width), searchField(extension, width));
}

void checkPattern(std::string_view pattern) {
    std::string why;
    if (pattern.empty()) why = "the pattern is empty";
    else if (pattern.find_first_of("/\\:") != std::string_view::npos) why = "only the current directory can be searched";
    else if (pattern.find("..") != std::string_view::npos) why = "the pattern holds \"..\"";
    else if (std::any_of(pattern.begin(), pattern.end(),
                         [](char ch) { return static_cast<unsigned char>(ch) < 32 || ch == 127; }))
        why = "the pattern holds a control character";
    if (!why.empty()) throw DeviceError{"Cannot search for " + quoted(pattern) + ": " + why};
}

}  // namespace

void checkFileName(std::string_view name) {
    std::string why;
    if (name.empty()) why = "the name is empty";
    else if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        why = "the name holds a path separator";
    else if (name == "." || name.find("..") != std::string_view::npos) why = "the name holds \"..\"";
    else if (hasWildcards(name)) why = "the name holds a wildcard";
    else
        for (char ch : name)
            if (static_cast<unsigned char>(ch) < 32 || ch == 127) why = "the name holds a control character";
    if (!why.empty()) throw DeviceError{"Cannot use the file name " + quoted(name) + ": " + why};
}

std::string diskName(std::string_view name) {
    checkFileName(name);
    std::error_code error;
    if (std::filesystem::exists(std::string(name), error)) return std::string(name);
    try {
        for (const Listed& entry : listCurrentDirectory())
            if (matchesPattern(entry, name)) return entry.real;
    } catch (const DeviceError&) {
        // An unreadable directory: the open that follows reports the failure.
    }
    return std::string(name);
}

namespace {

// A device or a pipe (or a link to one) is not even opened: opening some
// devices does something by itself. A directory fails with its own reason.
void refuseSpecialFile(const std::string& path, std::string_view what, std::string_view name) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        throw DeviceError{std::string(what) + " " + quoted(name) + ": not an ordinary file"};
}

// Reading, appending and rewriting at a path, with the name the user knows
// the file by for the messages.
constexpr std::size_t noLineLimit = std::string::npos;

bool isLineEndByte(char ch) { return ch == '\r' || ch == '\n'; }

// Whether the text read so far ends within a line longer than `lineLimit`;
// if so it is cut after the first lineLimit + 1 characters of that line.
// `lineStart` carries where the last line began from one read to the next.
bool cutAtLongLine(std::string& text, std::size_t from, std::size_t& lineStart, std::size_t lineLimit) {
    for (std::size_t at = from; at < text.size(); ++at) {
        if (isLineEndByte(text[at])) {
            lineStart = at + 1;
        } else if (at - lineStart >= lineLimit) {
            text.resize(at + 1);
            return true;
        }
    }
    return false;
}

std::string readBytesAt(const std::string& path, std::string_view name, std::size_t lineLimit = noLineLimit) {
    // Not blocking on the open, and no reading from anything but a file or a
    // directory (which fails with its own reason): a pipe would hang.
    refuseSpecialFile(path, "Cannot read", name);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail("Cannot open", name, errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))) {
        ::close(fd);
        throw DeviceError{"Cannot read " + quoted(name) + ": not an ordinary file"};
    }
    std::string text;
    std::size_t lineStart = 0;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            fail("Cannot read", name, error);
        }
        if (got == 0) break;
        const std::size_t from = text.size();
        text.append(buffer, static_cast<std::size_t>(got));
        if (lineLimit != noLineLimit && cutAtLongLine(text, from, lineStart, lineLimit)) break;
    }
    ::close(fd);
    return text;
}

std::string readTextAt(const std::string& path, std::string_view name) {
    std::string text = readBytesAt(path, name);
    if (auto mark = text.find(endOfFileMark); mark != std::string::npos) text.resize(mark);
    return text;
}

}  // namespace

namespace {

// The report a second signal ends from its handler. The endings are
// changed only while no channel is held, so that a handler that comes in
// between finds none.
std::vector<SignalEnding> heldEndings;
volatile std::sig_atomic_t heldReport = -1;

void releaseHeldReport(int fd) {
    if (fd < 0 || heldReport != fd) return;
    heldReport = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void writeFromHandler(int fd, std::string_view bytes) {
    ssize_t ignored = ::write(fd, bytes.data(), bytes.size());
    (void)ignored;
}

}  // namespace

AppendChannel::~AppendChannel() {
    releaseHeldReport(fd);
    if (fd >= 0) ::close(fd);
}

namespace {

void openAppendAt(AppendChannel& channel, const std::string& path, std::string_view name, AppendTarget target) {
    closeAppend(channel);
    // Read and write: the end of the text is looked for before appending.
    // Not blocking on the open: a pipe is refused, not waited on.
    refuseSpecialFile(path, "Cannot write", name);
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) fail("Cannot open", name, errno);
    channel.fd = fd;
    channel.name = std::string(name);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        closeAppend(channel);
        throw DeviceError{"Cannot write " + quoted(name) + ": not an ordinary file"};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (target == AppendTarget::Report) lockForWriting(fd, name);
    const AppendPoint point = prepareAppendPoint(fd, name, target);
    channel.lineEnd = channel.end = point.at;
    // The line end of a cut line and the line saying so go together: a cut
    // line ended without that note would read as whole.
    try {
        std::string start = lineStartAfter(point, target);
        if (target == AppendTarget::Report) start += unfinishedNoteAfter(fd, point, start, name);
        writeAll(fd, start, name, &channel);
    } catch (DeviceError& error) {
        channel.lineEnd = point.at;
        cutBackToLineEnd(channel, error);
        throw;
    }
}

}  // namespace

std::string readTextFile(std::string_view name) { return readTextAt(diskName(name), name); }

std::string readFileBytes(std::string_view name) { return readBytesAt(diskName(name), name); }

std::string readTextPath(std::string_view path) { return readTextAt(std::string(path), path); }

std::string readWholePath(std::string_view path) { return readBytesAt(std::string(path), path); }

std::string readFileBytesUpTo(std::string_view name, std::size_t lineLimit) {
    return readBytesAt(diskName(name), name, lineLimit);
}

std::string readPathUpTo(std::string_view path, std::size_t lineLimit) {
    return readBytesAt(std::string(path), path, lineLimit);
}

std::size_t longLineAt(std::string_view text, std::size_t lineLimit) {
    std::size_t lineStart = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (isLineEndByte(text[at])) lineStart = at + 1;
        else if (at - lineStart >= lineLimit) return lineStart;
    }
    return std::string_view::npos;
}

void openAppend(AppendChannel& channel, std::string_view name, AppendTarget target) {
    openAppendAt(channel, diskName(name), name, target);
}

void openAppendPath(AppendChannel& channel, std::string_view path) {
    openAppendAt(channel, std::string(path), path, AppendTarget::Report);
}

void writeAppend(AppendChannel& channel, std::string_view bytes) {
    try {
        writeAll(channel.fd, bytes, channel.name, &channel);
    } catch (DeviceError& error) {
        cutBackToLineEnd(channel, error);
        throw;
    }
}

void writeAppend(AppendChannel& channel, std::span<const std::string_view> parts) {
    try {
        writeAllGathered(channel.fd, parts, channel.name, &channel);
    } catch (DeviceError& error) {
        cutBackToLineEnd(channel, error);
        throw;
    }
}

void installWriterWait(const WriterWait* wait) { writerWait = wait; }

void closeAppend(AppendChannel& channel) {
    if (channel.fd < 0) return;
    releaseHeldReport(channel.fd);
    int fd = channel.fd;
    channel.fd = -1;
    if (::close(fd) != 0) fail("Cannot write", channel.name, errno);
}

void holdForSignalEnding(const AppendChannel& channel, std::span<const SignalEnding> endings) {
    heldReport = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    heldEndings.assign(endings.begin(), endings.end());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    heldReport = channel.fd;
}

// Only what the file itself says is trusted: the handler may have come in
// between a write and the channel's note of it. Another signal handled
// first may have ended the report already.
void endHeldReportFromHandler(int signal) {
    const int fd = heldReport;
    if (fd < 0) return;
    const SignalEnding* ending = nullptr;
    for (const SignalEnding& held : heldEndings)
        if (held.signal == signal) ending = &held;
    if (ending == nullptr) return;
    struct stat status {};
    if (::fstat(fd, &status) != 0) return;
    char tail[160];
    const off_t from = std::max<off_t>(0, status.st_size - static_cast<off_t>(sizeof tail));
    const ssize_t got = ::pread(fd, tail, static_cast<std::size_t>(status.st_size - from), from);
    if (got < 0) return;
    const std::string_view last(tail, static_cast<std::size_t>(got));
    for (const SignalEnding& held : heldEndings)
        if (last.ends_with(held.line)) return;
    if (last.ends_with('\r')) {
        writeFromHandler(fd, "\n");
    } else if (!last.empty() && !last.ends_with('\n')) {
        writeFromHandler(fd, crlf);
        writeFromHandler(fd, cutShortLine);
        writeFromHandler(fd, crlf);
    }
    writeFromHandler(fd, ending->line);
}

void appendTextFile(std::string_view name, std::string_view bytes, AppendTarget target) {
    AppendChannel channel;
    openAppend(channel, name, target);
    writeAppend(channel, bytes);
    closeAppend(channel);
}

namespace {

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The file a rewrite replaces: a symbolic link is followed to the file it
// names, so that the link stays a link and the file it shares is changed.
std::string followLinks(std::string path, std::string_view name) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string target(PATH_MAX + 1, '\0');
        ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) fail("Cannot write", name, errno);
        if (static_cast<std::size_t>(length) >= target.size()) fail("Cannot write", name, ENAMETOOLONG);
        target.resize(static_cast<std::size_t>(length));
        std::size_t slash = path.rfind('/');
        if (target.front() != '/' && slash != std::string::npos) target = path.substr(0, slash + 1) + target;
        path = target;
    }
    fail("Cannot write", name, ELOOP);
}

// Temporary files of a rewrite are named ".NAME.zvtmpXXXXXX" beside the file
// they replace: a dot name, so that the directory listing never shows them,
// and a mark of this program, so that a leftover is known for what it is.
// Where the file system offers it, the file has no name until it is
// complete, and has one only for the moment between its naming and the rename.
constexpr std::string_view temporaryMark = ".zvtmp";
constexpr std::size_t temporaryTail = 6;

bool isTemporaryName(std::string_view entryName) {
    const std::size_t suffix = temporaryMark.size() + temporaryTail;
    if (entryName.size() < 2 + suffix || entryName.front() != '.') return false;
    if (entryName.substr(entryName.size() - suffix, temporaryMark.size()) != temporaryMark) return false;
    return std::all_of(entryName.end() - temporaryTail, entryName.end(),
                       [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; });
}

// A temporary file is locked for as long as its rewrite runs; the lock goes
// with the process, however it ends. So an unlocked one was abandoned.
void removeIfAbandoned(const std::string& entryName) {
    int fd = ::open(entryName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(entryName.c_str(), &named) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev)
        ::unlink(entryName.c_str());
    ::close(fd);
}

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string temporaryPattern(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    return prefix + "." + base + std::string(temporaryMark) + std::string(temporaryTail, 'X');
}

// The file the new text goes into: one without a name, which gets one only
// when complete, so that a rewrite stopped half way (the program killed,
// the machine down) leaves nothing behind; where the file system or /proc
// does not offer that, a named temporary file beside the old one. Locked
// before anyone may see it, so that a clean-up never takes it.
void openTemporary(ReplacementFile& file) {
    // The unnamed file is named through /proc when complete.
    if (::access("/proc/self/fd", X_OK) == 0)
        file.fd = ::open(directoryOf(file.path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (file.fd < 0) {
        file.temporary = temporaryPattern(file.path);
        file.fd = ::mkostemp(file.temporary.data(), O_CLOEXEC);
        if (file.fd < 0) fail("Cannot write", file.name, errno);
    }
    ::flock(file.fd, LOCK_EX);
}

// A name for the unnamed file beside its target; false where none can be had.
bool nameTemporary(ReplacementFile& file) {
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = temporaryPattern(file.path);
        char* tail = temporary.data() + temporary.size() - temporaryTail;
        static std::random_device random;
        static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (std::size_t i = 0; i < temporaryTail; ++i) tail[i] = letters[random() % letters.size()];
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            file.temporary = temporary;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void replaceTextAt(const std::string& diskPath, std::string_view name, std::string_view bytes) {
    ReplacementFile file;
    openReplacementAt(file, diskPath, name);
    writeReplacement(file, bytes);
    commitReplacement(file);
}

}  // namespace

void openReplacementAt(ReplacementFile& file, const std::string& diskPath, std::string_view name) {
    file.name = std::string(name);
    file.path = followLinks(diskPath, name);
    file.mode = 0666 & ~currentUmask();
    struct stat old {};
    if (::stat(file.path.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) throw DeviceError{"Cannot write " + quoted(name) + ": not an ordinary file"};
        file.mode = old.st_mode & 07777;
        file.owner = old;
        if ((file.mode & 0222) == 0 || ::access(file.path.c_str(), W_OK) != 0)
            throw DeviceError{"Cannot write " + quoted(name) + ": the file is read-only"};
    }
    openTemporary(file);
}

void openReplacementPath(ReplacementFile& file, std::string_view path) {
    openReplacementAt(file, std::string(path), path);
}

void writeReplacement(ReplacementFile& file, std::string_view bytes) { writeAll(file.fd, bytes, file.name); }

void writeReplacement(ReplacementFile& file, std::span<const std::string_view> parts) {
    writeAllGathered(file.fd, parts, file.name, nullptr);
}

// The old owner and group (where this process may set them: else the group
// alone, else neither) and the permission bits, all on disk; then the new
// file takes the old one's place.
void commitReplacement(ReplacementFile& file) {
    if (file.owner && ::fchown(file.fd, file.owner->st_uid, file.owner->st_gid) != 0) {
        int ignored = ::fchown(file.fd, static_cast<uid_t>(-1), file.owner->st_gid);
        (void)ignored;
    }
    if (::fchmod(file.fd, file.mode) != 0 || ::fsync(file.fd) != 0) fail("Cannot write", file.name, errno);
    if (file.temporary.empty() && !nameTemporary(file)) fail("Cannot write", file.name, errno);
    // Renamed while still locked, so that a clean-up never takes it.
    if (::rename(file.temporary.c_str(), file.path.c_str()) != 0) fail("Cannot write", file.name, errno);
    file.temporary.clear();
    ::close(file.fd);
    file.fd = -1;
}

ReplacementFile::~ReplacementFile() {
    if (!temporary.empty()) ::unlink(temporary.c_str());
    if (fd >= 0) ::close(fd);
}

void replaceTextFile(std::string_view name, std::string_view bytes) { replaceTextAt(diskName(name), name, bytes); }

void replaceTextPath(std::string_view path, std::string_view bytes) { replaceTextAt(std::string(path), path, bytes); }

bool sameFilePath(std::string_view first, std::string_view second) {
    struct stat a {};
    struct stat b {};
    return ::stat(std::string(first).c_str(), &a) == 0 && ::stat(std::string(second).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

EntryKind entryKind(std::string_view name) {
    struct stat status {};
    if (::lstat(diskName(name).c_str(), &status) != 0) return EntryKind::Missing;
    if (S_ISREG(status.st_mode)) return EntryKind::OrdinaryFile;
    return S_ISLNK(status.st_mode) ? EntryKind::SymbolicLink : EntryKind::Other;
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

void removeLeftoverTemporaryFiles() {
    DIR* directory = ::opendir(".");
    if (directory == nullptr) return;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(directory))
        if (isTemporaryName(entry->d_name)) candidates.emplace_back(entry->d_name);
    ::closedir(directory);
    for (const std::string& candidate : candidates) removeIfAbandoned(candidate);
}

std::vector<DirectoryEntry> findEntries(std::string_view pattern, bool withDirectories) {
    checkPattern(pattern);
    std::vector<DirectoryEntry> found;
    for (const Listed& entry : listCurrentDirectory()) {
        if (entry.directory && !withDirectories) continue;
        if (matchesPattern(entry, pattern)) found.push_back({entry.name, entry.extension, entry.directory, entry.real});
    }
    return found;
}

std::uint64_t freeDiskBytes() { return installed->freeBytes(); }

long DiskSystem::write(int fd, const char* bytes, std::size_t count) { return ::write(fd, bytes, count); }

long DiskSystem::writeGathered(int fd, const iovec* parts, int count) { return ::writev(fd, parts, count); }

std::uint64_t DiskSystem::freeBytes() {
    struct statvfs space {};
    if (::statvfs(".", &space) != 0) return 0;
    return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

void installDiskSystem(DiskSystem* system) { installed = system != nullptr ? system : &machine; }

}  // namespace zv
