// Between report files and report runs: what a report file asks the runner to do, and the
// report file a query becomes.
//
// SpecFromReport reads the database section (server type, profile, table location, alias, date
// option, stored field list), the options, the detail-section field objects (left to right), sort
// fields, groups, selection formula, summaries and linked table.  ReportFromSpec fills a report
// definition made from a template with a query's table, fields, totals and link; the print
// library then adds the objects, sort, groups and formula.  Plain functions over values.
#pragma once

#include <optional>
#include <string>

#include "report_spec.h"
#include "reportfile/report_definition.h"

namespace qv::cli {

// REQUIRES nothing; answers none with *error set when the report lacks a database section or a
// server type.
std::optional<engine::ReportSpec> SpecFromReport(const report::ReportDefinition& report,
                                                 std::string* error);

// The bare field name of "{alias.name}", "{name}" or a bare name.
std::string BareFieldName(const std::string& reference);

// Points `report` at the ReportSpec's table (profile, server path, table location), stores the
// table's fields and indexes as the report's lists, sets the date option, totals and link.
void PointReportAt(report::ReportDefinition& report, const engine::ReportSpec& spec,
                   const std::string& profile, const engine::DriverTable& table);

}  // namespace qv::cli
