/*
 * Fills a fresh directory with the sample sites for each test and runs the program in it through a
 * shell, whose redirections put standard output and error into files of a second directory, read
 * back once the program has ended.
 */
#include "support/samples.h"

#include <filesystem>

namespace zv::testing {

void SampleSitesTest::SetUp() {
    for (const char* name : {"HILLTOP.XMT", "HILLTOP.RCV", "HILLTOP.csv", "TOWER.XMT", "TOWER.RCV"})
        std::filesystem::copy_file(std::string(ZV_SOURCE_DIR) + "/examples/" + name, directory.file(name));
}

Outcome SampleSitesTest::zendrovar(const std::vector<std::string>& arguments, const std::string& redirect,
                                   const std::string& before) {
    // The paths travel as environment variables and the arguments as "$@", so none needs quoting;
    // exec makes the status the program's own.
    std::vector<std::string> command = {
        "env",
        "OUT=" + captures.file("out"),
        "ERR=" + captures.file("err"),
        "sh",
        "-c",
        before + "exec \"$0\" \"$@\" " + redirect + " 2> \"$ERR\"",
        ZV_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Outcome outcome;
    outcome.status = runCommand(command, directory.path).status;
    outcome.out = std::filesystem::exists(captures.file("out")) ? readWholeFile(captures.file("out")) : "";
    outcome.err = readWholeFile(captures.file("err"));
    return outcome;
}

}  // namespace zv::testing
