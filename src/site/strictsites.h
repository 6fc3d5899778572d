// The site files of the batch commands. Read strictly, every line holds one
// frequency in MHz, so that a script never tests a typing error as 0 MHz;
// read leniently, they are taken as the interactive program's readers take
// them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "site/decimaltext.h"

namespace zv {

enum class SiteRole { Transmitters, Receivers };

// The most lines of one kind a refusal lists; a last line counts the others.
inline constexpr std::size_t listedSiteProblems = 5;

struct SiteFileCheck {
    // The frequencies, each on a line of its own ended by CR LF, as the
    // site-file readers load them: the value of every line as it reads.
    std::string entries;
    std::vector<std::string> problems;  // why the file is refused, a line each; none for a valid file
    std::vector<std::string> warnings;
};

// The whole text of a site file checked line by line. A line holds a
// decimal number above 0 and below 1000000 with at most 9 decimals (those
// its exact value needs), blanks and tabs around it allowed; blank lines at
// the end are passed over; an end-of-file mark ends the text, and only
// blanks, tabs, line ends and more marks may follow it. Lines are numbered
// as an editor shows them: CR LF, a lone CR and a lone LF each end one. Two
// equal transmitters are a warning. A file without a frequency is refused
// unless it `mayBeEmpty`.
SiteFileCheck checkSiteText(std::string_view fileName, std::string_view bytes, SiteRole role, bool mayBeEmpty);

// One frequency of a site: a decimal number above 0 and below 1000000 with
// at most 9 decimals, blanks and tabs around it allowed.
bool readSiteFrequency(std::string_view text, DecimalText& number);

struct SiteReading {
    SiteRole role = SiteRole::Transmitters;
    bool lenient = false;
    bool mayBeEmpty = false;
};

// The text of the site file at `path` for the site-file readers: strictly,
// checked, a DeviceError listing the problems when it is refused, else its
// warnings written to `warnings`; leniently, the file up to its first
// end-of-file mark, as the interactive program reads it.
std::string readSiteText(std::string_view path, const SiteReading& reading, std::FILE* warnings);

}  // namespace zv
