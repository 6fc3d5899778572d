// Site files: counting, loading, the receiver sort and the appends of a test
// set-up. Every failure to open, read or write a site file arrives as a
// DeviceError whose message names the file and the reason.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"

namespace zv {

// A receiver value below this is a blank entry (held in single precision).
inline constexpr float blankEntryLimit = 0.001f;

// The most entries a site file may hold: the counts are 16-bit.
inline constexpr int siteFileEntryLimit = 32767;

// The most characters the readers take as one item or line; a valid site
// file has no longer line.
inline constexpr std::size_t siteLineLimit = 255;

// The refusal of a site file of more than siteFileEntryLimit entries.
[[noreturn]] void tooManyEntries(std::string_view fileName);

// The lines of a site file without their line ends, up to its first
// character 26. A line ends at a CR or an LF together with the LFs right
// after it, as an item does for the count and the load, so all three
// readers see the same entries: CR LF, a lone CR or a lone LF end a line,
// CR LF LF and LF LF end one line, and a blank line between two CR LF is
// an entry. A line longer than 255 characters goes on as the next line.
std::vector<std::string> readSiteFileLines(std::string_view fileName);
// The same for a text already read.
std::vector<std::string> siteTextLines(std::string_view text);

// Appends `line` and CR LF at the end of the text; a missing file is created.
// When the last line of the text has no line end, one goes first, so that
// the new line never runs on from it. A file holding an end-of-file mark with
// text after it is refused: the new line would be hidden behind the mark.
void appendSiteFileLine(std::string_view fileName, std::string_view line);

// Whether a line holds one number and nothing else, blanks and tabs aside:
// a sign, digits with at most one point (at least one digit in all), and
// an exponent (E, e, D or d, a sign, digits), as the readers take a number.
bool holdsOneNumber(std::string_view line);

void countSiteFiles(State& state);
void loadSiteFiles(State& state);
// Rewrites the receiver file in ascending order, one value a line in number
// form. Only a file whose every line is blank (a 0 entry) or holds one
// number that the number form writes exactly, at most 255 characters with
// its blanks, is rewritten, so that the rewrite says what the file said: a
// line of text, a comma (a second value), a NUL, a number of more than 16
// digits or out of range, a longer line (the reading stops in it), or
// anything but marks, blanks, tabs and line ends after a character 26 is
// refused with the file left as it is, in a message naming the file, the
// line and what it holds.
void sortReceiveFile(State& state);
// What sortReceiveFile writes for a receiver file of this text; nothing for
// a text without lines, which the sort leaves alone.
std::optional<std::string> sortedReceiveText(std::string_view text, std::string_view fileName);
// Counts and loads both tables from the texts of the two files, the receivers
// as a test set-up has them after its sort, without writing anything. The
// file names in `state` only name the files in messages.
void loadSiteTexts(State& state, std::string_view transmitText, std::string_view receiveText);
void appendTransmitEntry(State& state);  // appends state.addedTransmitEntry
void appendReceiveEntry(State& state);   // appends state.addedReceiveEntry

}  // namespace zv
