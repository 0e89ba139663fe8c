// QVV32.EXE, the report viewer: shows the report files it is given, on its command line (one
// path, the single argument) or by other programs' open-file messages to its main window
// "QVV32MainFrame", until it is closed or its lifetime rule ends it.
#include <filesystem>
#include <iostream>
#include <string>

#include "program_window.h"
#include "report_viewer.h"
#include "viewer_window.h"

int main(int argc, char** argv) {
  constexpr const char* kProgram = "QVV32.EXE";
  std::string error;
  auto settings = qv::viewer::ViewerSettingsFromEnvironment(&error);
  if (!settings) {
    std::cerr << kProgram << ": " << error << "\n";
    return 2;
  }
  qv::viewer::ReportViewer viewer(std::move(*settings));
  qv::viewer::ViewerWindow shownWindow(viewer);
  return qv::program::RunProgram(
      {"QVV32MainFrame", qv::viewer::kViewerTitle, kProgram}, argc, argv,
      [&](qv::program::ProgramWindow& window, const std::string& path) {
        qv::viewer::ShownReport shown;
        if (viewer.Show(path, window.handle(), &shown) != qv::viewer::ViewResult::kShown) return;
        window.SetDocumentName(std::filesystem::path(path).filename().string());
        shownWindow.Show(window.handle(), path, shown);
      });
}
