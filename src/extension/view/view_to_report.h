// A new report file made from a folder's current view: the view's columns as fields and
// headings, its sort column, its groups and its filter as the record selection formula, on a
// template pointed at the folder.
#pragma once

#include <mapi/mapi.h>

// Nonzero when a report file was written at `reportPath`.  Failures after the template was
// written are shown to the user and leave the report as written from the template.
int CreateReportFromView(const char* reportPath, const char* templatePath, const char* profileName,
                         const char* folderPath, LPMAPISESSION session, LPMAPIFOLDER folder);
