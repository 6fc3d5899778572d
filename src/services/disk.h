// Text files in the current directory, with the rules of the program's data
// files: reading stops at the first character 26; appending creates a missing
// file, never removes text and starts on a line of its own; lines the program
// writes end with CR LF. Every failure arrives as a DeviceError whose message
// names the file and the reason.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/services.h"

struct iovec;

namespace zv {

constexpr char endOfFileMark = 26;
inline constexpr std::string_view crlf = "\r\n";

// Letters, digits and the marks a DOS file name may hold.
bool isDosNameCharacter(char ch);

// Refuses names that could leave the current directory, that hold control
// characters or wildcards, or that are empty; the message says why.
void checkFileName(std::string_view name);

// The name on disk of an existing file or directory: the name itself, or the
// entry it matches case-insensitively or through its short alias. A name
// that matches nothing comes back unchanged (a new file keeps it as given).
std::string diskName(std::string_view name);

// The text of a file, up to its first character 26.
std::string readTextFile(std::string_view name);
// Every byte of a file, character 26 and what follows it too: for a rewrite
// that must keep, or refuse to drop, what no reader sees.
std::string readFileBytes(std::string_view name);
// The same up to the first line longer than `lineLimit` characters (a CR or
// a LF ends a line), of which only the first lineLimit + 1 are kept: enough
// for a reader to refuse that line without holding all of it.
std::string readFileBytesUpTo(std::string_view name, std::size_t lineLimit);
// Where the first line longer than `lineLimit` characters begins; npos when
// there is none.
std::size_t longLineAt(std::string_view text, std::size_t lineLimit);

// An append starts at a character 26 only when it lies within the last 256
// bytes with nothing but marks, blanks, tabs and line ends after it; else at
// the physical end. A site file is read only up to its first mark, so an
// append to one that holds a mark with text after it is refused unchanged.
enum class AppendTarget { Report, SiteFile };
void appendTextFile(std::string_view name, std::string_view bytes, AppendTarget target = AppendTarget::Report);
// Writes the whole file anew through a temporary file renamed over the old
// one, so that a failure leaves the old file whole. A symbolic link is
// followed and stays a link: the file it names is the one replaced. Keeps the
// permission bits, and the owner and group where the process may set them;
// refuses a file the user may not write, or one that is no ordinary file.
void replaceTextFile(std::string_view name, std::string_view bytes);

// The same for a path given on the command line, taken as it is: any
// directory, no matching of DOS names. An append to it is a report's.
std::string readTextPath(std::string_view path);
// The whole of the file, its end-of-file marks and what follows them too.
std::string readWholePath(std::string_view path);
std::string readPathUpTo(std::string_view path, std::size_t lineLimit);
void replaceTextPath(std::string_view path, std::string_view bytes);

// A rewrite written in parts: the new text goes into a temporary file beside
// the old one (one without a name where the file system allows) and takes
// the old one's place only on commit, with the rules of replaceTextFile. One
// not committed leaves nothing behind, however the program ends.
struct ReplacementFile {
    int fd = -1;
    std::string path;       // the file replaced, links followed
    std::string name;       // as the user knows it, for messages
    std::string temporary;  // its name while it has one
    mode_t mode = 0;
    std::optional<struct stat> owner;  // the old file's owner and group, when there is one
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();
};
void openReplacementAt(ReplacementFile& file, const std::string& diskPath, std::string_view name);
void openReplacementPath(ReplacementFile& file, std::string_view path);
void writeReplacement(ReplacementFile& file, std::string_view bytes);
void writeReplacement(ReplacementFile& file, std::span<const std::string_view> parts);
void commitReplacement(ReplacementFile& file);
// Whether two paths name one existing file, through links and other names.
bool sameFilePath(std::string_view first, std::string_view second);

// What a name of the current directory is, the entry itself: a symbolic
// link is not followed.
enum class EntryKind { Missing, OrdinaryFile, SymbolicLink, Other };
EntryKind entryKind(std::string_view name);

// Removes from the current directory what rewrites stopped half way (the
// program killed, the machine down) left behind: only this user's temporary
// files as the rewrites name them, and only those no running rewrite holds,
// so that a second running copy of the program is never disturbed.
void removeLeftoverTemporaryFiles();

// A write past the file-size limit (ulimit -f) then fails with its own
// error, as on a full disk, instead of SIGXFSZ ending the program unseen.
void ignoreFileSizeSignal();

// The line a report gets after a last line that an earlier writer cut
// short (a kill, a crash, a full disk), so that the fragment is never read
// as a whole line. It can never be taken for a conflict line.
inline constexpr std::string_view cutShortLine = "*** The line above was cut short: its report is incomplete ***";

// What an append to a report file looks for in the file's last report: its
// title, the totals that end it, and the lines (starting "*** ") that say
// it is incomplete. A last report whose title or conflict lines no totals
// and no such line follow gets this line first, so that the next report
// never reads as the rest of one that a kill, a full disk or F10 stopped.
// Only the last megabyte or so is read: a report file may be gigabytes.
inline constexpr std::string_view reportTitleLine = "                       Zendrovar Conflict Report";
inline constexpr std::string_view computationsTotalLabel = "Total Computations completed:";
inline constexpr std::string_view noConflictsTotalLine = "No Conflicts Found with these site frequencies!";
inline constexpr std::string_view unfinishedReportLine = "*** The report above has no totals: it is incomplete ***";

// Another writer holds a report file: the append waits until it is done.
// `notice` is told once, before the wait, with a line saying so; `poll` is
// called about twenty times a second while the wait lasts and may throw to
// give it up; `over` once the file is this writer's. Without one the wait
// is silent.
struct WriterWait {
    std::function<void(const std::string& notice)> notice;
    std::function<void()> poll;
    std::function<void()> over;
};
// Installs the wait that report appends use (not owned); nullptr: silent.
void installWriterWait(const WriterWait* wait);

// One open append descriptor; every write goes to the disk at once. A
// report file is opened for appending and held under an exclusive lock
// (flock) until it is closed, so that two writers never mix their reports:
// the second waits for the first. A write that fails takes the part of a
// line it leaves off the file again, back to the last line end this
// channel wrote; nothing before the channel's first byte is ever cut.
struct AppendChannel {
    int fd = -1;
    std::string name;
    long long lineEnd = 0;  // after the last whole line this channel wrote
    long long end = 0;      // after the last byte it wrote
    AppendChannel() = default;
    AppendChannel(const AppendChannel&) = delete;
    AppendChannel& operator=(const AppendChannel&) = delete;
    ~AppendChannel();
};
void openAppend(AppendChannel& channel, std::string_view name, AppendTarget target = AppendTarget::Report);
void openAppendPath(AppendChannel& channel, std::string_view path);
void writeAppend(AppendChannel& channel, std::string_view bytes);
// The parts one after the other, in as few writes as the system allows:
// small writes cost the file system far more per byte than large ones.
void writeAppend(AppendChannel& channel, std::span<const std::string_view> parts);
void closeAppend(AppendChannel& channel);

// A report a second signal ends at once, from the signal handler itself:
// the channel's file gets the line its signal is given here (made in
// advance, as a handler formats nothing), after the line saying the last
// line was cut short when it was, unless the file already ends with one of
// these lines. One channel at a time; closing it lets it go.
struct SignalEnding {
    int signal;
    std::string line;  // with its line end
};
void holdForSignalEnding(const AppendChannel& channel, std::span<const SignalEnding> endings);
// Async-signal-safe; nothing when no channel is held.
void endHeldReportFromHandler(int signal);

// A directory entry as a DOS directory search reports it.
struct DirectoryEntry {
    std::string name;       // name part, up to 8 characters
    std::string extension;  // up to 3 characters, "" when none
    bool directory = false;
    std::string diskName;  // the real name in the directory
};

// Entries of the current directory that match an 8.3 pattern with "*" and
// "?", case-insensitively, sorted by their real names (the directory order
// of this host). Only regular files and directories are entries; dot files
// are hidden and never returned; directories only when asked for. A name
// that fits 8.3 is shown in its own case; any other gets a short alias
// NAME~n.EXT, stable for as long as the set of names stays the same. A
// pattern without wildcards also matches the real name itself,
// case-insensitively. Throws when the pattern names a drive or a path, or
// when the directory cannot be read.
std::vector<DirectoryEntry> findEntries(std::string_view pattern, bool withDirectories);

// Free bytes on the file system of the current directory.
std::uint64_t freeDiskBytes();

// Where the writes of the files and the figure of free space go to: the
// machine, unless another is put in place (the tests' failing disk).
class DiskSystem {
public:
    virtual ~DiskSystem() = default;
    // As the write system call: the bytes written, or -1 with errno set.
    virtual long write(int fd, const char* bytes, std::size_t count);
    // As the writev system call.
    virtual long writeGathered(int fd, const struct iovec* parts, int count);
    // Free bytes on the file system of the current directory, 0 when unknown.
    virtual std::uint64_t freeBytes();
};
// Installs the disk system that the functions above use (not owned);
// nullptr puts the machine's own back.
void installDiskSystem(DiskSystem* system);

}  // namespace zv
