/*
 * Drives a program through a private tmux server by running the tmux client once per action and
 * reading what it prints, and follows processes through /proc. Each session call goes through
 * TmuxSession::tmux, which names the server and hands the arguments to runCommand; that spawns
 * without a shell, gathers the output and reaps the child. Screens come back as plain text or, by
 * way of parseStyledCapture, as coloured cells. Input reaches the program asynchronously, so a
 * test sends keys, waits for their effect with one of the polling waits and then reads. exitStatus
 * belongs after waitUntilEnded has returned true.
 */
#include "support/tmux.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Handed to posix_spawnp, so that children inherit the environment as it is at that moment,
// changes by setenv included.
extern char** environ;

namespace zv::testing {
namespace {

constexpr auto pollInterval = std::chrono::milliseconds(20);

// Follows the shell's convention: an exit with 3 gives 3, an end by SIGKILL (9) gives 137.
int waitStatusToCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The byte length of the UTF-8 character that starts with `lead`.
std::size_t utf8Length(unsigned char lead) {
    // Tested from the highest down, since 0xF0 would pass the lower bounds too. A stray
    // continuation byte (0x80 to 0xBF) counts as 1, so a scan still moves on.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

std::vector<std::string> utf8Characters(const std::string& line) {
    std::vector<std::string> characters;
    for (std::size_t at = 0; at < line.size();) {
        // Cut to the bytes left, so that a character broken off at the end of the line becomes a
        // shorter last piece.
        std::size_t length = std::min(utf8Length(static_cast<unsigned char>(line[at])), line.size() - at);
        characters.push_back(line.substr(at, length));
        at += length;
    }
    return characters;
}

// "1;31" gives {1, 31}; an empty item stands for 0, so ";1" gives {0, 1}.
std::vector<int> sgrParameters(const std::string& text) {
    std::vector<int> parameters;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ';')) parameters.push_back(item.empty() ? 0 : std::stoi(item));
    // Empty text yields no item at all, yet a bare "ESC [ m" means reset, as 0 does.
    if (parameters.empty()) parameters.push_back(0);
    return parameters;
}

// Works from left to right on the style in force, so "0;1;31" clears first and then sets bold red.
// Bright colours follow the eight plain ones: 34 gives 4, 94 gives 12. Codes not listed change
// nothing.
void applySgr(StyledCell& style, const std::vector<int>& parameters) {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        int p = parameters[i];
        if (p == 0) style = StyledCell{};
        else if (p == 1) style.bold = true;
        else if (p == 22) style.bold = false;
        else if (p == 5) style.blink = true;
        else if (p == 25) style.blink = false;
        else if (p >= 30 && p <= 37) style.foreground = p - 30;
        else if (p == 39) style.foreground = -1;
        else if (p >= 40 && p <= 47) style.background = p - 40;
        else if (p == 49) style.background = -1;
        else if (p >= 90 && p <= 97) style.foreground = p - 90 + 8;
        else if (p >= 100 && p <= 107) style.background = p - 100 + 8;
        else if ((p == 38 || p == 48) && i + 2 < parameters.size() && parameters[i + 1] == 5) {
            (p == 38 ? style.foreground : style.background) = parameters[i + 2];
            // Steps over the 5 and the colour number; read as codes of their own, the tail of
            // "38;5;1" would switch on blink and bold.
            i += 2;
        }
    }
}

// Where tmux keeps the socket of a server named with -L; an empty TMUX_TMPDIR counts as unset.
std::string tmuxSocketPath(const std::string& socket) {
    const char* directory = std::getenv("TMUX_TMPDIR");
    return std::string(directory != nullptr && *directory ? directory : "/tmp") + "/tmux-" + std::to_string(::getuid()) +
           "/" + socket;
}

}  // namespace

TempDirectory::TempDirectory() {
    // A writable array, because mkdtemp puts the real name in place of the X's.
    char pattern[] = "/tmp/zv-e2e-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    path = pattern;
}

