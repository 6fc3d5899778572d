// Runs the built program in a detached tmux session of a given size, types
// into it and reads its screen, for end-to-end tests of the real terminal.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zv::testing {

// A fresh directory under /tmp, removed with everything in it at the end.
struct TempDirectory {
    std::string path;
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& bytes);

struct CommandResult {
    int status = -1;     // exit code, or 128 + signal
    std::string output;  // standard output and error together
};

// Runs a program found on PATH with these arguments (no shell), in
// `directory` when one is given.
CommandResult runCommand(const std::vector<std::string>& arguments, const std::string& directory = "");

// Whether process `pid` exists; a zombie, ended but not reaped, counts.
bool processExists(int pid);
// Whether process `pid` is still alive `seconds` later. A process that its
// parent has left is reaped by whoever adopts it, in its own time, so here a
// zombie counts as ended.
bool processOutlives(int pid, double seconds);
// The seconds from calling `send` until process `pid` has ended (a zombie
// counts, as above), to within 20 ms; at most `limit`.
double secondsUntilEnded(int pid, const std::function<void()>& send, double limit);
// The threads of process `pid`; 0 when there is no such process.
int threadCount(int pid);
// The threads of process `pid` once there are at least `count` of them, or
// once `seconds` have passed.
int threadCountOnceAtLeast(int pid, int count, double seconds);
// The processes of the session that process `leader` leads, other than it.
std::vector<int> sessionMembers(int leader);

struct TerminalSize {
    int columns = 80;
    int rows = 25;
};

// One cell of the pane as tmux reports it: the glyph (UTF-8) and its colours
// as terminal colour numbers, -1 for the terminal's default.
struct StyledCell {
    std::string glyph = " ";
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
};
using StyledScreen = std::vector<std::vector<StyledCell>>;

// Parses the output of "capture-pane -e -N -p" (attributes carry over from
// one line to the next, as tmux writes only the changes).
StyledScreen parseStyledCapture(const std::string& capture);

// `length` characters of a captured screen from `row`, `column` (both from 1,
// as the program counts them); blanks past the end of a line.
std::string screenText(const std::vector<std::string>& lines, int row, int column, int length);

class TmuxSession {
public:
    // Starts `binary` in `directory` on its own tmux server. The pane stays
    // after the program ends, so that its end can be inspected.
    TmuxSession(const std::string& binary, const std::string& directory, TerminalSize size = {},
                const std::string& terminalType = "tmux-256color");
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Keys by tmux name: "F10", "Up", "Enter", "Escape", "C-c", or a single character.
    void sendKeys(const std::vector<std::string>& keyNames);
    void sendText(const std::string& text);  // typed literally
    void resize(TerminalSize size);

    std::vector<std::string> screenLines();  // the pane, one line per row
    std::string screen();                    // the same, joined with line ends
    StyledScreen styledScreen();
    // A tmux format about the pane, e.g. "#{pane_dead}".
    std::string query(const std::string& format);

    bool waitForText(const std::string& text, double seconds = 10);
    bool waitUntil(const std::string& format, const std::string& value, double seconds = 10);
    // Until the program has ended and tmux has seen how.
    bool waitUntilEnded(double seconds = 10);
    int panePid();
    int exitStatus();  // of the ended program

private:
    CommandResult tmux(std::vector<std::string> arguments);
    std::string socket_;
    std::string target_;
};

}  // namespace zv::testing
