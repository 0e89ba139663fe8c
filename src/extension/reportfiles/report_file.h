// A report file named by its path, and the extension's operations on it: checking its server
// type, pointing it at a folder (table location, stored field and index lists), reading its
// dates-as-text option and table alias, and reading and writing its title and comments.
//
// A ReportFile holds nothing but the path (copied in); each operation opens its streams, works
// and closes them.  Operations answer 1 for success and 0 for failure.  Rewrites in place write a
// temporary file beside the report and rename it over the report in one step, so a failed
// rewrite leaves the report as it was.
#pragma once

#include <optional>
#include <string>

#include <mapi/mapi.h>

#include "tables/table_source.h"

class ReportFile {
 public:
  explicit ReportFile(const char* path);

  const char* Path() const { return path_; }

  // 1 when the database section has a date option record; `datesAsText` is then 1 when dates
  // are to be read as text, else 0.
  int ReadDatesAsText(LONG& datesAsText) const;
  // 1 with the table alias of the database section.
  int ReadTableAlias(std::string& alias) const;
  // Points this file at the folder: the profile name and folder path become its location.  A
  // report of another server type is refused with a message.
  int SetTableLocation(const char* profileName, const char* folderPath);
  // Writes `sourcePath` pointed at the folder to this file's path.
  int CopyWithTableLocation(const char* sourcePath, const char* profileName,
                            const char* folderPath);
  // Attaches `tableSource` to `folder` and builds its fields (with the forms' fields).
  static int OpenFolderTableSource(LPMAPISESSION session, LPMAPIFOLDER folder, LONG datesAsText,
                                   MapiTableSource& tableSource);
  // Brings the stored fields' property ids in line with the folder's fields of the same names.
  int RefreshFieldIds(LPMAPISESSION session, LPMAPIFOLDER folder, LONG datesAsText);
  // Replaces the stored field and index lists by the folder's.
  int ReplaceFieldLists(LPMAPISESSION session, LPMAPIFOLDER folder, LONG datesAsText);
  int WriteFieldLists(MapiTableSource& tableSource);

  // 1 when the file could be read; each text found is set, the others are left as they were.
  int ReadSummary(std::optional<std::string>& title, std::optional<std::string>& comments) const;
  // Writes the title and comments (null: left out) after the file's first record.
  int WriteSummary(const char* title, const char* comments);

 private:
  char path_[MAX_PATH] = {};
};
