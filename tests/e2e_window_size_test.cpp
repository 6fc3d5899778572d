// The real program on a pseudo-terminal whose size the test sets, standing in
// for a terminal window that honours (or ignores) the request to grow: a
// window smaller than 80x25 is asked once to grow, and when it did, its old
// size is asked back at the end, unless the user has chosen another since.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/tmux.h"

extern char** environ;

namespace zv::testing {
namespace {

const std::string binary = ZV_BINARY;
const std::string menuText = "Pick Site Data File";
const std::string f10 = "\x1b[21~";

std::string sizeRequest(TerminalSize size) {
    return "\x1b[8;" + std::to_string(size.rows) + ";" + std::to_string(size.columns) + "t";
}

// The window-size requests in a terminal's output, in order.
std::vector<std::string> sizeRequests(const std::string& output) {
    static const std::regex request("\x1b\\[8;[0-9]+;[0-9]+t");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), request); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

// The program on the slave side of a pseudo-terminal, as its controlling
// terminal, so that a new size set on the master reaches it as SIGWINCH.
class PseudoTerminal {
public:
    PseudoTerminal(const std::string& directory, TerminalSize size) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        const std::string slave = ::ptsname(master_);
        resize(size);
        std::vector<std::string> environment = {"TERM=xterm-256color"};
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "TERM=", 5) != 0) environment.emplace_back(*entry);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = binary;
        char* argv[] = {program.data(), nullptr};

        child_ = ::fork();
        if (child_ < 0) throw std::runtime_error("fork failed");
        if (child_ == 0) {
            ::setsid();
            int terminal = ::open(slave.c_str(), O_RDWR);
            if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
            for (int fd = 0; fd <= 2; ++fd) ::dup2(terminal, fd);
            if (terminal > 2) ::close(terminal);
            ::close(master_);
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
    }
    ~PseudoTerminal() {
        if (child_ > 0 && !exited_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    void resize(TerminalSize size) {
        winsize window{};
        window.ws_row = static_cast<unsigned short>(size.rows);
        window.ws_col = static_cast<unsigned short>(size.columns);
        if (::ioctl(master_, TIOCSWINSZ, &window) != 0) throw std::runtime_error("cannot set the size");
    }

    void type(const std::string& bytes) {
        if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot type");
    }

    // Everything the program wrote so far.
    const std::string& output() const { return output_; }

    // Until `text` shows up in the output from `from` on.
    bool waitForOutput(const std::string& text, std::size_t from = 0, double seconds = 10) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (output_.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !readSome(50)) return false;
        }
        return true;
    }

    // The exit status once the program has ended, its output read to the end.
    std::optional<int> waitForExit(double seconds = 10) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (readSome(50)) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        }
        int status = 0;
        if (::waitpid(child_, &status, 0) != child_) return std::nullopt;
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // False once the slave side is closed for good (the program has ended).
    bool readSome(int milliseconds) {
        pollfd ready{master_, POLLIN, 0};
        if (::poll(&ready, 1, milliseconds) <= 0) return true;
        char buffer[4096];
        ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int master_ = -1;
    pid_t child_ = -1;
    bool exited_ = false;
    std::string output_;
};

TEST(E2eWindowSize, ASmallWindowIsAskedOnceToGrowAndGetsItsSizeBackWhenItDid) {
    struct Case {
        const char* what;
        TerminalSize start;
        bool grows;                         // the window honours the request
        std::optional<TerminalSize> later;  // the user's own size after that
        bool asked;
        bool sizeBack;
    };
    const Case cases[] = {
        {"80x24 grows", {80, 24}, true, std::nullopt, true, true},
        {"wide but short keeps its width", {120, 20}, true, std::nullopt, true, true},
        {"narrow keeps its height", {70, 40}, true, std::nullopt, true, true},
        {"the user's own size afterwards stays", {80, 24}, true, TerminalSize{100, 30}, true, false},
        {"a request ignored is not undone", {80, 24}, false, std::nullopt, true, false},
        {"large enough is asked nothing", {80, 25}, false, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirectory place;
        PseudoTerminal terminal(place.path, c.start);
        TerminalSize wanted{std::max(c.start.columns, 80), std::max(c.start.rows, 25)};

        if (c.asked) {
            ASSERT_TRUE(terminal.waitForOutput(sizeRequest(wanted))) << terminal.output();
        }
        if (c.grows) {
            std::size_t mark = terminal.output().size();
            terminal.resize(wanted);
            ASSERT_TRUE(terminal.waitForOutput(menuText, mark)) << terminal.output();
        } else if (c.asked) {
            ASSERT_TRUE(terminal.waitForOutput("needs 80x25")) << terminal.output();
        } else {
            ASSERT_TRUE(terminal.waitForOutput(menuText)) << terminal.output();
        }
        if (c.later) {
            std::size_t mark = terminal.output().size();
            terminal.resize(*c.later);
            ASSERT_TRUE(terminal.waitForOutput(menuText, mark)) << terminal.output();
        }
        std::vector<std::string> asked;
        if (c.asked) asked.push_back(sizeRequest(wanted));
        EXPECT_EQ(sizeRequests(terminal.output()), asked);

        std::size_t beforeExit = terminal.output().size();
        terminal.type(f10);
        EXPECT_EQ(terminal.waitForExit(), 0);
        std::vector<std::string> askedBack;
        if (c.sizeBack) askedBack.push_back(sizeRequest(c.start));
        EXPECT_EQ(sizeRequests(terminal.output().substr(beforeExit)), askedBack);
    }
}

}  // namespace
}  // namespace zv::testing
