// ThreadSanitizer starts a thread of its own with the first thread a
// process starts. Tests that count this process's threads before and after
// a run would count it as left behind when theirs is the first run of the
// process (as in a shard of `make tsan`): one thread is started and joined
// before any test, so that every count already holds it.
#include <gtest/gtest.h>

#include <thread>

namespace zv::testing {
namespace {

class FirstThreadStarted : public ::testing::Environment {
public:
    void SetUp() override {
        std::thread([] {}).join();
    }
};

[[maybe_unused]] ::testing::Environment* const firstThread = ::testing::AddGlobalTestEnvironment(new FirstThreadStarted);

}  // namespace
}  // namespace zv::testing
