// The options tables of the commands: the forms the parser takes, the
// man page held to the tables, and --help within 80 columns.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/conversion.h"
#include "cli/options.h"
#include "formats/sink_table.h"
#include "cli/plan.h"
#include "cli/suggest.h"

namespace zv {
namespace {

// Short and long names, abbreviations, `--name=value`, bundled letters,
// operands among the options and "--" before operands that look like
// options, as getopt_long has always taken them.
TEST(OptionForms, EveryCommandTakesTheFormsOfGetoptLong) {
    const CheckRequest bundled = parseCheckArguments({"-qH4", "A.XMT", "--form=csv", "-p.02", "B.RCV", "--threa", "2"});
    ASSERT_EQ(bundled.kind, CheckRequest::Kind::Run) << bundled.error;
    EXPECT_TRUE(bundled.options.quiet);
    EXPECT_EQ(bundled.options.harmonicOrder, 4);
    EXPECT_EQ(bundled.options.format, OutputFormat::Csv);
    EXPECT_EQ(bundled.options.passbandText, ".02");
    EXPECT_EQ(bundled.options.threads, 2);
    EXPECT_EQ(bundled.options.transmitFileName, "A.XMT");
    EXPECT_EQ(bundled.options.receiveFileName, "B.RCV");

    const CheckRequest dashed = parseCheckArguments({"--", "-A.XMT", "-q"});
    ASSERT_EQ(dashed.kind, CheckRequest::Kind::Run) << dashed.error;
    EXPECT_EQ(dashed.options.transmitFileName, "-A.XMT");
    EXPECT_FALSE(dashed.options.quiet);

    const SuggestRequest suggest = parseSuggestArguments({"--tr", "--band=150-151", "--count", "3", "A.XMT", "B.RCV"});
    ASSERT_EQ(suggest.kind, SuggestRequest::Kind::Run) << suggest.error;
    EXPECT_TRUE(suggest.options.newTransmitter);
    EXPECT_EQ(suggest.options.band.high, 151);
    EXPECT_EQ(suggest.options.count, 3);

    const ConversionRequest import = parseImportArguments({"-p0.01", "--dev=2.5", "-oS.csv", "A.XMT", "B.RCV"});
    ASSERT_EQ(import.kind, ConversionRequest::Kind::Run) << import.error;
    EXPECT_EQ(import.site.passbandText, "0.01");
    EXPECT_EQ(import.site.deviationText, "2.5");
    EXPECT_EQ(import.outputPath, "S.csv");

    const ConversionRequest exported = parseExportArguments({"--x=A.XMT", "S.csv", "--rcv", "B.RCV"});
    ASSERT_EQ(exported.kind, ConversionRequest::Kind::Run) << exported.error;
    EXPECT_EQ(exported.transmitPath, "A.XMT");
    EXPECT_EQ(exported.receivePath, "B.RCV");
    EXPECT_EQ(exported.site.databaseFileName, "S.csv");
}

// The first option that asks for help or the version, or is wrong, decides;
// a name shared by several options or a value given to a flag is unknown.
TEST(OptionForms, TheFirstDecisiveOptionWinsAndUnknownOnesAreNamed) {
    struct Case {
        std::vector<std::string> arguments;
        CheckRequest::Kind kind;
        std::string error;
    };
    const Case cases[] = {
        {{"-H", "10", "--help"},
         CheckRequest::Kind::UsageError,
         "the harmonic must be a whole number from 1 to 9, not \"10\""},
        {{"--help", "-H", "10"}, CheckRequest::Kind::Help, ""},
        {{"--vers", "--colour"}, CheckRequest::Kind::Version, ""},
        {{"--colour", "--version"}, CheckRequest::Kind::UsageError, "unknown option --colour"},
        {{"--i", "3", "A.XMT", "B.RCV"}, CheckRequest::Kind::UsageError, "unknown option --i"},
        {{"--levels=yes", "A.XMT", "B.RCV"}, CheckRequest::Kind::UsageError, "unknown option --levels=yes"},
        {{"-qz", "A.XMT", "B.RCV"}, CheckRequest::Kind::UsageError, "unknown option -z"},
        {{"A.XMT", "B.RCV", "-qH"}, CheckRequest::Kind::UsageError, "the option -qH needs a value"},
        // suggest's own options are no check option.
        {{"--band", "150-151", "A.XMT", "B.RCV"}, CheckRequest::Kind::UsageError, "unknown option --band"},
    };
    for (const Case& c : cases) {
        const CheckRequest request = parseCheckArguments(c.arguments);
        EXPECT_EQ(request.kind, c.kind) << c.arguments.front();
        EXPECT_EQ(request.error, c.error);
    }
    EXPECT_EQ(parseImportArguments({"-H", "3", "-o", "S.csv", "A.XMT", "B.RCV"}).error, "unknown option -H");
    EXPECT_EQ(parseExportArguments({"-p", "3", "S.csv"}).error, "unknown option -p");
    EXPECT_EQ(parseSuggestArguments({"--transmitter", "--band", "1-2", "--top", "3", "A.XMT", "B.RCV"}).error,
              "unknown option --top");
}

// Each format takes the options its row of the table says it accepts, and
// every other is refused in one line that says which formats it is for.
TEST(OptionForms, EachFormatTakesWhatItsRowSays) {
    struct Option {
        std::vector<std::string> arguments;
        bool FormatEntry::*accepts;
    };
    const Option options[] = {
        {{"--levels"}, &FormatEntry::levels},
        {{"--deviation", "5"}, &FormatEntry::deviation},
        {{"--max-order", "3"}, &FormatEntry::orders},
        {{"--top", "2"}, &FormatEntry::top},
        {{"--spreadsheet-safe"}, &FormatEntry::spreadsheetSafe},
    };
    for (const FormatEntry& format : formatTable())
        for (const Option& option : options) {
            std::vector<std::string> arguments = {"--format", std::string(format.name)};
            arguments.insert(arguments.end(), option.arguments.begin(), option.arguments.end());
            arguments.insert(arguments.end(), {"A.XMT", "B.RCV"});
            const CheckRequest request = parseCheckArguments(arguments);
            SCOPED_TRACE(std::string(format.name) + " " + option.arguments.front());
            EXPECT_EQ(request.kind, format.*option.accepts ? CheckRequest::Kind::Run : CheckRequest::Kind::UsageError);
            if (format.*option.accepts) continue;
            EXPECT_EQ(request.error.find('\n'), std::string::npos);
            EXPECT_NE(request.error.find(" for the "), std::string::npos) << request.error;
        }
}

struct Command {
    std::string name;  // "" for the program itself
    std::vector<OptionText> options;
    std::string help;
};

std::vector<Command> commands() {
    return {{"", programOptionTexts(), programHelp()},        {"check", checkOptionTexts(), checkHelp()},
            {"suggest", suggestOptionTexts(), suggestHelp()}, {"plan", planOptionTexts(), planHelp()},
            {"import", importOptionTexts(), importHelp()},    {"export", exportOptionTexts(), exportHelp()}};
}

TEST(OptionHelp, EveryLineOfEveryHelpFitsEightyColumns) {
    for (const Command& command : commands()) {
        std::istringstream lines(command.help);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 80u) << "zendrovar " << command.name << " --help: " << line;
    }
}

// The man page as the text it shows, by section: the font macros' words
// joined as roff joins them, escapes read, other requests left out.
std::map<std::string, std::string> manSections(const std::string& path) {
    std::ifstream file(path);
    std::map<std::string, std::string> sections;
    std::string section = "(head)";
    const std::set<std::string> spaced = {"B", "I", "R"};
    const std::set<std::string> alternating = {"BI", "BR", "IB", "IR", "RB", "RI"};
    for (std::string line; std::getline(file, line);) {
        std::string text = line;
        if (line.starts_with(".")) {
            const std::size_t space = line.find(' ');
            const std::string request = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
            std::vector<std::string> words;
            const std::regex word("\"([^\"]*)\"|(\\S+)");
            const std::string arguments = space == std::string::npos ? "" : line.substr(space + 1);
            for (std::sregex_iterator it(arguments.begin(), arguments.end(), word), end; it != end; ++it)
                words.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
            const bool heading = request == "SH" || request == "SS";
            if (!heading && !spaced.contains(request) && !alternating.contains(request)) continue;
            text.clear();
            for (const std::string& w : words) text += (text.empty() || alternating.contains(request) ? "" : " ") + w;
            if (heading) {
                section = text;
                continue;
            }
        }
        text = std::regex_replace(text, std::regex("\\\\f[BRIP]|\\\\&"), "");
        text = std::regex_replace(text, std::regex("\\\\\\(.."), "~");
        text = std::regex_replace(text, std::regex("\\\\-"), "-");
        sections[section] += text + " ";
    }
    return sections;
}

// The options a text names: "--name" and "-X" as words of their own.
std::set<std::string> namedOptions(const std::string& text) {
    std::set<std::string> named;
    const std::regex option("(^|[^\\w.-])(--[a-z][a-z0-9-]*|-[A-Za-z](?![\\w-]))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) named.insert((*it)[2].str());
    return named;
}

std::set<std::string> tableNames(const std::vector<OptionText>& options) {
    std::set<std::string> names;
    for (const OptionText& option : options) {
        names.insert("--" + std::string(option.name));
        if (option.letter != 0) names.insert(std::string("-") + option.letter);
    }
    return names;
}

// Whether `text` has the option followed by its argument, by its long or
// its short name, as a whole word.
bool showsWithArgument(const std::string& text, const OptionText& option) {
    std::vector<std::string> forms = {"--" + std::string(option.name)};
    if (option.letter != 0) forms.push_back(std::string("-") + option.letter);
    for (const std::string& form : forms) {
        const std::string shown = option.argument.empty() ? form : form + " " + std::string(option.argument);
        for (std::size_t at = text.find(shown); at != std::string::npos; at = text.find(shown, at + 1)) {
            const std::size_t after = at + shown.size();
            const bool wordStarts = at == 0 || std::string(" [(,|").find(text[at - 1]) != std::string::npos;
            const bool wordEnds = after == text.size() || std::string(" ]),;|").find(text[after]) != std::string::npos;
            if (wordStarts && wordEnds) return true;
        }
    }
    return false;
}

// Every option of every table is in the man page with its argument; the
// man page names none that the tables lack: a command's own section and
// each example of a command none that the command lacks.
TEST(OptionManPage, HoldsEveryOptionOfTheTablesAndNoOther) {
    const std::map<std::string, std::string> sections = manSections(std::string(ZV_SOURCE_DIR) + "/doc/zendrovar.1.in");
    std::string page;
    // The examples run other programs too: their own check comes below.
    for (const auto& [heading, text] : sections)
        if (heading != "EXAMPLES") page += text;
    std::set<std::string> every;
    std::map<std::string, std::set<std::string>> byCommand;
    for (const Command& command : commands()) {
        for (const OptionText& option : command.options)
            EXPECT_TRUE(showsWithArgument(page, option))
                << "zendrovar " << command.name << " --" << option.name << " " << option.argument;
        byCommand[command.name] = tableNames(command.options);
        every.insert(byCommand[command.name].begin(), byCommand[command.name].end());
    }
    for (const std::string& named : namedOptions(page)) EXPECT_TRUE(every.contains(named)) << named;

    const std::pair<const char*, const char*> commandSections[] = {
        {"OPTIONS", "check"}, {"Options of zendrovar suggest", "suggest"}, {"Options of zendrovar plan", "plan"}};
    for (const auto& [heading, command] : commandSections) {
        ASSERT_TRUE(sections.contains(heading)) << heading;
        for (const std::string& named : namedOptions(sections.at(heading)))
            EXPECT_TRUE(byCommand[command].contains(named)) << heading << ": " << named;
    }
    // An example's options, up to what the shell takes from it.
    std::ifstream file(std::string(ZV_SOURCE_DIR) + "/doc/zendrovar.1.in");
    bool inExamples = false;
    int examples = 0;
    for (std::string line; std::getline(file, line);) {
        inExamples = inExamples ? !line.starts_with(".SH") : line == ".SH EXAMPLES";
        const std::size_t start = line.find("zendrovar ");
        if (!inExamples || start == std::string::npos) continue;
        std::string example = std::regex_replace(line.substr(start), std::regex("\\\\-"), "-");
        example = example.substr(0, example.find_first_of("|>\""));
        const std::string command = example.substr(10, example.find(' ', 10) - 10);
        ASSERT_TRUE(byCommand.contains(command)) << example;
        for (const std::string& named : namedOptions(example))
            EXPECT_TRUE(byCommand[command].contains(named)) << example << ": " << named;
        ++examples;
    }
    EXPECT_GT(examples, 0);
}

}  // namespace
}  // namespace zv