TempDirectory::~TempDirectory() {
    // Takes the error in place of an exception, which must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A file that cannot be opened reads as "".
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

namespace {

// The state letter of a process ('Z' for a zombie), or 0 when there is none.
char processState(int pid) {
    if (pid <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    if (!std::getline(in, fields)) return 0;
    // The name stands in parentheses and may itself hold spaces and ')', so the last ')' ends it:
    // in "12 (a) b) S 1" the state is the S two places on.
    const std::size_t nameEnd = fields.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < fields.size() ? fields[nameEnd + 2] : 0;
}

}  // namespace

bool processExists(int pid) { return processState(pid) != 0; }

// Looks at the process before the clock, so even 0 seconds gets one look, and returns early once
// the process has ended.
bool processOutlives(int pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const char state = processState(pid);
        if (state == 0 || state == 'Z') return false;
        if (std::chrono::steady_clock::now() > until) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

double secondsUntilEnded(int pid, const std::function<void()>& send, double limit) {
    // Started before `send`, so the time the sending takes is counted too.
    const auto start = std::chrono::steady_clock::now();
    send();
    processOutlives(pid, limit);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int threadCount(int pid) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error) return 0;
    int count = 0;
    for ([[maybe_unused]] const auto& task : tasks) ++count;
    return count;
}

// When time runs out this returns the last count, which is below `count`; the caller has to
// compare.
int threadCountOnceAtLeast(int pid, int count, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int threads = threadCount(pid);
    while (threads < count && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        threads = threadCount(pid);
    }
    return threads;
}

std::vector<int> sessionMembers(int leader) {
    std::vector<int> members;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Entries such as "self" or "meminfo" are not processes.
        if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(leader)) continue;
        std::ifstream in(entry.path() / "stat");
        std::string fields;
        if (!std::getline(in, fields)) continue;  // ended meanwhile
        // After the name: state, parent, process group, session.
        std::istringstream rest(fields.substr(fields.rfind(')') + 1));
        std::string state;
        int parent = 0, group = 0, session = 0;
        if (rest >> state >> parent >> group >> session && session == leader) members.push_back(std::stoi(name));
    }
    return members;
}

// Blocks until the output ends and the child is reaped. `arguments` must hold at least the
// program's name. A program that cannot be spawned gives status -1 and a message as output, while
// a failed pipe throws.
CommandResult runCommand(const std::vector<std::string>& arguments, const std::string& directory) {
    int pipeEnds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2 as
    // its output and error stay open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without this the child would share the tests' standard input and could wait on it.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> argv;
    // The pointers lead into `arguments`, which outlives the spawn; the cast only suits the C
    // signature.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Returns the error number itself and leaves errno aside; on failure there is no child to wait
    // for.
    int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    CommandResult result;
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        result.output = "cannot run " + arguments[0];
        return result;
    }
    char buffer[4096];
    // Reads to the end before waiting: a child that fills the pipe blocks until it is read, and
    // waitpid would then never return. The end comes only when every write end is closed, hence
    // the parent's own close above.
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = waitStatusToCode(status);
    return result;
}

// For "ESC [1;31mA" the scan stops at the 'm', "1;31" goes to applySgr, and A becomes a bold cell
// with foreground 1. The style lives outside the rows, so a line end leaves it as it is.
StyledScreen parseStyledCapture(const std::string& capture) {
    // Begins with one empty row, so that back() is valid from the first character.
    StyledScreen screen(1);
    StyledCell style;
    for (std::size_t at = 0; at < capture.size();) {
        char ch = capture[at];
        if (ch == '\n') {
            screen.emplace_back();
            ++at;
        } else if (ch == '\x1b' && at + 1 < capture.size() && capture[at + 1] == '[') {
            std::size_t end = at + 2;
            while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7e)) ++end;
            // Other control sequences are skipped whole, and one cut short ends the loop, as `at`
            // then passes the end.
            if (end < capture.size() && capture[end] == 'm')
                applySgr(style, sgrParameters(capture.substr(at + 2, end - at - 2)));
            at = end + 1;
        } else if (ch == '\x1b') {
            at += 2;  // a two-character escape, such as a character set choice
        } else {
            std::size_t length = std::min(utf8Length(static_cast<unsigned char>(ch)), capture.size() - at);
            StyledCell cell = style;
            cell.glyph = capture.substr(at, length);
            screen.back().push_back(cell);
            at += length;
        }
    }
    // The line end after the last row has opened one row too many; an empty capture gives no rows.
    if (screen.back().empty()) screen.pop_back();
    return screen;
}

// Counts UTF-8 characters, not bytes, so a line-drawing character takes one column. From "abc",
// column 3 and length 3 give "c" and two blanks; a row outside the screen gives blanks only.
std::string screenText(const std::vector<std::string>& lines, int row, int column, int length) {
    std::vector<std::string> characters;
    if (row >= 1 && row <= static_cast<int>(lines.size()))
        characters = utf8Characters(lines[static_cast<std::size_t>(row - 1)]);
    std::string text;
    for (int c = column; c < column + length; ++c)
        text += c >= 1 && c <= static_cast<int>(characters.size()) ? characters[static_cast<std::size_t>(c - 1)] : " ";
    return text;
}

