// The planner's goals: channels placed on 470-608 MHz at 25 kHz and repeater
// pairs added to a 150-174 MHz site, each beside greedy's count, within the
// time limit of the command's default; then how much faster the search
// reaches a small band's bound on every core than on one.
#include <chrono>
#include <cstdio>
#include <thread>

#include "plan/plan.h"

namespace {

using zv::PlanKind;
using zv::PlanProblem;
using zv::Units;

constexpr Units mhz(double megahertz) { return static_cast<Units>(megahertz * 1e6 + 0.5) * 1000; }

PlanProblem microphones(Units passband, int maxOrder) {
    PlanProblem problem;
    problem.bands.push_back({mhz(470), mhz(0.025), 5521});
    problem.kind = PlanKind::Same;
    problem.maxOrder = maxOrder;
    problem.newReceiver.width = 2 * passband;
    return problem;
}

// 40 repeater pairs 475 kHz apart from 150 MHz, each receiving 4.6 MHz up
// in a 12.5 kHz window.
PlanProblem repeaters() {
    PlanProblem problem;
    problem.bands.push_back({mhz(150), mhz(0.0125), 1521});
    problem.kind = PlanKind::Pair;
    problem.split = mhz(4.6);
    problem.maxOrder = 3;
    for (int i = 0; i < 40; ++i) {
        problem.siteTransmitters.push_back({mhz(150) + i * mhz(0.475), 0});
        problem.siteReceivers.push_back({mhz(154.6) + i * mhz(0.475), mhz(0.0125)});
    }
    problem.newReceiver.width = mhz(0.0125);
    return problem;
}

// The search to a small band's bound, the same plan on one thread and on
// every core: what the walks side by side gain.
void speedUp(int cores) {
    PlanProblem problem = microphones(0, 3);
    problem.bands.front().points = 56;  // holds 10 at most, greedy 8
    zv::PlanSettings settings;
    auto seconds = [&](int threads) {
        settings.threads = threads;
        const auto start = std::chrono::steady_clock::now();
        const std::size_t placed = zv::makePlan(problem, settings).channels.size();
        const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("  %zu placed in %5.2f s on %2d thread(s)\n", placed, taken, threads);
        return taken;
    };
    std::printf("470-471.375 step 25 kHz --same -p 0 order 3 to its bound, seed 1\n");
    const double one = seconds(1), all = seconds(cores);
    std::printf("  %.1f times as fast on %d cores\n", one / all, cores);
}

void run(const char* name, const PlanProblem& problem, int count, int target, int threads) {
    const auto start = std::chrono::steady_clock::now();
    zv::PlanSettings settings;
    settings.count = count;
    settings.threads = threads;
    settings.clock = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const zv::PlanResult result = zv::makePlan(problem, settings);
    const int placed = static_cast<int>(result.channels.size());
    std::printf("%-44s %3d placed in %5.1f s, greedy %3d", name, placed, settings.clock(), result.greedyCount);
    if (result.bound) std::printf(", bound %d", *result.bound);
    const int goal = target > 0 ? target : result.greedyCount;
    std::printf("\n  target %d (%s): %s\n", goal, target > 0 ? "the goal" : "greedy's",
                placed >= goal && placed >= result.greedyCount ? "met" : "NOT met");
}

}  // namespace

int main() {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    std::printf("zendrovar plan: %d cores, 60 s a case at most\n", cores);
    run("470-608 step 25 kHz --same -p 0 order 3", microphones(0, 3), 0, 79, cores);
    run("470-608 step 25 kHz --same -p 0.1 order 3", microphones(mhz(0.1), 3), 0, 32, cores);
    run("470-608 step 25 kHz --same -p 0 order 5", microphones(0, 5), 0, 0, cores);
    run("150-174 40 pairs +10 pairs split 4.6, order 3", repeaters(), 10, 10, cores);
    speedUp(cores);
}
