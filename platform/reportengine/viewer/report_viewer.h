// What the viewer does with a report file: reads it, runs it through the engine (the driver
// loaded by the database name the report holds) and shows the result.  Without a display the
// result is written as a file where the viewer's settings say, in the form they ask for, and the
// transcript records it (`viewer event=shown report="..." output="..." rows=N`).  A report that
// cannot be read or run is shown as a message box owned by the viewer's window, and the viewer
// goes on.
//
// Settings (environment):
//   QV_VIEWER_OUTPUT_DIR  the directory the results go to (default: <data>/viewer, made on use);
//   QV_VIEWER_FORMAT      text, csv, json, html or pdf (default: text).
// The result of REPORT.rpt is OUTPUT_DIR/REPORT.txt (.csv, .json, .html, .pdf); it replaces an
// older one only when the run is whole.
//
// Besides, the viewer keeps the report as the text form lays it out (groups, their totals and the
// grand totals as the engine writes them), which its window shows page by page, and exports the
// shown report to a file a person chooses, in the form the file's extension names.
//
// Created by the viewer's main, which owns it; not copyable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "renderer.h"
#include "report_runner.h"
#include "windows.h"

namespace qv::viewer {

// The fixed text of the viewer's title, also the caption of its messages.
inline constexpr const char* kViewerTitle = "Quorvel Reports Viewer for Exchange";

struct ViewerSettings {
  std::filesystem::path outputDirectory;
  render::Format format = render::Format::kText;
};

// The settings of the environment; none with *error when QV_VIEWER_FORMAT names no form or no
// output directory can be had.
std::optional<ViewerSettings> ViewerSettingsFromEnvironment(std::string* error);

enum class [[nodiscard]] ViewResult{
    kShown,
    kUnreadable,   // the file cannot be read as a report
    kNotRunnable,  // the report names no database or no table
    kRunFailed,    // the engine or the driver failed
    kWriteFailed,  // the result could not be written
};

struct ShownReport {
  std::string outputPath;
  std::uint64_t rows = 0;  // rows the report selected
  std::string text;        // the report in the text form, for the window
};

class ReportViewer {
 public:
  explicit ReportViewer(ViewerSettings settings) : settings_(std::move(settings)) {}
  ReportViewer(const ReportViewer&) = delete;
  ReportViewer& operator=(const ReportViewer&) = delete;

  // Shows the report at `reportPath`; message boxes are owned by `owner` (may be null).  On
  // kShown *shown says where the result went.
  ViewResult Show(const std::string& reportPath, HWND owner, ShownReport* shown);

  // Where the result of `reportPath` goes.
  std::filesystem::path OutputPathFor(const std::string& reportPath) const;

  // Writes the report at `reportPath` to `outputPath` in the form its extension names (.txt,
  // .csv, .json, .html or .pdf), replacing an older file only when the new one is whole.  Errors
  // are message boxes owned by `owner`; kWriteFailed also for an extension that names no form.
  ViewResult Export(const std::string& reportPath, const std::string& outputPath, HWND owner);

 private:
  ViewResult Fail(HWND owner, ViewResult result, const std::string& text);
  // Reads the report and makes it ready to run.
  ViewResult Prepare(const std::string& reportPath, HWND owner, engine::ReportSpec* spec);
  // Runs `spec` into `out` in `format`; *rows gets the rows selected.
  ViewResult Run(const std::string& reportPath, const engine::ReportSpec& spec,
                 render::Format format, std::ostream& out, HWND owner, std::uint64_t* rows);
  // Runs `spec` into the file `outputPath`, whole or not at all.
  ViewResult WriteFile(const std::string& reportPath, const engine::ReportSpec& spec,
                       render::Format format, const std::string& outputPath, HWND owner,
                       std::uint64_t* rows);

  const ViewerSettings settings_;
};

}  // namespace qv::viewer
