// QVV32.EXE, the report viewer: shows the report files it is given, on its command line (one
// path, the single argument) or by other programs' open-file messages to its main window
// "QVV32MainFrame", until it is closed or its lifetime rule ends it.
#include <filesystem>
#include <iostream>
#include <string>

#include "program_lifetime.h"
#include "program_window.h"
#include "report_viewer.h"

int main(int argc, char** argv) {
  constexpr const char* kProgram = "QVV32.EXE";
  std::string error;
  auto settings = qv::viewer::ViewerSettingsFromEnvironment(&error);
  if (!settings) {
    std::cerr << kProgram << ": " << error << "\n";
    return 2;
  }
  qv::viewer::ReportViewer viewer(std::move(*settings));
  qv::program::ProgramWindow* shownBy = nullptr;
  qv::program::ProgramWindow window(
      {"QVV32MainFrame", qv::viewer::kViewerTitle, kProgram},
      qv::program::LifetimeFromEnvironment(kProgram), [&](const std::string& path) {
        qv::viewer::ShownReport shown;
        if (viewer.Show(path, shownBy->handle(), &shown) == qv::viewer::ViewResult::kShown)
          shownBy->SetDocumentName(std::filesystem::path(path).filename().string());
      });
  shownBy = &window;
  if (!window.Create()) {
    std::cerr << kProgram << ": cannot create the main window\n";
    return 1;
  }
  if (argc > 2) {
    MessageBoxA(window.handle(),
                "The viewer takes one report file as its argument; a path with blanks must be "
                "quoted.",
                qv::viewer::kViewerTitle, MB_OK | MB_ICONEXCLAMATION);
  } else if (argc == 2) {
    window.QueueOpen(argv[1]);
  }
  return window.Run();
}
