#include "services/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "services/services.h"

extern char** environ;

namespace zv {
namespace {

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The spooler's complaint is shown whole, but a runaway one is cut here.
constexpr std::size_t longestComplaint = 2000;

// Everything the spooler wrote to standard error, its lines joined by blanks.
std::string spoolerComplaint(std::FILE* errors) {
    std::string text;
    std::rewind(errors);
    for (int ch = std::fgetc(errors); ch != EOF && text.size() < longestComplaint; ch = std::fgetc(errors))
        text.push_back(ch == '\n' || ch == '\r' || ch == '\t' ? ' ' : static_cast<char>(ch));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "it ended with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "it was stopped by signal " + std::to_string(WTERMSIG(status));
    return "it ended abnormally";
}

std::string describeDuration(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " seconds";
    return std::to_string(limit.count()) + " milliseconds";
}

void writeBytes(int fd, std::string_view bytes, const char* what) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) throw DeviceError{std::string(what) + ": " + std::strerror(errno)};
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The process group of the spooler that runs now, 0 when none does, for a
// program that dies of a signal.
volatile std::sig_atomic_t runningSpoolerGroup = 0;

// A running spooler, in a process group of its own so that it can be ended
// together with whatever it started.
struct Spooler {
    pid_t pid = -1;
    std::FILE* errors = nullptr;  // what it writes to standard error
    ~Spooler() {
        end();
        if (errors != nullptr) std::fclose(errors);
    }
    void end() {
        if (pid >= 0) collect();
    }
    // Ends what is left of the group, the spooler too, and reaps it: its wait
    // status. Until the spooler is reaped the group's number stays its own,
    // so the signal reaches no other process.
    int collect() {
        int status = 0;
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped();
        return status;
    }
    void reaped() {
        runningSpoolerGroup = 0;
        pid = -1;
    }
};

// Starts "lp -s -t TITLE" (no job number on the terminal) reading the report
// from the spool file. "" when it runs, else why not.
std::string startSpooler(Spooler& spooler, const std::string& path, int spool) {
    spooler.errors = std::tmpfile();
    if (spooler.errors == nullptr || ::lseek(spool, 0, SEEK_SET) != 0) return std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, spool, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ::fileno(spooler.errors), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::string name = "lp", silent = "-s", titleOption = "-t", title = printJobTitle;
    char* arguments[] = {name.data(), silent.data(), titleOption.data(), title.data(), nullptr};
    int result = ::posix_spawn(&spooler.pid, path.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        spooler.pid = -1;
        return std::strerror(result);
    }
    runningSpoolerGroup = spooler.pid;
    return "";
}

// Whether the spooler read the report to its end: its standard input shares
// the spool file's offset, which is left where its reading stopped.
bool readWholeJob(int spool) {
    struct stat info {};
    const off_t at = ::lseek(spool, 0, SEEK_CUR);
    return at >= 0 && ::fstat(spool, &info) == 0 && at >= info.st_size;
}

// Waits for the spooler to end, at most `limit`, calling `whileWaiting`
// (unset: nothing) now and then, through which F10 leaves the program
// meanwhile. The wait status, or nothing on a stall.
std::optional<int> awaitSpooler(Spooler& spooler, std::chrono::milliseconds limit,
                                const std::function<void()>& whileWaiting) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Seen ended but not reaped: what it left running behind it ends too.
        siginfo_t ended{};
        const int result = ::waitid(P_PID, static_cast<id_t>(spooler.pid), &ended, WEXITED | WNOHANG | WNOWAIT);
        if (result == 0 && ended.si_pid == spooler.pid) return spooler.collect();
        if (result < 0 && errno != EINTR) {
            spooler.reaped();
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (whileWaiting) whileWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Why the spooler did not take the report; "" when it did.
std::string spoolReport(PrintJob& job, std::chrono::milliseconds limit, const std::function<void()>& whileWaiting) {
    const std::string path = findPrintSpooler();
    if (path.empty()) return "no print spooler was found";
    Spooler spooler;
    if (std::string failure = startSpooler(spooler, path, job.spool); !failure.empty())
        return "the print spooler could not be started: " + failure;
    std::optional<int> status = awaitSpooler(spooler, limit, whileWaiting);
    if (!status) {
        spooler.end();
        std::string complaint = spoolerComplaint(spooler.errors);
        return "the print spooler did not finish within " + describeDuration(limit) +
               (complaint.empty() ? "" : ": " + complaint);
    }
    std::string complaint = spoolerComplaint(spooler.errors);
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return "the print spooler failed: " + (complaint.empty() ? describeStatus(*status) : complaint);
    if (!readWholeJob(job.spool))
        return "the print spooler ended without reading the whole report" + (complaint.empty() ? "" : ": " + complaint);
    return "";
}

// The report from the spool file to PRINTER.TXT, with CR LF line ends.
void saveToPrinterFile(PrintJob& job) {
    openAppend(job.file, printerFileName);
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
        ssize_t got = ::pread(job.spool, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw DeviceError{std::string("Cannot read the print job: ") + std::strerror(errno)};
        if (got == 0) break;
        at += got;
        text.clear();
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') text += '\r';
            text += buffer[i];
        }
        writeAppend(job.file, text);
    }
}

// The form feed that ends a report in PRINTER.TXT, and the file closed.
void finishPrinterFile(PrintJob& job) {
    writeAppend(job.file, "\f");
    closeAppend(job.file);
}

void dropSpool(PrintJob& job) {
    if (job.spool >= 0) ::close(job.spool);
    job.spool = -1;
}

}  // namespace

