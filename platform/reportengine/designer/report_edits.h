// The designer's edit lines: one edit of a report held in memory, in a small line language that
// the designer takes from a script when there is no one at a display.
//
//   title TEXT              the report's title (the rest of the line; empty removes it)
//   field NAME              adds a column: the field's value and its heading, right of the others
//   remove NAME             removes the column (value and heading) of the field
//   sort NAME [asc|desc]    adds a sort field after the others (ascending unless desc)
//   nosort                  removes every sort field
//   group NAME [asc|desc]   adds a group level inside the others
//   nogroups                removes every group level
//   formula TEXT            the selection formula; an empty one selects every row
//   total NAME              adds a total of the field over the whole report
//   nototals                removes every total
//   save                    saves the report over its file
//   close                   closes the designer
//
// NAME is a field of the report's stored field list, compared without regard to case, written
// bare or as "{alias.name}" (the form for a name with blanks: a reference is one word to its
// closing brace); keys and totals are kept as the report's "{alias.name}".  Words are
// separated by blanks; blank lines and lines starting with "#" do nothing.  A line that cannot be
// done leaves the report as it was and says why (a formula that does not parse, with its error at
// its position; a field the report does not have, with the names close to it).  Plain functions
// over the caller's definition.
#pragma once

#include <string>
#include <string_view>

#include "reportfile/report_definition.h"

namespace qv::designer {

enum class [[nodiscard]] EditResult{
    kEdited,   // the report was changed as the line says
    kNothing,  // a blank line or a comment
    kSave,     // the line asks to save (the caller saves)
    kClose,    // the line asks to close (the caller closes)
    kRefused,  // the line cannot be done; *error says why and the report is as it was
};

// Does one line to `report`.  REQUIRES: the report has a database section (the designer refuses
// to open one without).
EditResult ApplyEdit(report::ReportDefinition& report, std::string_view line, std::string* error);

}  // namespace qv::designer
