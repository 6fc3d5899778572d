// The interactive run: its screen, its report to the file or the printer,
// its progress panel and its closing summary.
#pragma once

#include "state/state.h"
#include "intermod/batch.h"
#include "run_screen/progress_panel.h"

namespace zv {

// The run screen, the count, the loops, the report and the summary; after a
// key the program restarts.
Next startTestRun(State& state, const RunChoice& choice = {});
// The report header, the three loop nests, the final batch, the summary and
// the key wait. A report that cannot be written stops the run with a message.
Next runTestLoops(State& state, const RunChoice& choice = {});
// The sink of the destination with the progress panel on the run screen.
RunSink screenRunSink(Destination destination, RunContext& context, ProgressPanel& panel);

}  // namespace zv
