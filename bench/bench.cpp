// Two synthetic sites through the real engine on the headless front end,
// destination "F", in a temporary directory: the run's time beside the floor
// (a bare loop that only generates the same products into the buffer, plus a
// bare loop that writes the same lines with one write each) and beside the
// scan over every receiver that the fast search replaces.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/testing/headless.h"
#include "intermod/batch.h"
#include "intermod/run.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct SiteShape {
    const char* name;
    double receiversFrom, receiversTo;
};

constexpr int transmitterCount = 150;
constexpr int receiverCount = 300;
constexpr float harmonicOrder = 3;
constexpr double passband = 0.0125;
constexpr unsigned seed = 20261222;

// Uniform in [from, to) from the generator's 32 bits, with arithmetic that
// is the same on every library.
double uniform(std::mt19937& random, double from, double to) {
    return from + (to - from) * (static_cast<double>(random()) / 4294967296.0);
}

std::vector<double> frequencies(std::mt19937& random, int count, double from, double to) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) values.push_back(uniform(random, from, to));
    return values;
}

void setSite(zv::State& state, const SiteShape& shape) {
    std::mt19937 random(seed);
    std::vector<double> transmitters = frequencies(random, transmitterCount, 150, 174);
    std::vector<double> receivers = frequencies(random, receiverCount, shape.receiversFrom, shape.receiversTo);
    std::sort(receivers.begin(), receivers.end());
    state.transmitFileName = "SYNTH.XMT";
    state.receiveFileName = "SYNTH.RCV";
    state.transmitTable.entries = {0.0};
    state.transmitTable.entries.insert(state.transmitTable.entries.end(), transmitters.begin(), transmitters.end());
    state.transmitCount = transmitterCount;
    state.receiveTable.entries = {0.0};
    state.receiveTable.entries.insert(state.receiveTable.entries.end(), receivers.begin(), receivers.end());
    state.receiveCount = receiverCount;
    state.settings.harmonicOrder = harmonicOrder;
    state.settings.passband = passband;
    state.settings.outputDestination = "F";
    zv::buildHarmonicTable(state);
}

// Keeps the compiler from dropping stores nobody reads.
void keep(const void* data) { asm volatile("" : : "g"(data) : "memory"); }

