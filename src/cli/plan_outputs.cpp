// What a plan gives: its table, csv, database or study page, and check run
// on the site with the plan in a scratch database.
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
    ScratchDatabase(const std::vector<ChannelRow>& rows, bool wholeRows) {
        // The 4 is the length of ".csv", which mkstemps leaves in place while it writes the unique
        // part over the X's in path_. It also creates the file, so the name is taken before the
        // rows are written.
        const int fd = ::mkstemps(path_, 4);
        if (fd < 0) throw DeviceError{std::string("Cannot make a scratch file: ") + std::strerror(errno)};
        ::close(fd);
        replaceTextPath(path_, databaseText(rows, wholeRows));
    }
    ~ScratchDatabase() { ::unlink(path_); }
    // A copy would hold the same path, and the first of the two destroyed would remove the file
    // under the other.
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    const char* path() const { return path_; }

private:
    // An array and not a pointer to the literal, because mkstemps changes it in place. The name
    // takes 30 characters and its end mark, within the 32.
    char path_[32] = "/tmp/zendrovar-plan-XXXXXX.csv";
};

std::string freshTableText(const std::vector<ChannelRow>& fresh) {
    // The starting widths are the lengths of the headings "name" and "tx_mhz".
    std::size_t nameWidth = 4, txWidth = 6;
    for (const ChannelRow& row : fresh) {
        nameWidth = std::max(nameWidth, row.name.size());
        txWidth = std::max(txWidth, row.transmit.size());
    }
    // The subtraction is unsigned, so `width` must not be below the text's length; the loop above
    // ensures that for every cell padded here.
    auto padded = [](std::string text, std::size_t width) { return text + std::string(width - text.size(), ' '); };
    std::string text = padded("name", nameWidth) + "  " + padded("tx_mhz", txWidth) + "  rx_mhz\n";
    for (const ChannelRow& row : fresh)
        text += padded(row.name, nameWidth) + "  " + padded(row.transmit.empty() ? "-" : row.transmit, txWidth) + "  " +
                (row.receive.empty() ? "-" : row.receive) + "\n";
    return text;
}

std::string planCsvText(const std::vector<ChannelRow>& fresh) {
    std::string text = "name,tx_mhz,rx_mhz\n";
    for (const ChannelRow& row : fresh) {
        appendCsvField(text, row.name);
        // A missing frequency leaves its field empty but keeps the comma, so each row has three
        // fields.
        text += "," + row.transmit + "," + row.receive + "\n";
    }
    return text;
}

// Takes the second part of each closing pair; the first is its term on the page. Lines "a" and "b"
// with "; " between give "a; b".
std::string joined(const PlanOutcome& outcome, const char* between) {
    std::string text;
    for (const auto& line : outcome.closing) text += (text.empty() ? "" : between) + line.second;
    return text;
}

void writePlanHtml(const PlanOptions& options, std::FILE* out, const PlanOutcome& outcome) {
    PageAdditions page;
    for (const ChannelRow& row : outcome.fresh) page.marks[row.name] = "new";
    if (outcome.replanned)
        for (const PlanMove& move : outcome.replanned->moves) page.marks[move.name] = "moved";
    // Without a band no new channels were asked for, so the page shows a site that was just
    // re-planned.
    page.siteName = pageSiteName(options, options.bands.empty() ? "re-planned" : "with the plan");
    page.facts = outcome.closing;
    // On one shared frequency each new transmitter falls on its own receiver, and the page lists
    // that carrier, so a fact explains it.
    if (options.kind == PlanKind::Same && !outcome.fresh.empty())
        page.facts.emplace_back("Own carriers", "each new channel's carrier on its own receiver, among the conflicts "
                                                "below, is the channel working and no conflict");
    writePlanPage(options, outcome.rows, page, out, outcome.levels);
}

}  // namespace

std::string pageSiteName(const PlanOptions& options, const std::string& what) {
    const CheckOptions& site = options.site;
    // The order matters: a database is the whole site, while the two-file form needs both names.
    if (!site.databaseFileName.empty()) return site.databaseFileName + " " + what;
    if (!site.transmitFileName.empty()) return site.transmitFileName + " and " + site.receiveFileName + " " + what;
    return "the plan";
}

int checkOfRows(const PlanOptions& options, const std::vector<ChannelRow>& rows, bool levels, OutputFormat format,
                const PageAdditions& page, std::FILE* out, std::string& failure) {
    // Must outlive runCheck, which reads the file by its path; the destructor removes it on
    // return.
    const ScratchDatabase database(rows, levels);
    CheckOptions check = options.site;
    // The copied settings still name the run's own site, so these are cleared to leave the scratch
    // database as the one input.
    check.transmitFileName.clear();
    check.receiveFileName.clear();
    check.databaseFileName = database.path();
    check.format = format;
    if (format != OutputFormat::Html) check.outputPath.clear();  // the page goes where -o says
    check.quiet = true;
    // The deviation belongs to a site of two files; here the rows carry their own bandwidths.
    check.deviation = 0;
    check.deviationText.clear();
    check.page = page;
    if (levels) {
        check.levels = true;
        check.minMargin = leastMargin(options);
    }
    std::FILE* errors = std::tmpfile();
    if (!errors) throw DeviceError{std::string("Cannot make a scratch file: ") + std::strerror(errno)};
    const int status = runCheck(check, out, errors);
    failure = streamText(errors);
    return status;
}

void writePlanPage(const PlanOptions& options, const std::vector<ChannelRow>& rows, const PageAdditions& additions,
                   std::FILE* out, bool levels) {
    std::string failure;
    // Other statuses pass, since conflicts on the page are a result to show and not a failure to
    // make it.
    if (checkOfRows(options, rows, levels, OutputFormat::Html, additions, out, failure) == statusFailure)
        throw DeviceError{"the study page of the plan failed: " + failure};
}

void writePlan(const PlanOptions& options, std::FILE* out, std::FILE* errors, const PlanOutcome& outcome) {
    switch (options.format) {
        case PlanFormat::Table: {
            // The moves come first, then a blank line and the new channels if a band was given.
            // The closing lines end the same text, which is why this case returns and skips the
            // message below.
            std::string text = outcome.replanned ? movesTableText(outcome.replanned->moves) : "";
            if (!options.bands.empty()) text += (text.empty() ? "" : "\n") + freshTableText(outcome.fresh);
            writeText(options, out, text + joined(outcome, "\n") + "\n");
            return;
        }
        case PlanFormat::Csv:
            writeText(options, out,
                      outcome.replanned ? movesCsvText(outcome.replanned->moves, outcome.fresh)
                                        : planCsvText(outcome.fresh));
            break;
        case PlanFormat::Database: writeText(options, out, databaseText(outcome.rows, true)); break;
        case PlanFormat::Html: writePlanHtml(options, out, outcome); break;
    }
    // The file stays a valid csv, database or page: the closing lines go beside it.
    std::fprintf(errors, "zendrovar: %s\n", joined(outcome, "; ").c_str());
}

}  // namespace zv::planrun
