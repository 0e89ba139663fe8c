// Placeholder bodies until the report-file operations land; every operation fails.
#include "extension/reportfiles/report_file.h"

#include <cstring>

ReportFile::ReportFile(const char* path) {
  std::strncpy(path_, path ? path : "", sizeof path_ - 1);
}
int ReportFile::ReadDatesAsText(LONG&) const { return 0; }
int ReportFile::ReadTableAlias(std::string&) const { return 0; }
int ReportFile::SetTableLocation(const char*, const char*) { return 0; }
int ReportFile::CopyWithTableLocation(const char*, const char*, const char*) { return 0; }
int ReportFile::OpenFolderTableSource(LPMAPISESSION, LPMAPIFOLDER, LONG, MapiTableSource&) {
  return 0;
}
int ReportFile::RefreshFieldIds(LPMAPISESSION, LPMAPIFOLDER, LONG) { return 0; }
int ReportFile::ReplaceFieldLists(LPMAPISESSION, LPMAPIFOLDER, LONG) { return 0; }
int ReportFile::WriteFieldLists(MapiTableSource&) { return 0; }
int ReportFile::ReadSummary(std::optional<std::string>&, std::optional<std::string>&) const {
  return 0;
}
int ReportFile::WriteSummary(const char*, const char*) { return 0; }
