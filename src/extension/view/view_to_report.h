// A new report file made from a folder's current view: the view's columns as fields and
// headings, its sort column, its groups and its filter as the record selection formula, on a
// template pointed at the folder, edited and saved through the print library.
//
// Everything lives for one call: the view message, the table source, the descriptor, the alias,
// the print job and the resolver's attachment to the address book.  The report file stays at the
// caller's path for the caller to take over.  The print library must be open (EngineOpen).
#pragma once

#include <windows.h>

#include <string>

#include <mapi/mapi.h>

#include "extension/view/view_descriptor.h"
#include "tables/table_source.h"

// Nonzero when a report file was written at `reportPath`.  Failures after the template was
// written are shown to the user and leave the report as written from the template.  Without a
// named view the report is a persona template (by the view's flag value) pointed at the folder.
// `templatePath` null: the report already at `reportPath` is pointed at the folder instead.
int CreateReportFromView(const char* reportPath, const char* templatePath, const char* profileName,
                         const char* folderPath, LPMAPISESSION session, LPMAPIFOLDER folder);

// Edits the report at `reportPath` to show the view: column fields, sort field, groups and the
// filter as selection formula (field references "{alias.name}"), then saves it over itself in
// one step, so a failed save leaves the report as it was.  When the formula keeps more rows than
// the view, the user is told so once.  Nonzero when the edited report was saved.
int ApplyViewToReport(const char* reportPath, const ViewDescriptor& view,
                      const TableSourceBase& tableSource, const char* alias);

// Places one field object and its heading per column from column 1 on, left to right in the
// details and page-header sections, each as wide as its column.  Widths and positions are held
// to the print library's range (1 to 32,767 twips) instead of wrapping.
void PlaceColumnFields(WORD job, const ViewDescriptor& view);

// The engine value type of the table source's first field named `fieldName` (without regard to
// case; a null name matches an unnamed field), or 255 when there is none.
WORD FindFieldValueType(const TableSourceBase& tableSource, const char* fieldName);

// The persona template that stands for a folder without a named view: "persona<n>.rpt" in
// `templateDirectory`, n the template number of `viewFlags` (1 to 4; 1 when it gives none).
std::string PersonaTemplatePath(const std::string& templateDirectory, ULONG viewFlags);
