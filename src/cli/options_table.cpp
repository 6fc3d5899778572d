/*
 * Turns a table of option texts into the inputs of getopt_long, runs the scan and lays out the
 * option lines of --help. Each option's code is worked out from its letter or its index, and the
 * same rule leads from a returned code back to the index that the caller gets. The scan uses
 * getopt's global variables, so two scans must not run at once.
 */
#include "cli/options_table.h"

#include <getopt.h>

namespace zv {
namespace {

// The value getopt_long gives an option without a letter: past every
// character, so that it names no letter in a message.
constexpr int firstLongOnly = 256;

// A letter is its own code; an option without one at index 3 gets 256 + 3 = 259.
int optionCode(const OptionText& text, std::size_t index) {
    return text.letter != 0 ? text.letter : firstLongOnly + static_cast<int>(index);
}

std::string shortOptions(const std::vector<OptionText>& texts) {
    std::string letters = ":";  // a missing value is told apart from an unknown option
    for (const OptionText& text : texts) {
        if (text.letter == 0) continue;
        letters += text.letter;
        if (!text.argument.empty()) letters += ':';
    }
    return letters;
}

std::vector<option> longOptions(const std::vector<OptionText>& texts, std::vector<std::string>& names) {
    std::vector<option> options;
    // The option entries point into these strings, so the vector must not reallocate while it
    // fills, and the caller keeps it alive through the scan.
    names.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        names.emplace_back(texts[i].name);
        options.push_back({names.back().c_str(), texts[i].argument.empty() ? no_argument : required_argument, nullptr,
                           optionCode(texts[i], i)});
    }
    // getopt_long finds the end of the table by this zero entry.
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// A code that matches no option gives texts.size(), which the scan takes as unknown.
std::size_t indexOfCode(const std::vector<OptionText>& texts, int code) {
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (optionCode(texts[i], i) == code) return i;
    return texts.size();
}

// The option as the user wrote it: the word getopt has just passed, or the
// one letter it did not know (a long option refused a value gives its
// letter too).
std::string writtenOption(char* const* argv) {
    if (optopt > 0 && optopt < firstLongOnly) return std::string("-") + static_cast<char>(optopt);
    return argv[optind - 1];
}

const std::size_t helpColumn = 24;

std::string optionLine(const OptionText& text) {
    std::string line = text.letter != 0 ? std::string("  -") + text.letter + ", " : std::string(6, ' ');
    line += "--" + std::string(text.name);
    if (!text.argument.empty()) line += " " + std::string(text.argument);
    // "      --levels" is 14 characters and gets 10 blanks; past 22 characters the help follows
    // after two blanks, beyond the column.
    line += line.size() + 2 <= helpColumn ? std::string(helpColumn - line.size(), ' ') : "  ";
    std::string_view help = text.help;
    for (std::size_t end = help.find('\n'); end != std::string_view::npos; end = help.find('\n')) {
        line += std::string(help.substr(0, end)) + "\n" + std::string(helpColumn, ' ');
        help.remove_prefix(end + 1);
    }
    return line + std::string(help) + "\n";
}

}  // namespace

OptionScan scanOptions(std::string_view command, const std::vector<OptionText>& texts,
                       const std::vector<std::string>& arguments) {
    // getopt starts at argv[1], so the command fills the first place. argv points into these
    // copies, so words must not change after it is built.
    std::vector<std::string> words{std::string(command)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    std::vector<std::string> names;
    const std::vector<option> options = longOptions(texts, names);
    const std::string letters = shortOptions(texts);

    OptionScan scan;
    optind = 0;  // a fresh scan, however often this runs
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv.data(), letters.c_str(), options.data(), nullptr);
        if (code == -1) break;
        if (code == ':') {
            scan.error = "the option " + std::string(argv[optind - 1]) + " needs a value";
            return scan;
        }
        const std::size_t index = indexOfCode(texts, code);
        // What was found before the error stays in scan.found, so parseOptions still honours a
        // --help that comes earlier on the line.
        if (code == '?' || index == texts.size()) {
            scan.error = "unknown option " + writtenOption(argv.data());
            return scan;
        }
        scan.found.push_back({index, optarg ? optarg : ""});
    }
    // GNU getopt has moved the operands behind the options by now, so they run from optind to
    // argc.
    scan.operands.assign(argv.begin() + optind, argv.begin() + argc);
    return scan;
}

std::string optionLines(const std::vector<std::pair<std::string_view, std::vector<OptionText>>>& groups) {
    std::string lines;
    for (const auto& [heading, texts] : groups) {
        lines += std::string(heading) + "\n";
        for (const OptionText& text : texts) lines += optionLine(text);
    }
    return lines;
}

}  // namespace zv
