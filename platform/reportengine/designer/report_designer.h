// What the designer does with a report file: opens it for editing as a report definition, and,
// without a display, does the lines of its edit script to it (report_edits.h), saving it where
// the script says "save".  A save writes the whole report to a new file beside it and renames
// that over the report, so the report on disk is always whole.  The transcript records each open
// and save (`designer event=open report="..."`, `designer event=saved report="..."`).
//
// A report that cannot be opened, a script line that cannot be done and a save that fails are
// shown as message boxes owned by the designer's window.  A script stops at the first line that
// cannot be done: the lines after it, a "save" among them, are not done, so that a report is
// never saved without an edit it was meant to have.
//
// Setting (environment): QV_DESIGNER_SCRIPT, the edit script done to every report opened.
//
// Created by the designer's main, which owns it; not copyable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report_edits.h"
#include "reportfile/report_definition.h"
#include "windows.h"

namespace qv::designer {

// The fixed text of the designer's title, also the caption of its messages.
inline constexpr const char* kDesignerTitle = "Quorvel Reports Designer for Exchange";

// The lines of an edit script, and where they came from (for messages).
struct EditScript {
  std::string path;
  std::vector<std::string> lines;
};

// The script QV_DESIGNER_SCRIPT names (none when unset); sets *error and answers false when it is
// set and cannot be read.
bool EditScriptFromEnvironment(std::optional<EditScript>* script, std::string* error);

enum class [[nodiscard]] DesignResult{
    kDone,          // opened, and the script (if any) done to its end or its "close"
    kUnreadable,    // the file cannot be read as a report; nothing else was done
    kNotEditable,   // the report names no database
    kScriptFailed,  // a line could not be done; the lines after it were not done
    kSaveFailed,    // a save failed; the report on disk is as it was
};

class ReportDesigner {
 public:
  explicit ReportDesigner(std::optional<EditScript> script) : script_(std::move(script)) {}
  ReportDesigner(const ReportDesigner&) = delete;
  ReportDesigner& operator=(const ReportDesigner&) = delete;

  // Opens the report at `path` in place of the one open before (which stays open when this one
  // cannot be read) and does the script to it.  Message boxes are owned by `owner` (may be null).
  // *closeAsked tells whether the script said "close".
  DesignResult Open(const std::string& path, HWND owner, bool* closeAsked);

  // The report open for editing, or null before the first one opened.
  const report::ReportDefinition* document() const { return document_ ? &*document_ : nullptr; }
  const std::string& documentPath() const { return documentPath_; }

  // Does one edit line (report_edits.h) to the open report, as a script line is done; the
  // window's edits go through here too.  REQUIRES: a report is open.
  EditResult Edit(std::string_view line, std::string* error);
  // Saves the open report over its file (written beside it, then renamed over it); a failure is
  // a message box owned by `owner` and leaves the file as it was.  REQUIRES: a report is open.
  bool Save(HWND owner);

 private:
  DesignResult Fail(HWND owner, DesignResult result, const std::string& text);

  const std::optional<EditScript> script_;
  std::optional<report::ReportDefinition> document_;
  std::string documentPath_;
};

}  // namespace qv::designer
