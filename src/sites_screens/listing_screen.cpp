/*
 * Hands the shared listing code a callback that puts each line it receives on the console.
 */
#include "sites_screens/listing_screen.h"

#include <string_view>

#include "screen/console.h"
#include "sites/listing.h"

namespace zv {

void listFrequencyTablesOnScreen(const State& state) {
    listFrequencyTables(
        state, [](std::string_view line) { putLine(line); }, WideFigures::Compact);
}

}  // namespace zv
