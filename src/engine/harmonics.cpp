/*
 * Sizes a zero-filled table from the count and the order, fills row 1 from the transmitters and
 * the higher rows from row 1, then fills the exact units separately when the input carries them.
 */
#include "engine/harmonics.h"

#include <algorithm>
#include <cmath>

#include "engine/products.h"

namespace zv {

HarmonicTable harmonicTable(const FrequencyTable& transmitters, int count, float order) {
    const int n = std::max(0, count);
    HarmonicTable table;
    table.rows = order >= 0 ? static_cast<int>(std::lround(order)) + 1 : 1;
    table.columns = n + 1;
    const std::size_t size = static_cast<std::size_t>(table.rows) * static_cast<std::size_t>(table.columns);
    table.entries.assign(size, 0.0);
    // Equal sizes covering every column keep the reads of units 1 to n in range.
    const bool exact = transmitters.exact && transmitters.units.size() == transmitters.entries.size() &&
                       transmitters.entries.size() >= static_cast<std::size_t>(table.columns);
    table.units.assign(exact ? size : 0, 0);
    // With a single row, writing row 1 would run past the entries.
    if (table.rows < 2) return table;
    for (int i = 1; i <= n; ++i) table(1, i) = transmitters(i);
    for (int i = 1; i <= n; ++i)
        for (int m = 2; m <= order; ++m) table(m, i) = harmonicOf(m, table(1, i));
    if (!exact) return table;
    // Units are stored row by row: with n = 3, m = 2 and i = 3 land at 2 * 4 + 3 = 11.
    for (int i = 1; i <= n; ++i)
        for (int m = 1; m < table.rows; ++m)
            table.units[static_cast<std::size_t>(m * table.columns + i)] =
                harmonicOf(m, transmitters.units[static_cast<std::size_t>(i)]);
    return table;
}

}  // namespace zv
