// QVW32.EXE, the report designer: opens the report files it is given, on its command line (one
// path, the single argument) or by other programs' open-file messages to its main window
// "QVW::MDI_DEFAULT", for editing, until it is closed or its lifetime rule ends it.
#include <filesystem>
#include <iostream>
#include <string>

#include "designer_window.h"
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
  qv::designer::DesignerWindow designWindow(designer);
  return qv::program::RunProgram(
      {"QVW::MDI_DEFAULT", qv::designer::kDesignerTitle, kProgram}, argc, argv,
      [&](qv::program::ProgramWindow& window, const std::string& path) {
        bool closeAsked = false;
        const qv::designer::DesignResult result = designer.Open(path, window.handle(), &closeAsked);
        // A report that is open, edited or not, names the window.
        if (result != qv::designer::DesignResult::kUnreadable &&
            result != qv::designer::DesignResult::kNotEditable)
          window.SetDocumentName(std::filesystem::path(path).filename().string());
        if (closeAsked) {
          window.Close();
        } else if (designer.document() != nullptr &&
                   result != qv::designer::DesignResult::kUnreadable &&
                   result != qv::designer::DesignResult::kNotEditable) {
          designWindow.Show(window.handle());
        }
      });
}
