// Sanitizer reports of the programs the tests start (the program binary is
// built with the sanitizers too). Such a report would go to the program's
// terminal in tmux, or to an output the test may not read, and its exit
// status may be one the test expects anyway; so every child is told to write
// its reports into a directory of this process, and a report found there
// when the tests end fails them with its text.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zv::testing {
namespace {

std::string reportDirectory;

void addOption(const char* variable, const std::string& option) {
    const char* present = std::getenv(variable);
    const std::string value = present != nullptr && *present ? std::string(present) + ":" + option : option;
    ::setenv(variable, value.c_str(), 1);
}

// Set up before the first test starts a child, so that every child inherits
// the options (this process read its own when it started).
class ChildSanitizerReports : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/zv-sanitizer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr) << "cannot make a directory for sanitizer reports";
        reportDirectory = pattern;
        addOption("ASAN_OPTIONS", "log_path=" + reportDirectory + "/asan");
        addOption("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:log_path=" + reportDirectory + "/ubsan");
    }

    void TearDown() override {
        if (reportDirectory.empty()) return;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(reportDirectory, ignored)) {
            std::ifstream in(entry.path());
            std::ostringstream text;
            text << in.rdbuf();
            ADD_FAILURE() << "A program started by the test reported (" << entry.path().filename().string() << "):\n"
                          << text.str();
        }
        std::filesystem::remove_all(reportDirectory, ignored);
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new ChildSanitizerReports);

}  // namespace
}  // namespace zv::testing
