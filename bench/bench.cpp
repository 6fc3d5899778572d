// Four synthetic sites through the real run on the headless front end,
// destination "F", in a temporary directory, in turns: today's sparse and
// dense sites, a large and a huge one. Each runs on one thread and on every
// core, and beside the floor of generating every product (a bare loop that
// stores the same products into the buffer on one core, plus a bare loop
// that writes the same lines with one write each) and beside the loops'
// full generation, the path the engine replaces. Then two sites of
// thousands of transmitters on every core, for the memory of the plan: one
// of 16 000 stopped by F10 after a few seconds, one of 10 000 run to the
// end.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "measure.h"
#include "common/exact.h"
#include "common/numbers.h"
#include "console_testing/headless.h"
#include "intermod/batch.h"
#include "engine/engine.h"
#include "intermod/run.h"
#include "run_screen/run_screen.h"
#include "support/full_generation.h"

namespace {

using bench::Clock;
using bench::cpuSeconds;
using bench::peakMegabytes;
using bench::resetPeakMemory;
using bench::residentMegabytes;
using bench::secondsSince;
using bench::verdict;

struct SiteShape {
    const char* name;
    int transmitters;
    double receiversFrom, receiversTo;
    int receivers = 300;
};

constexpr float harmonicOrder = 3;
constexpr double passband = 0.0125;
constexpr const char* passbandText = "0.0125";
constexpr unsigned seed = 20261222;
// A floor that would take longer than this is estimated from a sample.
constexpr double mostFloorProducts = 3e9;

// Uniform in [from, to) from the generator's 32 bits, with arithmetic that
// is the same on every library.
double uniform(std::mt19937& random, double from, double to) {
    return from + (to - from) * (static_cast<double>(random()) / 4294967296.0);
}

// On a 100 Hz grid, as site files give them (four decimals).
std::vector<double> frequencies(std::mt19937& random, int count, double from, double to) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) values.push_back(std::round(uniform(random, from, to) * 1e4) / 1e4);
    return values;
}

// The exact decimals the loader keeps beside the doubles, so that the runs
// timed are decided as a user's are.
void setExact(zv::FrequencyTable& table) {
    table.units.clear();
    for (double f : table.entries) table.units.push_back(zv::exactUnits(zv::numberForm(f).substr(1)).value());
    table.exact = true;
}

void setSite(zv::State& state, const SiteShape& shape) {
    std::mt19937 random(seed);
    std::vector<double> transmitters = frequencies(random, shape.transmitters, 150, 174);
    std::vector<double> receivers = frequencies(random, shape.receivers, shape.receiversFrom, shape.receiversTo);
    std::sort(receivers.begin(), receivers.end());
    state.transmitFileName = "SYNTH.XMT";
    state.receiveFileName = "SYNTH.RCV";
    state.transmitTable.entries = {0.0};
    state.transmitTable.entries.insert(state.transmitTable.entries.end(), transmitters.begin(), transmitters.end());
    state.transmitCount = static_cast<std::int16_t>(shape.transmitters);
    state.receiveTable.entries = {0.0};
    state.receiveTable.entries.insert(state.receiveTable.entries.end(), receivers.begin(), receivers.end());
    state.receiveCount = static_cast<std::int16_t>(shape.receivers);
    state.settings.harmonicOrder = harmonicOrder;
    state.settings.passband = passband;
    state.settings.passbandUnits = zv::exactUnits(passbandText).value();
    state.settings.passbandExact = true;
    setExact(state.transmitTable);
    setExact(state.receiveTable);
    state.settings.outputDestination = "F";
    state.harmonics = zv::harmonicTable(state.transmitTable, state.transmitCount, state.settings.harmonicOrder);
}

// Keeps the compiler from dropping stores nobody reads.
void keep(const void* data) { asm volatile("" : : "g"(data) : "memory"); }

struct Enough {};

