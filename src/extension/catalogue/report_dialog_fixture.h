// Test fixture of the report dialogs: a real store (testing_store::StoreFixture), the dialogs'
// resources registered for the test program as the extension's instance, the extension's caption
// and help file, the headless UI with an empty transcript and no terminal.  Test-only.
#pragma once

#include <gtest/gtest.h>
#include <mapi/mapi_functions.h>

#include <string>
#include <vector>

#include "extension/catalogue/report_dialog_resources.h"
#include "extension/shell/extension_state.h"
#include "mapi/testing/store_fixture.h"
#include "qv/ui_script.h"

namespace report_dialogs_testing {

inline constexpr char kCaption[] = "Quorvel Reports Client Extension";
inline constexpr char kHelpFile[] = "/opt/qv/QVEXT.HLP";

inline std::string DisplayName(IMAPIProp* object) {
  LPSPropValue value = nullptr;
  if (FAILED(HrGetOneProp(object, PR_DISPLAY_NAME_A, &value))) return {};
  MapiBuffer<SPropValue, LinkedMapiFree> holder(value);
  return value->Value.lpszA;
}

// WM_COMMAND's wParam: the control's id and its notification.
inline WPARAM CommandParam(int id, int notification) {
  return static_cast<WPARAM>((static_cast<DWORD>(notification) << 16) | static_cast<WORD>(id));
}

class ReportDialogFixture : public testing_store::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    instance_ = GetModuleHandleA(nullptr);
    ExtensionStateData& state = ExtensionState();
    state.moduleInstance = instance_;
    state.messageCaption = kCaption;
    state.helpFilePath = kHelpFile;
    state.templateMessageClass = "IPM.QUORVEL.REPORT.TEMPLATE";
    state.profileName = testing_store::kProfileName;
    state.currentFolderPath = "Elsewhere@Last Selected";
    state.selectionIsStore = false;
    ASSERT_TRUE(RegisterReportDialogResources(instance_));
    ::unsetenv("QV_UI_SCRIPT");
    ::unsetenv("QV_UI_TRANSCRIPT");
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    qv::ui::ClearAnswers();
    qv::ui::ClearTranscript();
  }

  void TearDown() override {
    qv::ui::ClearAnswers();
    ExtensionState().temporaryFiles.DeleteAll();
    QvUnregisterResources(instance_);
    StoreFixture::TearDown();
  }

  // The transcript lines that start with `kind` and a space.
  static std::vector<std::string> Lines(const std::string& kind) {
    std::vector<std::string> lines;
    for (const std::string& line : qv::ui::Transcript()) {
      if (line.rfind(kind + " ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  // The texts of the message boxes shown, in order.
  static std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const std::string& line : Lines("messagebox")) {
      const size_t start = line.find(" text=\"");
      const size_t end = line.find("\" buttons=");
      if (start != std::string::npos && end != std::string::npos) {
        texts.push_back(line.substr(start + 7, end - start - 7));
      }
    }
    return texts;
  }

  // The references an object has now (the probe's own taken away).
  static ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
  }

  // Queues the actions for the next dialog of template `name`.
  static void Script(const char* name, const std::string& actions) {
    qv::ui::AnswerDialog({qv::ui::MatchField::kText, qv::ui::MatchKind::kExact, name}, actions);
  }

  HINSTANCE instance_ = nullptr;
};

}  // namespace report_dialogs_testing
