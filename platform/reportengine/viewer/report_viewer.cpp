/*
 * Turns a report file into a result in two steps that Show and Export share: Prepare reads the
 * file and makes a runnable spec, and WriteFile runs that spec into an output file. Show then runs
 * the spec a second time as text for the window, while Export writes to the path it is given and
 * takes the format from it. A failing step shows its own message box through Fail and returns its
 * result, so callers pass anything but kShown straight on without a second message. The caller's
 * ShownReport and the transcript are filled in only after the steps have succeeded.
 */
#include "report_viewer.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "output_file.h"
#include "qv/config.h"
#include "qv/ui_script.h"
#include "report_runner.h"
#include "report_spec_file.h"
#include "reportfile/report_file_reader.h"
#include "run_date.h"

namespace qv::viewer {

namespace {

const char* ExtensionOf(render::Format format) {
  switch (format) {
    case render::Format::kText:
      return ".txt";
    case render::Format::kCsv:
      return ".csv";
    case render::Format::kJson:
      return ".json";
    case render::Format::kHtml:
      return ".html";
    case render::Format::kPdf:
      return ".pdf";
  }
  return ".txt";
}

// Why a report file could not be read, with the reason a file that cannot be opened has.
std::string ReadFailure(const std::string& path, report::ReportFileResult result) {
  std::string text =
      "Cannot open the report file \"" + path + "\": " + report::DescribeReportFileResult(result);
  // Only kNotFound gets a closer look: it can stand for a missing file, a directory or a file that
  // cannot be read.
  if (result != report::ReportFileResult::kNotFound) return text + ".";
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return text + " (there is no such file).";
  if (std::filesystem::is_directory(path, error)) return text + " (it is a directory).";
  return text + " (it cannot be read).";
}

}  // namespace

std::optional<ViewerSettings> ViewerSettingsFromEnvironment(std::string* error) {
  ViewerSettings settings;
  if (const char* format = std::getenv("QV_VIEWER_FORMAT"); format && *format) {
    // The form's name in any case, as qvreport takes it.
    std::string name(format);
    // Folds only A to Z, so the outcome does not depend on the locale: "JSON" becomes "json". The
    // message below still quotes the value as it was set.
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto chosen = render::FormatFromName(name);
    if (!chosen) {
      *error = std::string("QV_VIEWER_FORMAT \"") + format +
               "\" is none of text, csv, json, html and pdf";
      return std::nullopt;
    }
    settings.format = *chosen;
  }
  if (const char* directory = std::getenv("QV_VIEWER_OUTPUT_DIR"); directory && *directory) {
    settings.outputDirectory = directory;
  } else {
    const std::filesystem::path data = qv::config::DataDir();
    if (data.empty()) {
      *error = "no data directory for the results (set QV_VIEWER_OUTPUT_DIR)";
      return std::nullopt;
    }
    settings.outputDirectory = data / "viewer";
  }
  return settings;
}

std::filesystem::path ReportViewer::OutputPathFor(const std::string& reportPath) const {
  std::filesystem::path name = std::filesystem::path(reportPath).filename();
  name.replace_extension(ExtensionOf(settings_.format));
  return settings_.outputDirectory / name;
}

ViewResult ReportViewer::Fail(HWND owner, ViewResult result, const std::string& text) {
  MessageBoxA(owner, text.c_str(), kViewerTitle, MB_OK | MB_ICONEXCLAMATION);
  return result;
}

ViewResult ReportViewer::Prepare(const std::string& reportPath, HWND owner,
                                 engine::ReportSpec* spec) {
  report::ReportDefinition definition;
  const auto read = report::ReadReportFile(reportPath, &definition);
  if (read != report::ReportFileResult::kOk)
    return Fail(owner, ViewResult::kUnreadable, ReadFailure(reportPath, read));
  std::string error;
  auto made = cli::SpecFromReport(definition, &error);
  if (!made)
    return Fail(owner, ViewResult::kNotRunnable,
                "The report \"" + reportPath + "\" cannot be run: " + error + ".");
  // A spec without a table is refused before the engine is called. Template.rpt ends up here,
  // since its table location is empty until a report is made from it.
  if (made->connection.tablePath.empty())
    return Fail(owner, ViewResult::kNotRunnable,
                "The report \"" + reportPath + "\" names no table to report on.");
  *spec = std::move(*made);
  return ViewResult::kShown;
}

ViewResult ReportViewer::Run(const std::string& reportPath, const engine::ReportSpec& spec,
                             render::Format format, std::ostream& out, HWND owner,
                             std::uint64_t* rows) {
  // The options hold pointers to this stream and to out, so both must outlive the RunReport call.
  std::ostringstream notes;
  engine::RunOptions options;
  options.format = format;
  options.out = &out;
  options.notes = &notes;
  options.progress = false;
  options.render.runDate = cli::RunDateText();
  engine::RunCounts counts;
  engine::EngineError run = engine::RunReport(spec, options, &counts);
  // A write failure in the engine becomes kWriteFailed, the value WriteFile also gives when
  // opening or committing fails; other failures become kRunFailed.
  if (run.status != engine::RunStatus::kOk)
    return Fail(owner,
                run.status == engine::RunStatus::kWriteFailed ? ViewResult::kWriteFailed
                                                              : ViewResult::kRunFailed,
                "The report \"" + reportPath + "\" failed: " + run.message);
  *rows = counts.selected;
  return ViewResult::kShown;
}

ViewResult ReportViewer::WriteFile(const std::string& reportPath, const engine::ReportSpec& spec,
                                   render::Format format, const std::string& outputPath, HWND owner,
                                   std::uint64_t* rows) {
  std::string error;
  auto file = cli::OutputFile::Open(outputPath, &error);
  if (!file)
    return Fail(owner, ViewResult::kWriteFailed,
                "The result of \"" + reportPath + "\" cannot be written: " + error + ".");
  if (const ViewResult run = Run(reportPath, spec, format, file->stream(), owner, rows);
      run != ViewResult::kShown)
    return run;
  // Commit comes last, after a whole run; the early return above leaves the file uncommitted, so
  // an older result stays in place. *rows is already set here even if Commit fails, so callers use
  // it only after kShown.
  if (!file->Commit(&error))
    return Fail(owner, ViewResult::kWriteFailed,
                "The result of \"" + reportPath + "\" cannot be written: " + error + ".");
  return ViewResult::kShown;
}

ViewResult ReportViewer::Show(const std::string& reportPath, HWND owner, ShownReport* shown) {
  engine::ReportSpec spec;
  if (const ViewResult prepared = Prepare(reportPath, owner, &spec); prepared != ViewResult::kShown)
    return prepared;
  std::error_code madeError;
  std::filesystem::create_directories(settings_.outputDirectory, madeError);
  const std::string outputPath = OutputPathFor(reportPath).string();
  std::uint64_t rows = 0;
  if (const ViewResult written =
          WriteFile(reportPath, spec, settings_.format, outputPath, owner, &rows);
      written != ViewResult::kShown)
    return written;
  // This second run is made even when the chosen format is text. It sets rows again, so the count
  // belongs to the text shown. If it fails, the result file is already committed but *shown stays
  // untouched.
  std::ostringstream text;
  if (const ViewResult run = Run(reportPath, spec, render::Format::kText, text, owner, &rows);
      run != ViewResult::kShown)
    return run;
  shown->outputPath = outputPath;
  shown->rows = rows;
  shown->text = std::move(text).str();
  // The false keeps a value unquoted in the transcript, as in event=shown and rows=N, while the
  // paths are quoted.
  qv::ui::RecordEvent("viewer", {{"event", "shown", false},
                                 {"report", reportPath},
                                 {"output", outputPath},
                                 {"rows", std::to_string(rows), false}});
  return ViewResult::kShown;
}

ViewResult ReportViewer::Export(const std::string& reportPath, const std::string& outputPath,
                                HWND owner) {
  // The extension is checked before the report is read, so an unknown one costs no run. The format
  // and directory of the settings play no part in an export.
  const auto format = render::FormatFromPath(outputPath);
  if (!format)
    return Fail(owner, ViewResult::kWriteFailed,
                "The report cannot be exported to \"" + outputPath +
                    "\": its extension names none of .txt, .csv, .json, .html and .pdf.");
  engine::ReportSpec spec;
  if (const ViewResult prepared = Prepare(reportPath, owner, &spec); prepared != ViewResult::kShown)
    return prepared;
  std::uint64_t rows = 0;
  const ViewResult written = WriteFile(reportPath, spec, *format, outputPath, owner, &rows);
  if (written == ViewResult::kShown)
    qv::ui::RecordEvent("viewer", {{"event", "exported", false},
                                   {"report", reportPath},
                                   {"output", outputPath},
                                   {"rows", std::to_string(rows), false}});
  return written;
}

}  // namespace qv::viewer