// The three loop nests in their order, storing every product and its
// make-up into an 800-slot buffer, for at most `limit` products; `stored`
// sees each product's slot and `full` runs whenever the buffer is full.
template <typename Stored, typename Full>
void generate(const zv::State& state, zv::ProductRecord* slots, double limit, Stored&& stored, Full&& full) {
    const int n = state.transmitCount;
    const int h = static_cast<int>(state.settings.harmonicOrder);
    auto H = [&](int m, int x) { return state.harmonics(m, x); };
    int next = 1;
    double count = 0;
    auto store = [&](const zv::ProductRecord& record) {
        slots[next] = record;
        stored(next, record.frequency);
        if (++next > zv::productBufferSlots) {
            full();
            next = 1;
            count += zv::productBufferSlots;
            if (count >= limit) throw Enough{};
        }
    };
    for (int a = 1; a <= n - 2; ++a) {
        const int j = a + 1;
        for (int i = 1; i <= a; ++i)
            for (int mi = 1; mi <= h; ++mi)
                for (int mj = 1; mj <= h; ++mj) {
                    const double sum = H(mj, j) + H(mi, i);
                    const double difference = std::fabs(H(mi, i) - H(mj, j));
                    store({sum, double(i), double(mi), 1, double(j), double(mj), 0, 0, 0});
                    for (int k = a + 2; k <= n; ++k)
                        for (int mk = 1; mk <= h; ++mk) {
                            const double third = H(mk, k);
                            store({third + sum, double(i), double(mi), 1, double(j), double(mj), 1, double(k),
                                   double(mk)});
                            store({std::fabs(sum - third), double(i), double(mi), 1, double(j), double(mj), 0, double(k),
                                   double(mk)});
                        }
                    store({difference, double(i), double(mi), 0, double(j), double(mj), 0, 0, 0});
                    for (int k = a + 2; k <= n; ++k)
                        for (int mk = 1; mk <= h; ++mk) {
                            const double third = H(mk, k);
                            store({third + difference, double(i), double(mi), 0, double(j), double(mj), 1, double(k),
                                   double(mk)});
                            store({std::fabs(difference - third), double(i), double(mi), 0, double(j), double(mj), 0,
                                   double(k), double(mk)});
                        }
                }
    }
    for (int i = 1; i <= n - 1; ++i)
        for (int mi = 1; mi <= h; ++mi)
            for (int mj = 1; mj <= h; ++mj) {
                store({H(mi, i) + H(mj, n), double(i), double(mi), 1, double(n), double(mj), 0, 0, 0});
                store({std::fabs(H(mj, n) - H(mi, i)), double(i), double(mi), 0, double(n), double(mj), 0, 0, 0});
            }
    for (int i = 1; i <= n; ++i)
        for (int mi = 1; mi <= h; ++mi) store({H(mi, i), 0, 0, 0, 0, 0, 0, 0, 0});
    keep(slots);
}

// Seconds to generate every product on one core; from the first
// mostFloorProducts products, scaled to the whole run, where there are more.
struct GenerationFloor {
    double seconds = 0;
    bool sampled = false;
};
GenerationFloor generationFloor(const zv::State& state, double products) {
    zv::ProductBuffer buffer;
    const bool sampled = products > mostFloorProducts;
    const auto start = Clock::now();
    try {
        generate(
            state, buffer.slots.data(), sampled ? mostFloorProducts : products + zv::productBufferSlots,
            [](int, double) {}, [&] { keep(buffer.slots.data()); });
    } catch (const Enough&) {
    }
    const double seconds = secondsSince(start);
    return {sampled ? seconds * products / mostFloorProducts : seconds, sampled};
}

// Line lengths with their line ends, and how many lines have each.
std::map<std::size_t, std::size_t> conflictLineLengths(const std::string& fileName) {
    std::map<std::size_t, std::size_t> lengths;
    std::ifstream file(fileName, std::ios::binary);
    for (std::string line; std::getline(file, line);)
        if (line.find(" = (T") != std::string::npos) ++lengths[line.size() + 1];
    return lengths;
}