PrintJob::~PrintJob() { abandonPrintJob(*this); }

std::string findPrintSpooler() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string_view directory = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // A relative entry would run whatever "lp" lies in the data directory.
        if (directory.empty() || directory.front() != '/') continue;
        std::string candidate = std::string(directory) + "/lp";
        if (isExecutableFile(candidate)) return candidate;
    }
    return "";
}

std::string printSpoolerNotice() {
    if (!findPrintSpooler().empty()) return "";
    return std::string("No print spooler found: the report goes to ") + printerFileName;
}

void openPrintJob(PrintJob& job) {
    abandonPrintJob(job);
    if (findPrintSpooler().empty()) {
        openAppend(job.file, printerFileName);
        return;
    }
    std::FILE* spool = std::tmpfile();
    if (spool == nullptr) throw DeviceError{std::string("Cannot start the print job: ") + std::strerror(errno)};
    job.spool = ::fcntl(::fileno(spool), F_DUPFD_CLOEXEC, 0);
    std::fclose(spool);
    if (job.spool < 0) throw DeviceError{std::string("Cannot start the print job: ") + std::strerror(errno)};
}

void printJobLine(PrintJob& job, std::string_view text) {
    if (job.spool < 0 && job.file.fd < 0) openPrintJob(job);
    std::string line(text);
    if (job.spool >= 0) {
        line.push_back('\n');
        writeBytes(job.spool, line, "Cannot write the print job");
    } else {
        line.append(crlf);
        writeAppend(job.file, line);
    }
}

std::string closePrintJob(PrintJob& job, std::chrono::milliseconds limit, const std::function<void()>& whileWaiting) {
    if (job.spool < 0) {
        if (job.file.fd >= 0) finishPrinterFile(job);
        return "";
    }
    std::string failure;
    try {
        failure = spoolReport(job, limit, whileWaiting);
    } catch (const ExitRequested&) {
        // F10 while the spooler works: it has been ended; the report is kept.
        try {
            saveToPrinterFile(job);
            finishPrinterFile(job);
        } catch (const DeviceError&) {
        }
        dropSpool(job);
        throw;
    }
    if (failure.empty()) {
        dropSpool(job);
        return "";
    }
    try {
        saveToPrinterFile(job);
        finishPrinterFile(job);
    } catch (const DeviceError& error) {
        dropSpool(job);
        throw DeviceError{"The report is lost: " + failure + "; and " + error.message};
    }
    dropSpool(job);
    failure[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(failure[0])));
    if (failure.back() != '.') failure += '.';
    return failure + " The report was saved to " + printerFileName + " instead.";
}

void abandonPrintJob(PrintJob& job) noexcept {
    try {
        if (job.spool >= 0 && !spoolReport(job, leavingSpoolerTimeLimit, {}).empty()) saveToPrinterFile(job);
        if (job.file.fd >= 0) finishPrinterFile(job);
    } catch (...) {
        // The program is leaving: there is no one left to tell.
    }
    dropSpool(job);
    if (job.file.fd >= 0) {
        ::close(job.file.fd);
        job.file.fd = -1;
    }
}

void endSpoolerBeforeDying() noexcept {
    const pid_t group = runningSpoolerGroup;
    if (group > 0) ::kill(-group, SIGKILL);
}

}  // namespace zv
