// A directory holding the sample sites, and the program binary run there
// with its standard output and error caught apart: the command-line tests'
// fixture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tmux.h"

namespace zv::testing {

struct Outcome {
    int status = -1;
    std::string out;  // "" when the redirection wrote no file
    std::string err;
};

class SampleSitesTest : public ::testing::Test {
protected:
    void SetUp() override;
    // `redirect` says where standard output goes ($OUT is the file caught);
    // `before` is a shell command run first (a ulimit, say).
    Outcome zendrovar(const std::vector<std::string>& arguments, const std::string& redirect = "> \"$OUT\"",
                      const std::string& before = "");
    TempDirectory directory;
    TempDirectory captures;
};

}  // namespace zv::testing