double writeFloor(const std::map<std::size_t, std::size_t>& lengths) {
    const char* name = "FLOOR.DAT";
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    std::string line;
    const auto start = Clock::now();
    for (const auto& [length, count] : lengths) {
        line.assign(length - 2, 'x');
        line += "\r\n";
        for (std::size_t i = 0; i < count; ++i)
            if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
    }
    const double seconds = secondsSince(start);
    ::close(fd);
    std::filesystem::remove(name);
    return seconds;
}

struct ReceiverTests {
    long batches = 0;
    long sampled = 0;
    double fastSeconds = 0;     // all batches
    double literalSeconds = 0;  // the sampled ones
};

// Every full batch of the site goes through the batch test of the loops'
// path as a run tests it, with the slots the loops noted as within the
// passbands' span; every `every`-th goes through it once more with the scan
// over every receiver that an unsorted table gets. The destination is "",
// so that conflicts are found but no line is built.
ReceiverTests compareReceiverTests(const zv::State& site, long every) {
    auto state = std::make_unique<zv::State>(site);
    state->settings.outputDestination = "";
    // The products below are doubles only: the search is timed on the
    // receivers' binary edges, the same search the exact ones take.
    state->settings.passbandExact = false;
    state->run.runStartClock = "00:00";
    state->run.slotReset = 1;
    zv::RunContext fast;
    zv::prepareBatchTest(*state, fast);
    fast.candidatesNoted = true;
    zv::RunContext literal;
    zv::prepareBatchTest(*state, literal);
    literal.receivers.ascending = false;
    const zv::Window<double> span = zv::passbandSpan(fast.receivers, fast.receivers.binary);
    ReceiverTests result;
    generate(
        *state, state->products.slots.data(), 1e300,
        [&](int slot, double frequency) {
            fast.candidateSlots[static_cast<std::size_t>(fast.candidateCount)] = slot;
            fast.candidateCount += zv::withinWindow(frequency, span) ? 1 : 0;
        },
        [&] {
            state->run.batchLength = zv::productBufferSlots;
            auto start = Clock::now();
            zv::testBatch(*state, fast);
            result.fastSeconds += secondsSince(start);
            if (result.batches++ % every != 0) return;
            start = Clock::now();
            zv::testBatch(*state, literal);
            result.literalSeconds += secondsSince(start);
            ++result.sampled;
        });
    return result;
}

struct RunResult {
    double seconds = 1e300;
    double cores = 0;  // processor seconds per second of the run
    double peak = 0;
    double before = 0;  // resident at the start
    double products = 0;
    std::size_t report = 0;  // a hash of the report without its times
    std::map<std::size_t, std::size_t> lineLengths;
};

// A hash of the report without the two lines that hold the time, read line
// by line so that the bench holds no more than a line of it.
std::size_t reportHash(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    std::size_t hash = 14695981039346656037u;
    for (std::string line; std::getline(file, line);) {
        if (line.find("Time Now ") != std::string::npos ||
            line.find("Total Seconds to Compute was: ") != std::string::npos)
            continue;
        for (unsigned char c : line + "\n") hash = (hash ^ c) * 1099511628211u;
    }
    return hash;
}

// The whole run through startTestRun, as the set-up starts it; the peak
// memory is that of the run alone, as far as the bench holds nothing else.
RunResult runOnce(zv::HeadlessFrontEnd& front, const zv::State& site, const zv::RunChoice& choice) {
    RunResult result;
    auto state = std::make_unique<zv::State>(site);
    std::filesystem::remove(std::string(zv::reportFileName));
    front.type("x");
    ::malloc_trim(0);
    resetPeakMemory();
    result.before = residentMegabytes();
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    zv::startTestRun(*state, choice);
    result.seconds = secondsSince(start);
    result.cores = (cpuSeconds() - cpuStart) / result.seconds;
    result.peak = peakMegabytes();
    result.products = state->run.productsTested;
    result.lineLengths = conflictLineLengths(std::string(zv::reportFileName));
    result.report = reportHash(std::string(zv::reportFileName));
    std::filesystem::remove(std::string(zv::reportFileName));
    return result;
}

