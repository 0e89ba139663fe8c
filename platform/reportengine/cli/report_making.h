// Makes a report file from a query, the way the mail extension makes one from a view: a copy of
// "Template.rpt" pointed at the query's table with the table's field and index lists, then the
// fields, headings, sort, groups and selection formula set through the print library QVPE32,
// which saves it.  Columns of a linked table, which the print library does not know, are placed in
// the report before it is opened.
#pragma once

#include <string>

#include "engine_error.h"
#include "report_spec.h"

namespace qv::cli {

// `templatePath`: the template to start from.  kWriteFailed when the report cannot be saved at
// `outputPath` (no file is left there then), kBadUsage for a field the table lacks.
engine::EngineError MakeReport(const engine::ReportSpec& spec, const std::string& templatePath,
                               const std::string& outputPath);

}  // namespace qv::cli
