// Makes a report file from a query, the way the mail extension makes one from a view: a copy of
// "Template.rpt" pointed at the query's table with the table's field and index lists, then the
// fields, headings, sort, groups and selection formula set through the print library QVPE32,
// which saves it.  Columns of a linked table, which the print library does not know, are placed in
// the report before it is opened.
#pragma once

#include <cstdint>
#include <string>

#include "engine_error.h"
#include "report_spec.h"

namespace qv::cli {

// `templatePath`: the template to start from.  kWriteFailed when the report cannot be saved at
// `outputPath` (no file is left there then), kBadUsage for a field the table lacks.
engine::EngineError MakeReport(const engine::ReportSpec& spec, const std::string& templatePath,
                               const std::string& outputPath);

// Twips between two columns of a report.
inline constexpr int16_t kColumnGap = 40;

// The width in twips of a new column for a field of the engine's size `length`: one character's
// width per character, from 6 to 40 characters.
int16_t ColumnWidth(uint16_t length);

}  // namespace qv::cli
