# Writes OUTPUT, a header holding the text of INPUT as the std::string_view
# NAME, so that a file the program writes out whole (the study page's style
# sheet and script) is kept as a file of its own and edited as one.
# Run as cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P embed.cmake.
file(READ ${INPUT} text)
string(FIND "${text}" ")zendrovar\"" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the end of the raw string that embeds it")
endif()
file(WRITE ${OUTPUT}.new "// Made from ${INPUT} by cmake/embed.cmake.
#pragma once

#include <string_view>

namespace zv {

inline constexpr std::string_view ${NAME} = R\"zendrovar(${text})zendrovar\";

}  // namespace zv
")
# Rewritten only when it changes, so that what includes it is not rebuilt
# for nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
