// A command's options as one table: each option's names, argument, help
// text and reader. The parser and the options of --help are made from it,
// and the tests hold the man page to it.
#pragma once

#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace zv {

// What a command line asks for.
enum class Asked { Run, Help, Version, UsageError };

// An option as the user sees it.
struct OptionText {
    std::string_view name;      // the long name, without "--"
    char letter = 0;            // the short name; 0 for none
    std::string_view argument;  // its value as help names it; "" for an option without one
    // Lines broken with \n, each at most 56 columns: help starts it at
    // column 25 of 80.
    std::string_view help;
};

template <class Target>
struct CommandOption {
    OptionText text;
    // Takes the value ("" for an option without one) into the target:
    // what is wrong with it in one line, or "".
    std::string (*read)(Target& target, std::string_view value) = nullptr;
    // Help or Version: the option asks for that in place of a run, whatever
    // follows it.
    Asked asked = Asked::Run;
};

template <class Target>
struct OptionGroup {
    std::string_view heading;  // such as "Options:"
    std::vector<CommandOption<Target>> options;
};

template <class Target>
using OptionTable = std::vector<OptionGroup<Target>>;

// A command line read by its table.
struct ParsedLine {
    Asked asked = Asked::Run;
    std::string error;                  // for a usage error: what is wrong, in one line
    std::vector<std::string> operands;  // what follows the options, or stands among them
};

// The options as getopt_long finds them in `arguments`: short and long
// names, a long one abbreviated while it is unambiguous, `--name=value`,
// letters bundled and operands among the options. Each found is the index
// of its text with its value. A name the command lacks or a missing value
// ends the scan with what is wrong.
struct ScannedOption {
    std::size_t index;
    std::string value;
};
struct OptionScan {
    std::vector<ScannedOption> found;
    std::string error;  // "" when the whole line was read
    std::vector<std::string> operands;
};
OptionScan scanOptions(std::string_view command, const std::vector<OptionText>& texts,
                       const std::vector<std::string>& arguments);

// The options' part of --help: each group's heading and an aligned line
// or more per option.
std::string optionLines(const std::vector<std::pair<std::string_view, std::vector<OptionText>>>& groups);

template <class Target>
std::vector<const CommandOption<Target>*> tableOptions(const OptionTable<Target>& table) {
    std::vector<const CommandOption<Target>*> options;
    for (const OptionGroup<Target>& group : table)
        for (const CommandOption<Target>& option : group.options) options.push_back(&option);
    return options;
}

template <class Target>
std::vector<OptionText> tableTexts(const OptionTable<Target>& table) {
    std::vector<OptionText> texts;
    for (const CommandOption<Target>* option : tableOptions(table)) texts.push_back(option->text);
    return texts;
}

template <class Target>
std::string tableHelp(const OptionTable<Target>& table) {
    std::vector<std::pair<std::string_view, std::vector<OptionText>>> groups;
    for (const OptionGroup<Target>& group : table) {
        groups.push_back({group.heading, {}});
        for (const CommandOption<Target>& option : group.options) groups.back().second.push_back(option.text);
    }
    return optionLines(groups);
}

// Reads `arguments` by the table into `target`, option by option in the
// order given: the first that asks for help or the version, or is wrong,
// ends it.
template <class Target>
ParsedLine parseOptions(std::string_view command, const OptionTable<Target>& table,
                        const std::vector<std::string>& arguments, Target& target) {
    const std::vector<const CommandOption<Target>*> options = tableOptions(table);
    OptionScan scan = scanOptions(command, tableTexts(table), arguments);
    ParsedLine line;
    for (const ScannedOption& found : scan.found) {
        const CommandOption<Target>& option = *options[found.index];
        if (option.asked != Asked::Run) {
            line.asked = option.asked;
            return line;
        }
        line.error = option.read(target, found.value);
        if (!line.error.empty()) {
            line.asked = Asked::UsageError;
            return line;
        }
    }
    if (!scan.error.empty()) {
        line.asked = Asked::UsageError;
        line.error = std::move(scan.error);
        return line;
    }
    line.operands = std::move(scan.operands);
    return line;
}

// The two options every command has.
template <class Target>
CommandOption<Target> helpOption() {
    return {{"help", 'h', "", "this help"}, nullptr, Asked::Help};
}
template <class Target>
CommandOption<Target> versionOption() {
    return {{"version", 0, "", "the version"}, nullptr, Asked::Version};
}

// A command's request from its arguments: the options read into its line,
// then what they and the operands do not take together (`conflict` gives
// the one line of it, "" for nothing) as a usage error.
template <typename Request, typename Line, typename Conflict>
Request parseRequest(std::string_view command, const OptionTable<Line>& table, const std::vector<std::string>& arguments,
                     Conflict&& conflict) {
    Line line;
    const ParsedLine parsed = parseOptions(command, table, arguments, line);
    Request request;
    request.kind = parsed.asked;
    request.error = parsed.error;
    if (parsed.asked != Asked::Run) return request;
    request.error = conflict(line, parsed.operands);
    if (!request.error.empty()) request.kind = Asked::UsageError;
    request.options = std::move(line.options);
    return request;
}

}  // namespace zv
