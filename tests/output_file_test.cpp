// Where -o of check and suggest may not write: over a file the run reads,
// by whatever name or link, or through a link to nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/commands.h"
#include "support/headless.h"

namespace zv {
namespace {

// Runs the check and suggest commands on output names that lead back to one of their inputs or
// through a dead link, and expects a refusal. One helper turns a word list into a command call, so
// a single table covers both commands. The test lays out files and links first, runs the whole
// table against that one directory, and looks at the disk after the last case, so a case that
// wrote something could also spoil those after it.
class OutputFile : public testing::HeadlessTest {
protected:
    CommandOutcome run(const std::vector<std::string>& words) {
        // The first word picks the command and is not passed on, so the list must not be empty:
        // begin() + 1 on an empty vector is undefined.
        const std::vector<std::string> arguments(words.begin() + 1, words.end());
        return words.front() == "check" ? checkCommand(arguments) : suggestCommand(arguments);
    }
};

// Each refusal comes before anything is written: every file stays as it
// was and none is added, the link's missing target included.
TEST_F(OutputFile, RefusedOutputsLeaveEveryFileAsItWas) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"SITE.XMT", "151.025\r\n152.05\r\n153.075\r\n"},
        {"SITE.RCV", "150\r\n153.075\r\n"},
        {"SITE.csv", "name,tx_mhz,rx_mhz\nA,151.025,150\nB,152.05,153.075\nC,153.075,\n"},
        {"ISO.csv", "tx_name,rx_name,isolation_db\n"},
    };
    for (const auto& [name, text] : files) writeFile(name, text);
    std::filesystem::create_symlink("ISO.csv", directory / "iso-link");
    // A hard link has no target to follow: it is a second name for the same file, so resolving
    // paths cannot tell that it is ISO.csv.
    std::filesystem::create_hard_link(directory / "ISO.csv", directory / "ISO-HARD.csv");
    std::filesystem::create_symlink("gone.txt", directory / "dangling");
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    const std::string isolationOfCheck = "it is the isolation file of this check";
    const std::string isolationOfSuggest = "it is the isolation file of this suggest";
    const std::string dangling = "Cannot write \"dangling\": a symbolic link to a file that does not exist";
    // In the third case neither side is called ISO.csv: the isolation file is given by its
    // symbolic link and the output by its hard link.
    const Case cases[] = {
        {{"check", "--format", "csv", "--isolation-file", "ISO.csv", "-o", "ISO.csv", "SITE.XMT", "SITE.RCV"},
         "Cannot write \"ISO.csv\": " + isolationOfCheck},
        {{"check", "--format", "summary", "--isolation-file", "ISO.csv", "-o", "iso-link", "SITE.csv"},
         "Cannot write \"iso-link\": " + isolationOfCheck},
        {{"check", "--format", "html", "--isolation-file", "iso-link", "-o", "ISO-HARD.csv", "SITE.csv"},
         "Cannot write \"ISO-HARD.csv\": " + isolationOfCheck},
        {{"check", "--format", "svg", "-o", "./SITE.csv", "SITE.csv"},
         "Cannot write \"./SITE.csv\": it is a site file of this check"},
        {{"suggest", "--receiver", "--band", "150-151", "--isolation-file", "ISO.csv", "-o", "iso-link", "SITE.XMT",
          "SITE.RCV"},
         "Cannot write \"iso-link\": " + isolationOfSuggest},
        {{"suggest", "--pair", "--split", "5", "--band", "140-141", "--isolation-file", "ISO.csv", "-o", "ISO.csv",
          "SITE.csv"},
         "Cannot write \"ISO.csv\": " + isolationOfSuggest},
        {{"check", "--format", "csv", "-o", "dangling", "SITE.XMT", "SITE.RCV"}, dangling},
        {{"check", "-o", "dangling", "SITE.XMT", "SITE.RCV"}, dangling},
        {{"suggest", "--transmitter", "--band", "150-151", "-o", "dangling", "SITE.XMT", "SITE.RCV"}, dangling},
        {{"suggest", "--receiver", "--band", "150-151", "-o", "dangling", "SITE.csv"}, dangling},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[2] + " ... " + c.words[c.words.size() - 2]);
        const CommandOutcome outcome = run(c.words);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, "zendrovar: " + c.error + "\n");
        EXPECT_EQ(outcome.out, "");
    }
    for (const auto& [name, text] : files) EXPECT_EQ(readFile(name), text) << name;
    EXPECT_FALSE(exists("gone.txt"));
    // Seven entries are the four files and the three links; the iterator counts a link itself, so
    // the dangling one is included. An eighth would be a leftover.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), std::filesystem::directory_iterator()), 7);
}

}  // namespace
}  // namespace zv
