// What a report file holds, in words, for `qvreport show`.
#pragma once

#include <string>

#include "reportfile/report_definition.h"

namespace qv::cli {

std::string DescribeReport(const report::ReportDefinition& report);

}  // namespace qv::cli