// A front end whose keyboard gives F10 once the run has gone on for a
// while, noting when; its steady clock is the real one, so that the
// keyboard is looked at as often as on a terminal.
class TenAfter : public zv::HeadlessFrontEnd {
public:
    Clock::time_point when;
    Clock::time_point given;
    bool sent = false;
    Clock::time_point start = Clock::now();
    double steadySeconds() override { return secondsSince(start); }
    std::string pollKey() override {
        if (!sent && Clock::now() >= when) {
            sent = true;
            given = Clock::now();
            return std::string("\0", 1) + static_cast<char>(zv::scanF10);
        }
        return zv::HeadlessFrontEnd::pollKey();
    }
};

// A run stopped by F10 `after` seconds: the seconds from the moment F10 is
// read to the moment the run has unwound with every worker joined (-1: the
// run ended first), the products shown as tested by then and the peak
// memory.
struct StoppedRun {
    double answered = -1;
    double seconds = 0;  // from the start to F10
    double products = 0;
    double peak = 0;
    double before = 0;
};
StoppedRun stopRun(const zv::State& site, double after) {
    TenAfter ten;
    zv::installFrontEnd(&ten);
    auto state = std::make_unique<zv::State>(site);
    ::malloc_trim(0);
    resetPeakMemory();
    StoppedRun result;
    result.before = residentMegabytes();
    const auto start = Clock::now();
    ten.when = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(after));
    try {
        zv::startTestRun(*state);
    } catch (const zv::ExitRequested&) {
        result.answered = secondsSince(ten.given);
        result.seconds = std::chrono::duration<double>(ten.given - start).count();
    }
    result.peak = peakMegabytes();
    result.products = state->run.productsTested;
    zv::installFrontEnd(nullptr);
    std::filesystem::remove(std::string(zv::reportFileName));
    return result;
}

double tenAnswered(const zv::State& site, double after) { return stopRun(site, after).answered; }

