// Reading a report file into a ReportDefinition.
//
// Reads the whole file through a file record stream: the header record first (else notReportFile),
// then every record to the end; the database section and the linked table through block readers.
// A record whose tag appears again replaces the earlier one where only one can count (title,
// comments, database section, options, linked table, formula).
#pragma once

#include <string>

#include "report_definition.h"
#include "report_file_result.h"

namespace qv::report {

// Reads the report file at `path` into *definition.  On failure *definition is left as it was.
ReportFileResult ReadReportFile(const std::string& path, ReportDefinition* definition);

}  // namespace qv::report
