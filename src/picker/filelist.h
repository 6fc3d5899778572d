// The arrow-key file list over the directory listing on the screen.
#pragma once

#include <string>

#include "common/state.h"

namespace zv {

enum class PickOutcome {
    Done,           // Enter or Esc: state.pickedFileName holds the name, or "" for Esc
    ListingFailed,  // nothing could be listed: the message was shown, a key read, the name is ""
};

// Lists state.filePattern and lets the user pick one entry.
PickOutcome pickFile(State& state);

std::string removeSpaces(std::string text);

}  // namespace zv
