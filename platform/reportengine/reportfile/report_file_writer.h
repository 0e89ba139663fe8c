// Writing a ReportDefinition as a report file.
//
// Record order: the header, the title and comments, the database section (server type, profile,
// server path, table location, alias, date option, field list, index list, then its unknown
// records), the options, the linked table, the objects, sort fields, groups, the formula, the
// summaries, then the unknown top-level records.  Texts longer than a record can hold, or a
// database section above the record limit, fail the write.
#pragma once

#include <string>

#include "report_definition.h"
#include "report_file_result.h"

namespace qv::report {

// Writes `definition` to `path` through a temporary file in the same directory that then
// replaces the file; after a failure the file at `path` is as it was and no temporary is left.
ReportFileResult WriteReportFile(const std::string& path, const ReportDefinition& definition);

}  // namespace qv::report
