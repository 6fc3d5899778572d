/*
 * Turns the words after the program name into one action and an exit status. The first word picks
 * a command, whose parser returns a request that says whether to show help, show the version,
 * report a usage error or run; the run function is reached only for the last. A first word that is
 * no command is looked up among the program's own options. Help and version text goes to the
 * output stream through printOutput and complaints go to the error stream. Check, suggest and plan
 * also look at the thread setting of the environment before they run.
 */
#include "cli/cli.h"

#include <cerrno>
#include <cstring>

#include "cli/check.h"
#include "cli/conversion.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/suggest.h"
#include "engine/engine.h"

namespace zv {
namespace {

// Written by hand, unlike the option list that programHelp takes from programTable, so a command
// added to runCommandLine or a changed form of one has to be entered here too.
const char* const programUsage =
    "Usage: zendrovar\n"
    "       zendrovar check [OPTIONS] TRANSMITTERS RECEIVERS\n"
    "       zendrovar check [OPTIONS] SITE.csv\n"
    "       zendrovar suggest (--transmitter | --receiver) --band LOW-HIGH [OPTIONS]\n"
    "                         TRANSMITTERS RECEIVERS\n"
    "       zendrovar plan (--same | --pair --split MHZ | --transmitters\n"
    "                      | --receivers) --band LOW-HIGH [OPTIONS]\n"
    "                      [TRANSMITTERS RECEIVERS | SITE.csv]\n"
    "       zendrovar plan --movable NAMES --max-shift KHZ [OPTIONS] SITE.csv\n"
    "       zendrovar import [-p MHZ] [--deviation KHZ] -o SITE.csv\n"
    "                        TRANSMITTERS RECEIVERS\n"
    "       zendrovar export SITE.csv --xmt FILE.XMT --rcv FILE.RCV\n"
    "       zendrovar --help | --version\n";

// The first lines of checkHelp. The two forms match the cases of readCheckOperands: two site
// files, or one database given as an operand or through --site.
const char* const checkUsage =
    "Usage: zendrovar check [OPTIONS] TRANSMITTERS RECEIVERS\n"
    "       zendrovar check [OPTIONS] SITE.csv | --site DATABASE\n";

// The program's own options; any other first word is a command's name.
struct ProgramLine {};
// An empty type is enough as the table's target, because neither entry stores a value: an option
// here only says what was asked. The same table feeds the lookup in programOption, the help text
// and programOptionTexts, so the three cannot drift apart.
const OptionTable<ProgramLine> programTable = {
    {"Options:", {helpOption<ProgramLine>(), versionOption<ProgramLine>()}},
};

// The program's option that `word` is, written in full: Help, Version, or
// UsageError for none.
Asked programOption(std::string_view word) {
    // Walks the table instead of naming the options, so an entry added to programTable is
    // recognised here without a change.
    for (const CommandOption<ProgramLine>* option : tableOptions(programTable)) {
        const OptionText& text = option->text;
        // The whole word must match: for a table name of "help", "--help" is taken but "--hel" and
        // "--help=x" are not. A letter of 0 means the option has no short form; without that test
        // the comparison would be made with a dash followed by a NUL character.
        if (word == "--" + std::string(text.name) || (text.letter != 0 && word == std::string("-") + text.letter))
            return option->asked;
    }
    return Asked::UsageError;
}

// Closes the help of check. Scripts branch on these numbers, so the statuses returned by runCheck,
// printOutput and usageError have to stay in agreement with this text.
const char* const exitStatuses =
    "Exit status: 0 no conflict, 1 at least one conflict (of the orders kept),\n"
    "2 a usage error or a file that cannot be read or written.\n";

// The result of the write is dropped: this is used for messages on the error stream, and when that
// stream fails there is nowhere left to tell it.
void print(std::FILE* stream, const std::string& text) { std::fputs(text.c_str(), stream); }

// Help or the version on standard output: a write that fails (a full disk,
// a closed pipe) is a failure, told on standard error.
int printOutput(std::FILE* out, std::FILE* errors, const std::string& text) {
    // Three tests, because output is buffered: fputs can succeed while the text is still in
    // memory, and a full disk then shows only when fflush hands it over. ferror adds an error that
    // the stream already carried. The order matters, since the flush must come after the text, and
    // the success status is returned only when the three hold.
    if (std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0 && !std::ferror(out)) return statusNoConflict;
    // The reason is taken from errno, so no other library call should be put between the failing
    // write and this line.
    print(errors, std::string("zendrovar: Cannot write standard output: ") + std::strerror(errno) + "\n");
    return statusFailure;
}

// The reason in one line, and where to read more: `command` is "" for the
// program itself.
int usageError(std::FILE* errors, const std::string& message, const std::string& command) {
    // With command "check" the hint reads "Try 'zendrovar check --help'."; with "" it reads "Try
    // 'zendrovar --help'.", without a stray space before the option.
    const std::string program = command.empty() ? "zendrovar" : "zendrovar " + command;
    print(errors, "zendrovar: " + message + "\nTry '" + program + " --help'.\n");
    return statusFailure;
}

// ZENDROVAR_THREADS stands for --threads when that is not given, and is held
// to its rule: a value it would refuse stops the command.
bool threadsVariableRefused(int threads, std::FILE* errors) {
    // Zero means that --threads was not given, which works because readThreads takes nothing below
    // 1. A number on the command line wins, and then the variable is not looked at, so a bad value
    // in it cannot stop a run that does not use it.
    if (threads != 0) return false;
    // An empty string covers both cases in which the command may go on, so only a text with
    // content is printed and refused.
    const std::string problem = threadsVariableProblem();
    if (problem.empty()) return false;
    print(errors, "zendrovar: " + problem + "\n");
    return true;
}

// The request is settled completely before anything runs. Help, version and usage errors return
// from the switch, so only Kind::Run leaves it by break, and request.options is used only after
// that.
int runCheckCommand(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* errors) {
    const CheckRequest request = parseCheckArguments(arguments);
    switch (request.kind) {
        case CheckRequest::Kind::Help: return printOutput(out, errors, checkHelp());
        case CheckRequest::Kind::Version: return printOutput(out, errors, versionText());
        case CheckRequest::Kind::UsageError: return usageError(errors, request.error, "check");
        case CheckRequest::Kind::Run: break;
    }
    // Comes after the switch, so that help and the version can still be shown while the variable
    // holds a bad value, and before runCheck, so that a refusal comes before the run has started.
    if (threadsVariableRefused(request.options.threads, errors)) return statusFailure;
    return runCheck(request.options, out, errors);
}

// Serves both conversions, which share one request type: `import` chooses the help text, the
// command name in the usage hint and the function to run. It must agree with the parser that made
// the request, because import and export fill different paths of it.
int runConversion(const ConversionRequest& request, bool import, std::FILE* out, std::FILE* errors) {
    switch (request.kind) {
        case ConversionRequest::Kind::Help: return printOutput(out, errors, import ? importHelp() : exportHelp());
        case ConversionRequest::Kind::Version: return printOutput(out, errors, versionText());
        case ConversionRequest::Kind::UsageError: return usageError(errors, request.error, import ? "import" : "export");
        case ConversionRequest::Kind::Run: break;
    }
    // The run functions get only the error stream, since their results go to the files named in
    // the request. There is no thread setting to check here, as neither conversion has a --threads
    // option.
    return import ? runImport(request, errors) : runExport(request, errors);
}

// Follows the same steps as runCheckCommand, with the request type and texts of suggest.
int runSuggestCommand(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* errors) {
    const SuggestRequest request = parseSuggestArguments(arguments);
    switch (request.kind) {
        case SuggestRequest::Kind::Help: return printOutput(out, errors, suggestHelp());
        case SuggestRequest::Kind::Version: return printOutput(out, errors, versionText());
        case SuggestRequest::Kind::UsageError: return usageError(errors, request.error, "suggest");
        case SuggestRequest::Kind::Run: break;
    }
    // The thread count lies one level deeper than for check: the options of suggest hold those of
    // the site in `site`.
    if (threadsVariableRefused(request.options.site.threads, errors)) return statusFailure;
    return runSuggest(request.options, out, errors);
}

// The same steps again for plan. The three request types are distinct, so a new kind of request
// needs a case in the switch of each command as well as in runConversion.
int runPlanCommand(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* errors) {
    const PlanRequest request = parsePlanArguments(arguments);
    switch (request.kind) {
        case PlanRequest::Kind::Help: return printOutput(out, errors, planHelp());
        case PlanRequest::Kind::Version: return printOutput(out, errors, versionText());
        case PlanRequest::Kind::UsageError: return usageError(errors, request.error, "plan");
        case PlanRequest::Kind::Run: break;
    }
    // As in suggest, the count to look at is that of the site inside the command's options.
    if (threadsVariableRefused(request.options.site.threads, errors)) return statusFailure;
    return runPlan(request.options, out, errors);
}

}  // namespace

// The prose is fixed text, while the options at the end come from programTable through tableHelp.
// The first literal is made a std::string because two character pointers cannot be added; the
// neighbouring literals after it are joined by the compiler.
std::string programHelp() {
    return std::string(programUsage) +
           "\n"
           "Zendrovar finds the intermodulation conflicts of a radio site: the sums and\n"
           "differences of one, two and three transmitters and their harmonics (up to\n"
           "the third; check and suggest take -H up to 9) that fall within the passband\n"
           "of a receiver of the site. Products of four or more transmitters are not\n"
           "computed.\n"
           "\n"
           "Started without arguments it is the interactive program, on a terminal of at\n"
           "least 80x25: pick the site files, create or modify them, run the test to the\n"
           "screen, to CONFLICT.DAT or to the printer, pick the screen colours. F10 or\n"
           "Ctrl-C leaves it at any moment.\n"
           "\n"
           "zendrovar check is the batch mode for scripts: one transmitter file against\n"
           "one receiver file, the findings as the report, a CSV table, a summary per\n"
           "receiver or an SVG picture of the spectrum; see zendrovar check --help.\n"
           "zendrovar suggest sweeps a band for the frequency of a new transmitter or\n"
           "receiver and ranks the channels, clean ones first; see zendrovar suggest\n"
           "--help.\n"
           "zendrovar plan places new channels in a band around a site, as many as fit\n"
           "or a count, with no added conflict; see zendrovar plan --help.\n"
           "zendrovar import turns two site files into a channel database, and\n"
           "zendrovar export a database into site files; see their --help.\n"
           "\n"
           "All work in the current directory: the site files *.XMT (transmitters) and\n"
           "*.RCV (receivers) hold one frequency in MHz per line; CONFLICT.DAT keeps the\n"
           "reports of the runs sent to it; Colors.txt the colour scheme.\n"
           "\n" +
           tableHelp(programTable);
}

std::vector<OptionText> programOptionTexts() { return tableTexts(programTable); }

std::string checkHelp() {
    return std::string(checkUsage) +
           "\n"
           "Tests the transmitters of the site file TRANSMITTERS against the receivers of\n"
           "RECEIVERS, as the interactive test does, and writes what it finds. The files\n"
           "are read, never changed: the receivers are taken in the order the test's sort\n"
           "gives them.\n"
           "\n"
           "Each line of a site file must hold one frequency in MHz, above 0 and below\n"
           "1000000, at most 9 decimals, an exponent allowed (1.5e-3); blank lines may\n"
           "only end the file. Lines that do not are listed as FILE:LINE and the check\n"
           "stops (status 2), as for a file without a frequency; a transmitter given\n"
           "twice is a warning. --lenient takes the files as the interactive program\n"
           "does (a line that is no number is 0 MHz), so that the report is the one\n"
           "its run to CONFLICT.DAT writes for any file it accepts.\n"
           "\n"
           "A channel database (SITE.csv, or any name after --site) stands for both\n"
           "files: a CSV file with a header row naming its columns, in any order and\n"
           "case: name, tx_mhz, rx_mhz, tx_bandwidth_khz (default 0) and\n"
           "rx_bandwidth_khz (default twice -p); others are ignored. A row has a name\n"
           "of its own and a transmit or receive frequency or both. A product of\n"
           "signals with multipliers k conflicts with a receiver when it lies within\n"
           "half the receiver's bandwidth plus half of each signal's times |k|;\n"
           "the findings name the channels. A cell that is wrong is FILE:LINE and\n"
           "status 2. The columns tx_power_dbm or tx_power_w, rx_iip2_dbm to\n"
           "rx_iip9_dbm and rx_threshold_dbm give the level model each channel's\n"
           "figures and turn levels on; an empty cell takes the option's. A group\n"
           "column names groups for the isolation file; antenna_height_m,\n"
           "antenna_x_m, antenna_y_m, antenna_gain_dbi and filter_db place the\n"
           "antennas for isolation from geometry where no rule gives a pair.\n"
           "\n"
           "Levels in dBm at the receiver's input, P = power - isolation for each\n"
           "signal: a transmitter on the receiver P; its harmonic P - attenuation; a\n"
           "product of order n = sum |k| of two or three signals\n"
           "sum |k| P - (n - 1) IIP + 20 log10(C(k) / C_ref(n)), IIP the second-order\n"
           "intercept for n = 2, IIP3 for 3 and 4, IIP5 5-6, IIP7 7-8, IIP9 from 9\n"
           "(each by default IIP3; A+B-C is 6 dB above 2A-B).\n"
           "A signal at or above the blocking level is a row of kind blocking, and a\n"
           "product with one (overloaded) or above its strongest signal (compressed)\n"
           "has no level and that signal's margin.\n"
           "margin = level - threshold; csv adds level_dbm, margin_db, kind and each\n"
           "signal's isolation and where it came from (rule, geometry, default).\n"
           "Co-site rows (--kinds): image and half_if, a transmitter or its harmonic\n"
           "at rx +- 2 IF or rx +- IF/2 on the LO's side, less the rejection;\n"
           "tx_noise, P + N(offset) + 10 log10(rx bandwidth in Hz) - isolation where\n"
           "it reaches the threshold; tx_intermod, 2fA - fB made in A's output stage,\n"
           "P_B - isolation(B, A) - turnaround - isolation(A, rx). The columns\n"
           "rx_if_mhz, rx_lo, rx_image_rejection_db, rx_spurious_rejection_db,\n"
           "tx_noise_dbc_hz and tx_turnaround_db give each channel's figures.\n"
           "\n" +
           checkOptionHelp() +
           "\n"
           "Formats:\n"
           "  report   the report a run to the file appends to CONFLICT.DAT, CR LF lines\n"
           "  csv      one row per conflict line: receiver_mhz, product_mhz, offset_khz,\n"
           "           order, tx1_mhz, h1, op2, tx2_mhz, h2, op3, tx3_mhz, h3, k1, k2,\n"
           "           k3, receiver_name, tx1_name, tx2_name, tx3_name (names from a\n"
           "           channel database, else empty)\n"
           "  summary  one row per receiver with conflicts (its name too, from a\n"
           "           database): their number, the lowest order, the nearest product\n"
           "           and its offset; a totals line\n"
           "  svg      a picture of the spectrum: the receivers' passbands, the\n"
           "           transmitters and each conflicting product, coloured by its order\n"
           "           (a count bar where a band is too dense or bands crowd); at most 2 MB\n"
           "  html     a site study page for a browser and its printer: the run, the\n"
           "           spectrum with a zoomable axis, every receiver in a table that sorts\n"
           "           and filters, the worst conflicts of each (200 a receiver, 20 000 in\n"
           "           all, the rest counted); one file, nothing fetched; at most 10 MB\n"
           "The order of a product is the sum of its harmonic numbers: 2A-B and A+B-C\n"
           "are of order 3, 4A-3B of order 7. With -H N every product of one, two or\n"
           "three transmitters with multipliers 1 to N is computed, none of four or more.\n"
           "\n" +
           exitStatuses;
}

// ZV_VERSION is a macro that must expand to something a std::string can be joined with. The line
// end belongs to the text, because printOutput writes it as it stands and adds none.
std::string versionText() { return std::string("zendrovar ") + ZV_VERSION + "\n"; }

// The vector must not be empty: front() on an empty one is undefined. A start without arguments
// therefore has to be handled before this call.
int runCommandLine(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* errors) {
    const std::string& first = arguments.front();
    // Commands are compared exactly and before the options. The words after the first are copied
    // into a new vector, so a command's parser never sees its own name; an empty rest is passed on
    // as an empty vector for the parser to judge.
    if (first == "check") return runCheckCommand({arguments.begin() + 1, arguments.end()}, out, errors);
    if (first == "suggest") return runSuggestCommand({arguments.begin() + 1, arguments.end()}, out, errors);
    if (first == "plan") return runPlanCommand({arguments.begin() + 1, arguments.end()}, out, errors);
    if (first == "import")
        return runConversion(parseImportArguments({arguments.begin() + 1, arguments.end()}), true, out, errors);
    if (first == "export")
        return runConversion(parseExportArguments({arguments.begin() + 1, arguments.end()}), false, out, errors);
    // As with any command, help or the version whatever follows.
    switch (programOption(first)) {
        // Reached with "--help check" as well as with "--help", since only the first word is
        // looked at. "check --help" does not come here, but is answered by the parser of check.
        case Asked::Help: return printOutput(out, errors, programHelp());
        case Asked::Version: return printOutput(out, errors, versionText());
        default: break;
    }
    // A leading dash decides only the wording: "-x" is told as an unknown option and "chek" as an
    // unknown command. Both end in the failure status, with a hint to the program's own help
    // because no command is known.
    const std::string message = first.starts_with("-") ? "unknown option " + first : "unknown command " + first;
    return usageError(errors, message, "");
}

}  // namespace zv