void benchSite(zv::HeadlessFrontEnd& front, const SiteShape& shape, int cores) {
    auto site = std::make_unique<zv::State>();
    setSite(*site, shape);
    const bool large = shape.transmitters > 200;
    const double products = static_cast<double>(zv::productCount(shape.transmitters, static_cast<int>(harmonicOrder)));
    std::printf("%s site: %d transmitters 150..174 MHz, %d receivers %.0f..%.0f MHz, harmonic order %.0f, "
                "passband %.4f, destination F, seed %u; %d cores\n",
                shape.name, shape.transmitters, shape.receivers, shape.receiversFrom, shape.receiversTo,
                static_cast<double>(harmonicOrder), passband, seed, cores);
    std::fflush(stdout);

    // Each figure is the best of a few rounds, taken in turns, as the
    // machine may be busy with other work; fewer on the huge site, whose
    // rounds take seconds.
    const int rounds = shape.transmitters > 400 ? 3 : 5;
    RunResult one, every;
    for (int round = 0; round < rounds; ++round) {
        RunResult next = runOnce(front, *site, {.threads = 1});
        if (next.seconds < one.seconds) one = std::move(next);
        next = runOnce(front, *site, {.threads = cores});
        if (next.seconds < every.seconds) every = std::move(next);
    }
    // The loops' full generation, on one thread: today's engine. On the
    // huge site it would take minutes, so it is left out.
    RunResult today;
    const bool todayRun = shape.transmitters <= 400;
    if (todayRun)
        for (int round = 0; round < (large ? 1 : 3); ++round) {
            RunResult next = runOnce(front, *site, {.threads = 1, .fullGeneration = zv::generateEveryProduct});
            if (next.seconds < today.seconds) today = std::move(next);
        }
    const std::map<std::size_t, std::size_t>& lineLengths = every.lineLengths;
    std::size_t lines = 0;
    for (const auto& entry : lineLengths) lines += entry.second;
    GenerationFloor generation{1e300, false};
    double writes = 1e300;
    for (int round = 0; round < (large ? 1 : 5); ++round) {
        const GenerationFloor next = generationFloor(*site, products);
        if (next.seconds < generation.seconds) generation = next;
        writes = std::min(writes, writeFloor(lineLengths));
    }
    const double floor = generation.seconds + writes;
    const bool same = one.report == every.report && (!todayRun || today.report == every.report);

    std::printf("  products          %14.0f\n", every.products);
    std::printf("  conflict lines    %14zu\n", lines);
    std::printf("  floor             %14.3f s   = generation %.3f s%s + %zu writes %.3f s, on one core\n", floor,
                generation.seconds, generation.sampled ? " (estimated from the first 3e9 products)" : "", lines, writes);
    if (todayRun)
        std::printf("  loops, 1 thread   %14.3f s   %8.1f M products/s   %5.2f times the floor   (today's engine)\n",
                    today.seconds, today.products / today.seconds / 1e6, today.seconds / floor);
    for (const RunResult* r : {&one, &every})
        std::printf("  engine, %2d thr.   %14.3f s   %8.1f M products/s   %5.3f times the floor   speed-up %5.1f   "
                    "cores used %4.1f   peak %5.1f MB (%.1f MB before the run)\n",
                    r == &one ? 1 : cores, r->seconds, r->products / r->seconds / 1e6, r->seconds / floor,
                    one.seconds / r->seconds, r->cores, r->peak, r->before);
    std::printf("  reports           %s\n",
                same ? "the same on one thread, on every core and from the loops" : "DIFFER between the runs");
    const double peak = std::max(one.peak, every.peak);
    std::printf("  target            peak memory at most 64 MB: %.1f MB, %s\n", peak, verdict(peak <= 64));
    if (shape.transmitters == 150) {
        const double most = shape.receiversFrom < 150 ? 0.2 : 0.5;
        std::printf("  target            at most %.1f times the floor: %.3f, %s\n", most, every.seconds / floor,
                    verdict(every.seconds <= most * floor));
        // The loops' path, which unsorted receivers and negative passbands
        // still take: its receiver search beside the scan over every receiver.
        const ReceiverTests tests = compareReceiverTests(*site, 25);
        const double fastPerBatch = tests.fastSeconds / static_cast<double>(tests.batches);
        const double literalPerBatch = tests.literalSeconds / static_cast<double>(tests.sampled);
        std::printf("  receiver test     %14.2f us per batch fast (all %ld batches), %.1f us literal (%ld sampled, "
                    "every 25th): the loops' batch test, no line built\n",
                    fastPerBatch * 1e6, tests.batches, literalPerBatch * 1e6, tests.sampled);
        std::printf("  target            literal at least 100 times fast: %.0f, %s\n", literalPerBatch / fastPerBatch,
                    verdict(literalPerBatch >= 100 * fastPerBatch));
    }
    if (shape.transmitters == 400) {
        std::printf("  target            at least 20 times faster than today's engine: %.1f, %s\n",
                    today.seconds / every.seconds, verdict(today.seconds >= 20 * every.seconds));
        const double speedUp = one.seconds / every.seconds;
        const double wanted = cores >= 15 ? 8 : 0.6 * cores;
        std::printf("  target            every core at least %.1f times faster than one thread: %.1f, %s\n", wanted,
                    speedUp, verdict(speedUp >= wanted));
    }
    if (shape.transmitters == 1000) {
        std::printf("  target            under 3 s on every core: %.3f s, %s\n", every.seconds,
                    verdict(every.seconds < 3));
        const double answered = tenAnswered(*site, 0.2 * every.seconds);
        zv::installFrontEnd(&front);
        std::printf("  target            F10 answered within 0.2 s: %.3f s, %s\n", answered,
                    verdict(answered >= 0 && answered <= 0.2));
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The plan of a site alone: how long it takes to make and what it holds.
void benchPlan(const zv::State& site) {
    zv::ReceiverEdges edges;
    zv::prepareReceiverEdges(zv::runSiteOf(site), edges);
    const auto start = Clock::now();
    const zv::EnginePlan plan = zv::planRun(site.harmonics, site.transmitCount, edges, static_cast<int>(harmonicOrder));
    std::printf("  plan              %14.3f ms   %zu units, %.2f MB\n", 1e3 * secondsSince(start), zv::unitCount(plan),
                static_cast<double>(zv::planMemory(plan)) / (1 << 20));
}

// A site of thousands of transmitters on every core: stopped by F10 after
// `stopAfter` seconds, or run to the end when that is 0.
void benchLargeSite(zv::HeadlessFrontEnd& front, const SiteShape& shape, int cores, double stopAfter) {
    auto site = std::make_unique<zv::State>();
    setSite(*site, shape);
    const double products = static_cast<double>(zv::productCount(shape.transmitters, static_cast<int>(harmonicOrder)));
    std::printf("%s site: %d transmitters 150..174 MHz, %d receivers %.0f..%.0f MHz, harmonic order %.0f, "
                "passband %.4f, destination F, seed %u; %d cores\n",
                shape.name, shape.transmitters, shape.receivers, shape.receiversFrom, shape.receiversTo,
                static_cast<double>(harmonicOrder), passband, seed, cores);
    std::printf("  products          %14.0f\n", products);
    std::fflush(stdout);
    benchPlan(*site);
    if (stopAfter > 0) {
        const StoppedRun run = stopRun(*site, stopAfter);
        zv::installFrontEnd(&front);
        std::printf("  engine, %2d thr.   F10 after %.1f s: %.0f products, %.1f M products/s   peak %5.1f MB "
                    "(%.1f MB before the run)\n",
                    cores, run.seconds, run.products, run.products / run.seconds / 1e6, run.peak, run.before);
        std::printf("  target            peak memory at most 128 MB in the first seconds: %.1f MB, %s\n", run.peak,
                    verdict(run.peak <= 128));
        std::printf("  target            F10 answered within 0.2 s: %.3f s, %s\n", run.answered,
                    verdict(run.answered >= 0 && run.answered <= 0.2));
    } else {
        const RunResult run = runOnce(front, *site, {.threads = cores});
        std::size_t lines = 0;
        for (const auto& entry : run.lineLengths) lines += entry.second;
        std::printf("  conflict lines    %14zu\n", lines);
        std::printf("  engine, %2d thr.   %14.3f s   %8.1f M products/s   cores used %4.1f   peak %5.1f MB "
                    "(%.1f MB before the run)\n",
                    cores, run.seconds, run.products / run.seconds / 1e6, run.cores, run.peak, run.before);
        std::printf("  target            peak memory at most 64 MB beyond the start: %.1f MB, %s\n",
                    run.peak - run.before, verdict(run.peak - run.before <= 64));
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

// With site names as arguments (sparse, dense, large, huge, far, sparse10k)
// only those run.
int main(int argc, char** argv) {
    const std::vector<std::string> chosen(argv + 1, argv + argc);
    auto wanted = [&](const char* name) {
        return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
    };
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "zvbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::current_path(pattern);
    const int cores = std::max(1u, std::thread::hardware_concurrency());
    zv::HeadlessFrontEnd front;
    zv::installFrontEnd(&front);
    for (const SiteShape& shape : {SiteShape{"sparse", 150, 88, 108}, SiteShape{"dense", 150, 150, 174},
                                   SiteShape{"large", 400, 88, 108}, SiteShape{"huge", 1000, 88, 108}})
        if (wanted(shape.name)) benchSite(front, shape, cores);
    // 16 000 transmitters against receivers far below them, and 10 000 whose
    // conflicts are few: the receivers near the top of the sums of three
    // third harmonics.
    if (wanted("far")) benchLargeSite(front, SiteShape{"far", 16000, 30, 31, 50}, cores, 3);
    if (wanted("sparse10k")) benchLargeSite(front, SiteShape{"sparse10k", 10000, 1555, 1566, 50}, cores, 0);
    zv::installFrontEnd(nullptr);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
    return 0;
}
