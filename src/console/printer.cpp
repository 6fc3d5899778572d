/*
 * Sends a report line by line through a pipe to a running "lp", or to an append channel when no
 * spooler is found. A PrintJob holds the state: a spooler of 0 or more means a running process,
 * otherwise the file channel is used. Closing the pipe tells "lp" that the report is complete, and
 * only then can its status be waited for and its error text read in full. Failures on the way end
 * the job and are thrown as a DeviceError, with the spooler's own words where it gave any.
 */
#include "console/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace zv {
namespace {

// stat follows links, so a link to a program counts. A directory is refused even though its
// execute bit would pass access.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first line the spooler wrote to standard error, or "".
std::string spoolerComplaint(std::FILE* errors) {
    if (errors == nullptr) return "";
    char line[256] = {};
    // The spooler's copy of the descriptor shares one file offset with this stream, so the offset
    // stands after whatever the spooler wrote.
    std::rewind(errors);
    if (std::fgets(line, sizeof line, errors) == nullptr) return "";
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Lets the spooler finish and returns its wait status (-1 when unknown).
int reapSpooler(PrintJob& job) {
    // The pipe must be closed before waiting: "lp" reads until end of input, and with the pipe
    // still open both sides would wait forever.
    if (job.input >= 0) ::close(job.input);
    job.input = -1;
    int status = -1;
    // Repeated after a signal interrupts it; another error, such as no such child, leaves the
    // status unknown.
    while (::waitpid(job.spooler, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    job.spooler = -1;
    return status;
}

// Takes the raw wait status, not the exit code: on Linux an exit with 1 arrives as 256 and is told
// as "status 1".
std::string describeStatus(int status) {
    if (status < 0) return "its end could not be seen";
    if (WIFEXITED(status)) return "it ended with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "it was stopped by signal " + std::to_string(WTERMSIG(status));
    return "it ended abnormally";
}

// Reads what the spooler complained of and lets go of the capture.
std::string takeComplaint(PrintJob& job) {
    std::string complaint = spoolerComplaint(job.errors);
    if (job.errors != nullptr) std::fclose(job.errors);
    job.errors = nullptr;
    return complaint;
}

// Ends the job and tells why it failed, in the spooler's own words when it gave any.
[[noreturn]] void failJob(PrintJob& job, const std::string& what, int status) {
    // The spooler must have been reaped by now, or its complaint might still be incomplete.
    std::string complaint = takeComplaint(job);
    throw DeviceError{what + ": " + (complaint.empty() ? describeStatus(status) : complaint)};
}

std::FILE* openErrorCapture() {
    // A file rather than a second pipe: "lp" can write any amount to it without blocking while
    // this side is still busy sending the report.
    std::FILE* errors = std::tmpfile();
    if (errors == nullptr) throw DeviceError{std::string("Cannot start the print spooler: ") + std::strerror(errno)};
    ::fcntl(::fileno(errors), F_SETFD, FD_CLOEXEC);
    return errors;
}

// Starts "lp -s" (no banner of the job number on the terminal) reading the report from a pipe.
void startSpooler(PrintJob& job, const std::string& spooler) {
    int pipeEnds[2];
    // Close-on-exec keeps the write end out of "lp". If the child held a copy, it would never see
    // the end of its own input.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw DeviceError{std::string("Cannot start the print spooler: ") + std::strerror(errno)};
    std::FILE* errors = openErrorCapture();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 does not carry close-on-exec, so standard input and standard error
    // survive into "lp" while the original descriptors do not.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ::fileno(errors), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored in a started program, and openPrintJob ignores SIGPIPE, so
    // the default is restored for "lp".
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    char name[] = "lp";
    char silent[] = "-s";
    char* arguments[] = {name, silent, nullptr};
    pid_t pid = -1;
    int result = ::posix_spawn(&pid, spooler.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[0]);
    // posix_spawn returns the error number instead of setting errno.
    if (result != 0) {
        ::close(pipeEnds[1]);
        std::fclose(errors);
        throw DeviceError{"Cannot start the print spooler " + spooler + ": " + std::strerror(result)};
    }
    // The job is filled in only after a successful start, so a failed start leaves it without a
    // spooler.
    job.spooler = pid;
    job.input = pipeEnds[1];
    job.errors = errors;
}

void sendToSpooler(PrintJob& job, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(job.input, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            // The argument is evaluated before the call, so the spooler has ended and its status
            // is known when failJob reads the complaint.
            failJob(job, "The print spooler stopped taking the report", reapSpooler(job));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

PrintJob::~PrintJob() {
    // Errors are dropped here, since a destructor must not throw; closePrintJob is the way to
    // learn of them.
    if (spooler >= 0) reapSpooler(*this);
    if (errors != nullptr) std::fclose(errors);
}

std::string findPrintSpooler() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        // For "/opt/bin::/usr/bin" the rounds give "/opt/bin", an empty entry, which is skipped,
        // and "/usr/bin". The last entry has no colon and leaves the rest empty, which ends the
        // loop.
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
    // An earlier job is finished first. If that fails, the exception leaves before a new one
    // starts.
    closePrintJob(job);
    std::string spooler = findPrintSpooler();
    if (spooler.empty()) {
        openAppend(job.file, printerFileName);
        return;
    }
    // A spooler that quits early must come back as an error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    startSpooler(job, spooler);
}

void printJobLine(PrintJob& job, std::string_view text) {
    std::string line(text);
    // A line without an open job opens one, so calling openPrintJob first is optional.
    if (job.spooler < 0 && job.file.fd < 0) openPrintJob(job);
    if (job.spooler >= 0) {
        line.push_back('\n');
        sendToSpooler(job, line);
    } else {
        line.append(crlf);
        writeAppend(job.file, line);
    }
}

void closePrintJob(PrintJob& job) {
    // Also the path for a job that was never opened, where closeAppend finds no descriptor and
    // does nothing.
    if (job.spooler < 0) {
        closeAppend(job.file);
        return;
    }
    int status = reapSpooler(job);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failJob(job, "The print spooler failed", status);
    // Only releases the capture: what a successful spooler wrote to standard error is not shown.
    takeComplaint(job);
}

}  // namespace zv
