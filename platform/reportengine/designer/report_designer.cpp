/*
 * Holds the one report open for editing: Open reads it and runs the edit script on it, Edit
 * changes it in memory and Save writes it back to the path it came from. Script lines and the
 * window's edits share Edit, but only the script loop acts on a "save" or "close" result. Failures
 * of Open and Save are shown through Fail.
 */
#include "report_designer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qv/ui_script.h"
#include "report_edits.h"
#include "reportfile/report_file_reader.h"
#include "reportfile/report_file_writer.h"

namespace qv::designer {

bool EditScriptFromEnvironment(std::optional<EditScript>* script, std::string* error) {
  const char* path = std::getenv("QV_DESIGNER_SCRIPT");
  // An empty value counts as unset.
  if (path == nullptr || *path == '\0') {
    script->reset();
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  // Opening a directory as a stream succeeds on some systems and fails only on reading, hence the
  // separate test.
  std::error_code ignored;
  if (!in || std::filesystem::is_directory(path, ignored)) {
    *error = std::string("cannot read the edit script \"") + path + "\" (QV_DESIGNER_SCRIPT)";
    return false;
  }
  EditScript read{path, {}};
  for (std::string line; std::getline(in, line);) read.lines.push_back(line);
  // The loop ends alike at the end of the file and on a read error; only bad() tells the error
  // apart.
  if (in.bad()) {
    *error = std::string("cannot read the edit script \"") + path + "\" (QV_DESIGNER_SCRIPT)";
    return false;
  }
  *script = std::move(read);
  return true;
}

DesignResult ReportDesigner::Fail(HWND owner, DesignResult result, const std::string& text) {
  MessageBoxA(owner, text.c_str(), kDesignerTitle, MB_OK | MB_ICONEXCLAMATION);
  return result;
}

DesignResult ReportDesigner::Open(const std::string& path, HWND owner, bool* closeAsked) {
  *closeAsked = false;
  // Read into a local, so that a failure leaves the report already open untouched.
  report::ReportDefinition opened;
  const auto read = report::ReadReportFile(path, &opened);
  if (read != report::ReportFileResult::kOk) {
    std::string text =
        "Cannot open the report file \"" + path + "\": " + report::DescribeReportFileResult(read);
    std::error_code error;
    if (read == report::ReportFileResult::kNotFound && !std::filesystem::exists(path, error))
      text += " (there is no such file)";
    else if (std::filesystem::is_directory(path, error))
      text += " (it is a directory)";
    return Fail(owner, DesignResult::kUnreadable, text + ".");
  }
  if (!opened.database)
    return Fail(owner, DesignResult::kNotEditable,
                "The report \"" + path + "\" names no database, so its fields cannot be edited.");
  document_ = std::move(opened);
  documentPath_ = path;
  qv::ui::RecordEvent("designer", {{"event", "open", false}, {"report", path}});
  if (!script_) return DesignResult::kDone;

  for (size_t i = 0; i < script_->lines.size(); ++i) {
    std::string error;
    const EditResult done = Edit(script_->lines[i], &error);
    switch (done) {
      case EditResult::kEdited:
      case EditResult::kNothing:
        break;
      case EditResult::kRefused:
        // The report stays open with the edits of the earlier lines in it.
        return Fail(owner, DesignResult::kScriptFailed,
                    "Line " + std::to_string(i + 1) + " of the edit script \"" + script_->path +
                        "\": " + error + "\nThe lines after it are not done.");
      case EditResult::kSave:
        if (!Save(owner)) return DesignResult::kSaveFailed;
        break;
      case EditResult::kClose:
        *closeAsked = true;
        // Lines after a "close" are not done, and edits made since the last "save" are not
        // written.
        return DesignResult::kDone;
    }
  }
  return DesignResult::kDone;
}

EditResult ReportDesigner::Edit(std::string_view line, std::string* error) {
  return ApplyEdit(*document_, line, error);
}

bool ReportDesigner::Save(HWND owner) {
  if (report::WriteReportFile(documentPath_, *document_) != report::ReportFileResult::kOk) {
    (void)Fail(owner, DesignResult::kSaveFailed,
               "The report \"" + documentPath_ + "\" cannot be saved; the file is as it was.");
    return false;
  }
  // Recorded only after the write succeeded.
  qv::ui::RecordEvent("designer", {{"event", "saved", false}, {"report", documentPath_}});
  return true;
}

}  // namespace qv::designer
