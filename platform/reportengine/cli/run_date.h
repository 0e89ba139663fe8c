// The date a report run shows it was made, as people read it: "2026-12-18 21:06 +01:00" in local
// time.  Shared by qvreport and the viewer, so that both put the same line on a report.
#pragma once

#include <string>

namespace qv::cli {

// Now, in local time; empty when the local time cannot be had.
std::string RunDateText();

}  // namespace qv::cli
