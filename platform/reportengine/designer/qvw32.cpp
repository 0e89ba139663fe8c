// QVW32.EXE, the report designer: opens the report files it is given, on its command line (one
// path, the single argument) or by other programs' open-file messages to its main window
// "QVW::MDI_DEFAULT", for editing, until it is closed or its lifetime rule ends it.
#include <filesystem>
#include <iostream>
#include <string>

#include "program_lifetime.h"
#include "program_window.h"
#include "report_designer.h"

int main(int argc, char** argv) {
  constexpr const char* kProgram = "QVW32.EXE";
  std::optional<qv::designer::EditScript> script;
  std::string error;
  if (!qv::designer::EditScriptFromEnvironment(&script, &error)) {
    std::cerr << kProgram << ": " << error << "\n";
    return 2;
  }
  qv::designer::ReportDesigner designer(std::move(script));
  qv::program::ProgramWindow* editedIn = nullptr;
  qv::program::ProgramWindow window(
      {"QVW::MDI_DEFAULT", qv::designer::kDesignerTitle, kProgram},
      qv::program::LifetimeFromEnvironment(kProgram), [&](const std::string& path) {
        bool closeAsked = false;
        const qv::designer::DesignResult result =
            designer.Open(path, editedIn->handle(), &closeAsked);
        if (result != qv::designer::DesignResult::kUnreadable &&
            result != qv::designer::DesignResult::kNotEditable)
          editedIn->SetDocumentName(std::filesystem::path(path).filename().string());
        if (closeAsked) editedIn->Close();
      });
  editedIn = &window;
  if (!window.Create()) {
    std::cerr << kProgram << ": cannot create the main window\n";
    return 1;
  }
  if (argc > 2) {
    MessageBoxA(window.handle(),
                "The designer takes one report file as its argument; a path with blanks must be "
                "quoted.",
                qv::designer::kDesignerTitle, MB_OK | MB_ICONEXCLAMATION);
  } else if (argc == 2) {
    window.QueueOpen(argv[1]);
  }
  return window.Run();
}
