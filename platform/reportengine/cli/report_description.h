// What a report file holds, in words, for `qvreport show`: one line per item, the file's texts
// with their control characters shown as escapes.
#pragma once

#include <string>

#include "reportfile/report_definition.h"

namespace qv::cli {

std::string DescribeReport(const report::ReportDefinition& report);

}  // namespace qv::cli
