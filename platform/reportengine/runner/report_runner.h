// Runs a report: the whole driver road, the engine's own selection, sort, groups, totals and
// output.
//
// RunReport opens the connection and the tables, builds the table conditions from the selection
// formula, runs the query, reads every row (joining linked rows), selects, and then streams the
// rows to the renderer, or, with sort or group keys, sorts them first (group keys before sort
// keys).  Without keys memory stays flat in the row count.  A set interrupt flag stops the read;
// what was read is written as a whole document and the run ends with kInterrupted.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "engine_error.h"
#include "renderer.h"
#include "report_spec.h"

namespace qv::engine {

struct RunOptions {
  render::Format format = render::Format::kText;
  std::ostream* out = nullptr;    // where the report goes
  std::ostream* notes = nullptr;  // where --explain goes (standard error)
  render::RenderOptions render;   // colours, paper, the run's date
  bool explain = false;
  bool countOnly = false;  // write only the number of selected rows
  uint64_t limit = 0;      // write at most this many rows, the first after sorting (0: all)
  // How sort and group keys order texts: a locale's collation (empty: the user's locale), or
  // "bytes" for byte order.
  std::string collation;
  size_t sortMemoryBudget = 64u << 20;
  const volatile std::sig_atomic_t* interrupted = nullptr;
  bool progress = true;  // the progress line (shown only on a terminal)
};

// What a run found, for --explain and for tests.
struct RunCounts {
  uint64_t driverRows = 0;  // rows the driver announced after its selection
  uint64_t rowsRead = 0;    // rows read (joined rows counted once per match)
  uint64_t selected = 0;    // rows the engine's selection kept
  size_t conditionsPassed = 0;
};

EngineError RunReport(const ReportSpec& spec, const RunOptions& options,
                      RunCounts* counts = nullptr);

}  // namespace qv::engine
