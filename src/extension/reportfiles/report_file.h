// A report file named by its path, and the extension's operations on it: checking its server
// type, pointing it at a folder (table location, stored field and index lists), reading its
// dates-as-text option and table alias, and reading and writing its title and comments.
//
// A ReportFile holds nothing but the path (copied in); each operation opens its streams, works
// and closes them.  Operations answer 1 for success and 0 for failure.  Every rewrite writes a
// new file beside the report (in its directory) and renames it over the report in one step only
// when the whole new content is written, so a failed rewrite leaves the report as it was and no
// new file behind.  A report that is damaged (a record cut short or unreadable anywhere before
// the end of its bytes) is never rewritten: the rewrite fails.
#pragma once

#include <optional>
#include <string>

#include <mapi/mapi.h>

#include "tables/table_source.h"

class ReportFile {
 public:
  // A path of MAX_PATH bytes or more is not cut: the file then has no path and every operation
  // fails.
  explicit ReportFile(const char* path);

  const char* Path() const { return path_; }

  // 1 when the database section has a date option record long enough to hold its word;
  // `datesAsText` is then 1 when dates are to be read as text, else 0.  On 0 it is untouched.
  int ReadDatesAsText(LONG& datesAsText) const;
  // 1 with the table alias of the database section; on 0 `alias` is untouched.
  int ReadTableAlias(std::string& alias) const;
  // Points this file at the folder: the profile name and folder path (null: empty) replace the
  // location records that the report has; none is added.  A report of another server type is
  // refused with a message and left as it was.
  int SetTableLocation(const char* profileName, const char* folderPath);
  // Writes `sourcePath` pointed at the folder to this file's path, replacing whatever was there;
  // 0 for an empty source path, and then as SetTableLocation.
  int CopyWithTableLocation(const char* sourcePath, const char* profileName,
                            const char* folderPath);
  // Attaches `tableSource` to `folder` (adding a reference), named by its display name, and
  // builds its fields with the fields of the personal and the folder's forms.  0 when the form
  // manager, the name or the forms cannot be read, or no field could be built.
  static int OpenFolderTableSource(LPMAPISESSION session, LPMAPIFOLDER folder, LONG datesAsText,
                                   MapiTableSource& tableSource);
  // Brings the stored fields' property ids in line with the folder's fields of the same names.
  int RefreshFieldIds(LPMAPISESSION session, LPMAPIFOLDER folder, LONG datesAsText);
  // Replaces the stored field and index lists by the folder's.
  int ReplaceFieldLists(LPMAPISESSION session, LPMAPIFOLDER folder, LONG datesAsText);
  // Replaces the stored field and index lists by those of an opened table source.  New lists
  // stand only where the old lists' counts stood.
  int WriteFieldLists(MapiTableSource& tableSource);

  // 1 when the file could be read; each text found is set, the others are left as they were.
  int ReadSummary(std::optional<std::string>& title, std::optional<std::string>& comments) const;
  // Writes the title and comments (null: left out) after the file's first record.
  int WriteSummary(const char* title, const char* comments);

 private:
  char path_[MAX_PATH] = {};
};
