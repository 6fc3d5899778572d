#include "cli/progressbar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <string>
#include <tuple>

namespace zv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto progressInterval = std::chrono::milliseconds(100);
constexpr int barWidth = 30;

std::string clockFigure(double seconds) {
    const long whole = std::lround(std::max(0.0, seconds));
    char text[32];
    if (whole >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// A run stopped by a signal (Ctrl-C) takes its bar off the terminal and still
// ends by that signal, so that the shell sees it end as any command does.
volatile std::sig_atomic_t barDescriptor = -1;  // the bar's terminal while the bar is shown
constexpr std::array<int, 3> stoppingSignals = {SIGINT, SIGTERM, SIGHUP};
static_assert(stoppingSignals.size() == std::tuple_size_v<decltype(BarSignals::previous)>);

extern "C" void removeBarAndStop(int signal) {
    const int descriptor = barDescriptor;
    if (descriptor >= 0) {
        constexpr char clearLine[] = "\r\033[K";
        [[maybe_unused]] const ssize_t written = ::write(descriptor, clearLine, sizeof clearLine - 1);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The columns of the bar's terminal. The line stays short of them: a line
// that wrapped would scroll the terminal at every refresh.
int terminalColumns(std::FILE* terminal) {
    winsize size{};
    if (::ioctl(::fileno(terminal), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

}  // namespace

void showProgress(ProgressBar& bar, double done) {
    if (!bar.terminal) return;
    const Clock::time_point now = Clock::now();
    if (now - bar.lastDrawn < progressInterval) return;
    bar.lastDrawn = now;
    const double seconds = std::chrono::duration<double>(now - bar.start).count();
    const double share = bar.total > 0 ? std::min(1.0, done / bar.total) : 1;
    const double rate = seconds > 0 ? done / seconds : 0;
    const double left = rate > 0 ? (bar.total - done) / rate : 0;
    char text[96];
    std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(share * 100));
    const std::string percentage = text;
    std::snprintf(text, sizeof text, " %.0f %s/s, %s left", rate, bar.unit, clockFigure(left).c_str());
    const std::string figures = text;
    // A narrower terminal takes a shorter bar, then none, then the figures cut.
    const auto room = static_cast<std::size_t>(terminalColumns(bar.terminal) - 1);
    const std::size_t frame = percentage.size() + figures.size() + 3;
    const int width = room > frame ? std::min(barWidth, static_cast<int>(room - frame)) : 0;
    std::string line = percentage;
    if (width >= 5) {
        const int filled = static_cast<int>(share * width);
        line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(width - filled), '.') + "]";
    }
    line += figures;
    if (line.size() > room) line.resize(room);
    std::fprintf(bar.terminal, "\r%s\033[K", line.c_str());
    std::fflush(bar.terminal);
    bar.shown = true;
    barDescriptor = ::fileno(bar.terminal);
}

void removeProgress(ProgressBar& bar) {
    if (!bar.shown) return;
    barDescriptor = -1;
    std::fputs("\r\033[K", bar.terminal);
    std::fflush(bar.terminal);
    bar.shown = false;
}

BarSignals::BarSignals(const ProgressBar& bar) : installed(bar.terminal != nullptr) {
    if (!installed) return;
    for (std::size_t s = 0; s < stoppingSignals.size(); ++s) {
        ::sigaction(stoppingSignals[s], nullptr, &previous[s]);
        if (previous[s].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = removeBarAndStop;
        sigemptyset(&action.sa_mask);
        ::sigaction(stoppingSignals[s], &action, nullptr);
    }
}

BarSignals::~BarSignals() {
    if (!installed) return;
    for (std::size_t s = 0; s < stoppingSignals.size(); ++s) ::sigaction(stoppingSignals[s], &previous[s], nullptr);
}

}  // namespace zv