// The three loop nests in their order, storing every product and its
// make-up into an 800-slot buffer; `stored` sees each product's slot and
// `full` runs whenever the buffer is full.
template <typename Stored, typename Full>
void generate(const zv::State& state, zv::ProductRecord* slots, Stored&& stored, Full&& full) {
    const int n = state.transmitCount;
    const int h = static_cast<int>(state.settings.harmonicOrder);
    auto H = [&](int m, int x) { return state.harmonics(m, x); };
    int next = 1;
    auto store = [&](const zv::ProductRecord& record) {
        slots[next] = record;
        stored(next, record.frequency);
        if (++next > zv::productBufferSlots) {
            full();
            next = 1;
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
                            store({third + sum, double(i), double(mi), 1, double(j), double(mj), 1, double(k), double(mk)});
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

double generationFloor(const zv::State& state) {
    zv::ProductBuffer buffer;
    const auto start = Clock::now();
    generate(state, buffer.slots.data(), [](int, double) {}, [&] { keep(buffer.slots.data()); });
    return secondsSince(start);
}

// Line lengths with their line ends, and how many lines have each.
std::map<std::size_t, std::size_t> conflictLineLengths(const std::string& fileName) {
    std::map<std::size_t, std::size_t> lengths;
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) return lengths;
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        line.push_back(static_cast<char>(c));
        if (c != '\n') continue;
        if (line.find(" = (T") != std::string::npos) ++lengths[line.size()];
        line.clear();
    }
    std::fclose(file);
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
    double fastSeconds = 0;  // all batches
    double literalSeconds = 0;  // the sampled ones
};

// Every full batch of the site goes through the engine's batch test as a
// run tests it, with the slots the loops noted as within the passbands'
// span; every `every`-th goes through it once more with the scan over
// every receiver that an unsorted table gets. The destination is "", so
// that conflicts are found but no line is built.
ReceiverTests compareReceiverTests(const zv::State& site, long every) {
    auto state = std::make_unique<zv::State>(site);
    state->settings.outputDestination = "";
    state->run.runStartClock = "00:00";
    state->run.slotReset = 1;
    zv::RunContext fast;
    zv::prepareBatchTest(*state, fast);
    zv::RunContext literal;
    zv::prepareBatchTest(*state, literal);
    literal.receivers.ascending = false;
    const zv::PassbandSpan span = zv::passbandSpan(fast.receivers);
    ReceiverTests result;
    int candidates = 0;
    generate(
        *state, state->products.slots.data(),
        [&](int slot, double frequency) {
            fast.candidateSlots[static_cast<std::size_t>(candidates)] = slot;
            candidates += zv::withinSpan(span, frequency) ? 1 : 0;
        },
        [&] {
            state->run.batchLength = zv::productBufferSlots;
            fast.candidateCount = candidates;
            fast.markedSlots = zv::productBufferSlots;
            candidates = 0;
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

double peakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct RunResult {
    double seconds = 1e300;
    double products = 0;
    std::map<std::size_t, std::size_t> lineLengths;
};

// The whole run through startTestRun, as the set-up starts it.
RunResult runEngine(zv::HeadlessFrontEnd& front, const zv::State& site) {
    RunResult result;
    auto state = std::make_unique<zv::State>(site);
    std::filesystem::remove(std::string(zv::reportFileName));
    front.type("x");
    const auto start = Clock::now();
    zv::startTestRun(*state);
    result.seconds = secondsSince(start);
    result.products = state->run.productsTested;
    result.lineLengths = conflictLineLengths(std::string(zv::reportFileName));
    std::filesystem::remove(std::string(zv::reportFileName));
    return result;
}

void benchSite(zv::HeadlessFrontEnd& front, const SiteShape& shape) {
    auto site = std::make_unique<zv::State>();
    setSite(*site, shape);
    // Each figure is the best of a few rounds, taken in turns, as the machine
    // may be busy with other work.
    constexpr int rounds = 9;
    RunResult run;
    double generation = 1e300, writes = 1e300;
    for (int round = 0; round < rounds; ++round) {
        RunResult next = runEngine(front, *site);
        if (next.seconds < run.seconds) run = next;
        generation = std::min(generation, generationFloor(*site));
        writes = std::min(writes, writeFloor(run.lineLengths));
    }
    const double peak = peakMegabytes();
    std::size_t lines = 0;
    for (const auto& entry : run.lineLengths) lines += entry.second;
    const double floor = generation + writes;
    const ReceiverTests tests = compareReceiverTests(*site, 25);
    const double fastPerBatch = tests.fastSeconds / static_cast<double>(tests.batches);
    const double literalPerBatch = tests.literalSeconds / static_cast<double>(tests.sampled);
    const double literalRun = run.seconds + (literalPerBatch - fastPerBatch) * static_cast<double>(tests.batches);

    std::printf("%s site: %d transmitters 150..174 MHz, %d receivers %.0f..%.0f MHz, harmonic order %.0f, "
                "passband %.4f, destination F, seed %u\n",
                shape.name, transmitterCount, receiverCount, shape.receiversFrom, shape.receiversTo,
                static_cast<double>(harmonicOrder), passband, seed);
    std::printf("  frequencies       uniform, from + (to - from) * next / 2^32 of std::mt19937(%u): the transmitters, "
                "then the receivers, sorted; first transmitters %.6f %.6f %.6f, first receivers %.6f %.6f %.6f\n",
                seed, site->transmitTable(1), site->transmitTable(2), site->transmitTable(3), site->receiveTable(1),
                site->receiveTable(2), site->receiveTable(3));
    std::printf("  products          %12.0f\n", run.products);
    std::printf("  conflict lines    %12zu\n", lines);
    std::printf("  run               %12.3f s   %6.1f M products/s   %9.0f lines/s   (best of %d rounds)\n", run.seconds,
                run.products / run.seconds / 1e6, static_cast<double>(lines) / run.seconds, rounds);
    std::printf("  peak memory       %12.1f MB  (ru_maxrss of the bench process so far)\n", peak);
    std::printf("  floor             %12.3f s   = generation %.3f s + %zu writes %.3f s (best of %d rounds each)\n", floor,
                generation, lines, writes, rounds);
    std::printf("  run / floor       %12.2f     (target at most 1.5: %s)\n", run.seconds / floor,
                run.seconds <= 1.5 * floor ? "met" : "NOT met");
    std::printf("  receiver test     %12.2f us per batch fast (all %ld batches), %.1f us literal (%ld sampled, every "
                "25th): the engine's batch test, no line built\n",
                fastPerBatch * 1e6, tests.batches, literalPerBatch * 1e6, tests.sampled);
    std::printf("  literal / fast    %12.0f     (target at least 100: %s)\n", literalPerBatch / fastPerBatch,
                literalPerBatch >= 100 * fastPerBatch ? "met" : "NOT met");
    std::printf("  literal run       %12.1f s   estimated: the run with the sampled difference per batch "
                "extrapolated to all %ld batches, %.0f times the run\n\n",
                literalRun, tests.batches, literalRun / run.seconds);
    std::fflush(stdout);
}

}  // namespace

int main() {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "zvbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::current_path(pattern);
    zv::HeadlessFrontEnd front;
    zv::installFrontEnd(&front);
    benchSite(front, {"sparse", 88, 108});
    benchSite(front, {"dense", 150, 174});
    zv::installFrontEnd(nullptr);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
    return 0;
}
