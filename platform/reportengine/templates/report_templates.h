// The report templates the build installs: "Template.rpt", from which reports are made from a
// folder's view, and the four persona reports "persona1.rpt" to "persona4.rpt", canned reports
// used when a folder has no view of its own.
//
// Every template reads the "Exchange Folders/Address Book" database, has an empty location
// (profile, server path and table location records, which the mail extension fills in), empty
// field and index lists (which the extension replaces with the folder's), an alias, and the
// date option set to read dates as text.
#pragma once

#include <string>
#include <vector>

#include "reportfile/report_definition.h"

namespace qv::report {

struct ReportTemplate {
  std::string fileName;  // e.g. "persona1.rpt"
  ReportDefinition definition;
};

// The five templates, "Template.rpt" first, then the personas in their order.
std::vector<ReportTemplate> StandardTemplates();

// The alias of the folder templates' table and of the address-book persona's.
inline constexpr char kFolderAlias[] = "Folder";
inline constexpr char kAddressBookAlias[] = "AddressBook";

}  // namespace qv::report
