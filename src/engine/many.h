// The nest of products of four or more transmitters (ManyNest in
// engine.h): its plan, its units and their conflicts. For the engine's own
// sources only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/engine.h"
#include "engine/search.h"

namespace zv {

// The nest of a plan whose other fields are set: its counts, rows, units
// and the windows of what further signals can add.
void planMany(EnginePlan& plan, int signals, int maxOrder);
std::size_t manyUnitCount(const EnginePlan& plan);
// Unit `index` of the nest, counted from its first.
WorkUnit manyUnitAt(const EnginePlan& plan, std::size_t index);
std::size_t manyPlanMemory(const EnginePlan& plan);

// What a thread keeps from one unit of the nest to the next: each
// multiplier's signals ascending, and its groups' buffer.
template <typename V>
struct ManyScratch {
    std::vector<std::vector<V>> sorted;  // per multiplier, in the order of plan.byValue
    std::vector<search::Found<V>> found;
    std::size_t mostHeld = 0;
};

// The conflicts of one unit of the nest in loop order; `cancelled` is asked
// for each second and third transmitter. Returns the most conflicts one
// group held.
template <typename V>
std::size_t manyUnitConflicts(const EnginePlan& plan, const WorkUnit& unit, ManyScratch<V>& scratch,
                              const std::function<void(const EngineConflict&)>& hit,
                              const std::function<bool()>& cancelled);

}  // namespace zv