TmuxSession::TmuxSession(const std::string& binary, const std::string& directory, TerminalSize size,
                         const std::string& terminalType) {
    static std::atomic<int> sessions{0};
    // The process id keeps test programs running side by side apart, the counter the sessions
    // within one, so each has its own server.
    socket_ = "zv-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions);
    target_ = "zv";
    // The status line is off so that the pane gets the whole size; the
    // options are set before the program starts, so that none of its end is missed.
    CommandResult started =
        tmux({"set-option", "-g", "status", "off", ";", "set-option", "-g", "remain-on-exit", "on", ";", "set-option",
              "-g", "default-terminal", terminalType, ";", "new-session", "-d", "-s", target_, "-x",
              std::to_string(size.columns), "-y", std::to_string(size.rows), "-c", directory,
              // More than one word, so that tmux runs it without a shell
              // and the pane's process is the program itself.
              "--", "env", binary});
    // Also reached when tmux is not installed, since runCommand then reports -1.
    if (started.status != 0) throw std::runtime_error("tmux did not start: " + started.output);
}

TmuxSession::~TmuxSession() {
    // Before the socket is removed, as the client reaches the server through it. The server serves
    // this session alone, so no other is touched.
    tmux({"kill-server"});
    std::error_code ignored;
    std::filesystem::remove(tmuxSocketPath(socket_), ignored);
}

CommandResult TmuxSession::tmux(std::vector<std::string> arguments) {
    // These options must precede the command; the empty configuration keeps the user's own
    // settings out of the tests. A ";" passed as an argument separates tmux commands, which lets
    // the constructor send several in one call.
    arguments.insert(arguments.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return runCommand(arguments);
}

void TmuxSession::sendKeys(const std::vector<std::string>& keyNames) {
    std::vector<std::string> arguments = {"send-keys", "-t", target_};
    arguments.insert(arguments.end(), keyNames.begin(), keyNames.end());
    tmux(arguments);
}

// With -l tmux looks up no key names, so "Up" types two letters, where sendKeys would press the
// arrow.
void TmuxSession::sendText(const std::string& text) { tmux({"send-keys", "-t", target_, "-l", text}); }

void TmuxSession::resize(TerminalSize size) {
    tmux({"resize-window", "-t", target_, "-x", std::to_string(size.columns), "-y", std::to_string(size.rows)});
}

std::vector<std::string> TmuxSession::screenLines() {
    std::vector<std::string> lines;
    std::stringstream stream(tmux({"capture-pane", "-p", "-t", target_}).output);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::string TmuxSession::screen() { return tmux({"capture-pane", "-p", "-t", target_}).output; }

StyledScreen TmuxSession::styledScreen() {
    // -e adds the colour sequences and -N keeps trailing blanks, so coloured blanks at the end of
    // a row become cells too.
    return parseStyledCapture(tmux({"capture-pane", "-p", "-e", "-N", "-t", target_}).output);
}

// Line ends are stripped so that a value compares exactly, "1" and not "1\n".
std::string TmuxSession::query(const std::string& format) {
    std::string text = tmux({"display-message", "-p", "-t", target_, format}).output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Searches the capture with its line ends, so text that runs over two rows is not found.
bool TmuxSession::waitForText(const std::string& text, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (screen().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

bool TmuxSession::waitUntil(const std::string& format, const std::string& value, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (query(format) == value) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

// `env` replaces itself with the program, so this process id is the program's own.
int TmuxSession::panePid() { return std::stoi(query("#{pane_pid}")); }

// tmux writes this line into a pane that stays after its program ended,
// once it knows the exit status.
const std::string deadPaneNote = "Pane is dead (";

bool TmuxSession::waitUntilEnded(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // A dead pane alone is not enough: the note shows that the status is known, which
        // exitStatus relies on.
        if (query("#{pane_dead}") == "1") {
            if (screen().find(deadPaneNote) != std::string::npos) return true;
            // tmux now and then misses the SIGCHLD of the pane and leaves it
            // unreaped; a child of its own that ends makes it reap them all.
            tmux({"run-shell", "true"});
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

int TmuxSession::exitStatus() {
    std::string status = query("#{pane_dead_status}");
    if (!status.empty()) return std::stoi(status);
    // A program ended by a signal has no status, only the note "(signal N, ...".
    std::string text = screen();
    std::size_t note = text.find(deadPaneNote + "signal ");
    if (note == std::string::npos) return -1;
    // 7 is the length of "signal ", and stoi stops at the comma: "Pane is dead (signal 9," gives
    // 137, matching waitStatusToCode.
    return 128 + std::stoi(text.substr(note + deadPaneNote.size() + 7));
}

}  // namespace zv::testing
