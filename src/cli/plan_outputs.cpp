// The study page of a plan: check's html format run on the site with the
// plan, its new and moved channels marked.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/check.h"
#include "cli/plan_run.h"
#include "services/disk.h"

namespace zv::planrun {
namespace {

// The rows as a database in a scratch file, removed when done.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const std::vector<ChannelRow>& rows) {
        const int fd = ::mkstemps(path_, 4);
        if (fd < 0) throw DeviceError{std::string("Cannot make a scratch file: ") + std::strerror(errno)};
        ::close(fd);
        replaceTextPath(path_, databaseText(rows, false));
    }
    ~ScratchDatabase() { ::unlink(path_); }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    const char* path() const { return path_; }

private:
    char path_[32] = "/tmp/zendrovar-page-XXXXXX.csv";
};

}  // namespace

std::string pageSiteName(const PlanOptions& options, const std::string& what) {
    const CheckOptions& site = options.site;
    if (!site.databaseFileName.empty()) return site.databaseFileName + " " + what;
    if (!site.transmitFileName.empty()) return site.transmitFileName + " and " + site.receiveFileName + " " + what;
    return "the plan";
}

void writePlanPage(const PlanOptions& options, const std::vector<ChannelRow>& rows, const PageAdditions& additions,
                   std::FILE* out) {
    const ScratchDatabase database(rows);
    CheckOptions check = options.site;
    check.transmitFileName.clear();
    check.receiveFileName.clear();
    check.databaseFileName = database.path();
    check.format = OutputFormat::Html;
    check.quiet = true;
    check.deviation = 0;
    check.deviationText.clear();
    check.page = additions;
    std::FILE* errors = std::tmpfile();
    if (!errors) throw DeviceError{std::string("Cannot make a scratch file: ") + std::strerror(errno)};
    const int status = runCheck(check, out, errors);
    std::string failure(256, '\0');
    std::rewind(errors);
    failure.resize(std::fread(failure.data(), 1, failure.size(), errors));
    std::fclose(errors);
    if (status == statusFailure) throw DeviceError{"the study page of the plan failed: " + failure};
}

}  // namespace zv::planrun
