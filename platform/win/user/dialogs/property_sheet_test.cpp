#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "commctrl.h"
#include "test_fixtures/dialog_fixture.h"

namespace {

using qv::testing::DialogTest;
using Strings = std::vector<std::string>;

// What the pages heard ("General SETACTIVE", "Reports APPLY 1" ...) and what they answer: the
// answers of a notification, used up one per notification, then 0.
Strings heard;
std::map<std::string, std::vector<LRESULT>> answers;

std::string NotificationName(UINT code) {
  switch (code) {
    case PSN_SETACTIVE:
      return "SETACTIVE";
    case PSN_KILLACTIVE:
      return "KILLACTIVE";
    case PSN_APPLY:
      return "APPLY";
    case PSN_RESET:
      return "RESET";
    case PSN_HELP:
      return "HELP";
    default:
      return std::to_string(static_cast<int>(code));
  }
}

INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG && message != WM_DESTROY && message != WM_NOTIFY) return FALSE;
  char title[32] = "";
  GetWindowTextA(page, title, sizeof title);  // the page's title is its template's caption
  const std::string name = title;
  switch (message) {
    case WM_INITDIALOG: {
      const auto* description = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
      heard.push_back(name + " INIT " + std::to_string(description->lParam));
      return TRUE;
    }
    case WM_DESTROY:
      heard.push_back(name + " DESTROY");
      return TRUE;
    case WM_NOTIFY: {
      const auto* notice = reinterpret_cast<const PSHNOTIFY*>(lParam);
      std::string line = name + " " + NotificationName(notice->hdr.code);
      if (notice->hdr.code == PSN_APPLY) line += " " + std::to_string(notice->lParam);
      heard.push_back(line);
      EXPECT_EQ(notice->hdr.hwndFrom, GetParent(page));
      auto& queue = answers[line];
      LRESULT answer = 0;
      if (!queue.empty()) {
        answer = queue.front();
        queue.erase(queue.begin());
      }
      if (notice->hdr.code == PSN_SETACTIVE && name == "Reports")
        SendMessageA(GetParent(page), PSM_CHANGED, 0, 0);
      SetWindowLongPtrA(page, DWLP_MSGRESULT, answer);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

class PropertySheetTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    heard.clear();
    answers.clear();
    for (int i = 0; i < 2; ++i) {
      pages_[i] = {};
      pages_[i].dwSize = sizeof(PROPSHEETPAGEA);
      pages_[i].hInstance = program_;
      pages_[i].pszTemplate = MAKEINTRESOURCEA(206 + i);
      pages_[i].pfnDlgProc = PageProc;
      pages_[i].lParam = 10 + i;
    }
    header_.dwSize = sizeof(PROPSHEETHEADERA);
    header_.dwFlags = PSH_PROPSHEETPAGE | PSH_HASHELP;
    header_.hInstance = program_;
    header_.pszCaption = "Options Sheet";
    header_.nPages = 2;
    header_.ppsp = pages_;
  }
  PROPSHEETPAGEA pages_[2] = {};
  PROPSHEETHEADERA header_ = {};
};

// Only pages shown are made; OK leaves the page shown, then applies every page made.
TEST_F(PropertySheetTest, OkAppliesThePagesMade) {
  Script("Options Sheet", "type 1004 \"x\"; ok");
  EXPECT_EQ(PropertySheetA(&header_), 1);
  EXPECT_EQ(heard, (Strings{"General INIT 10", "General SETACTIVE", "General KILLACTIVE",
                            "General APPLY 1", "General DESTROY"}));
  EXPECT_EQ(Lines({"dialog", "page"}),
            (Strings{R"(page window="Options Sheet" index=0 title="General")",
                     R"(dialog window="Options Sheet" template="PROPSHEET" event=open)",
                     R"(dialog window="Options Sheet" event=end result=1)"}));
}

// Switching pages, Help, Apply (enabled by PSM_CHANGED) and Cancel, in order.
TEST_F(PropertySheetTest, NotificationsOfSwitchingHelpApplyAndCancel) {
  Script("Options Sheet", "click 9; click 12321; click 12321; cancel");
  // The sheet switches to page 1 once its loop runs: a page posts the request, as a page would.
  struct Switcher {
    static INT_PTR CALLBACK Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
      if (message == WM_INITDIALOG) PostMessageA(GetParent(page), PSM_SETCURSEL, 1, 0);
      return PageProc(page, message, wParam, lParam);
    }
  };
  pages_[0].pfnDlgProc = Switcher::Proc;
  EXPECT_EQ(PropertySheetA(&header_), 0);
  EXPECT_EQ(heard,
            (Strings{"General INIT 10", "General SETACTIVE", "General KILLACTIVE",
                     "Reports INIT 11", "Reports SETACTIVE", "Reports HELP", "Reports KILLACTIVE",
                     "General APPLY 0", "Reports APPLY 0", "General RESET", "Reports RESET",
                     "General DESTROY", "Reports DESTROY"}));
  const Strings actions = Lines({"action"});
  ASSERT_EQ(actions.size(), 4u);
  // Applying disables Apply until a page reports a change again.
  EXPECT_EQ(actions[2],
            R"(action window="Options Sheet" do=click id=12321 by=script refused="disabled")");
}

// A page that keeps the sheet open: leaving refused, then applying refused, then all is well.
TEST_F(PropertySheetTest, PagesRefuseThroughDwlpMsgResult) {
  answers["General KILLACTIVE"] = {TRUE, FALSE, FALSE};
  answers["General APPLY 1"] = {PSNRET_INVALID_NOCHANGEPAGE, PSNRET_NOERROR};
  Script("Options Sheet", "ok; ok; ok; ok");
  EXPECT_EQ(PropertySheetA(&header_), 1);
  EXPECT_EQ(heard, (Strings{"General INIT 10", "General SETACTIVE", "General KILLACTIVE",
                            "General KILLACTIVE", "General APPLY 1", "General KILLACTIVE",
                            "General APPLY 1", "General DESTROY"}));
}

TEST_F(PropertySheetTest, BadSheetsAndPages) {
  EXPECT_EQ(PropertySheetA(nullptr), -1);
  PROPSHEETHEADERA wrong = header_;
  wrong.dwSize = 0x28;  // a size from another platform
  EXPECT_EQ(PropertySheetA(&wrong), -1);

  PROPSHEETPAGEA page = pages_[0];
  page.dwSize = 0x28;
  EXPECT_EQ(CreatePropertySheetPageA(&page), nullptr);
  page.dwSize = sizeof(PROPSHEETPAGEA);
  page.pfnDlgProc = nullptr;
  EXPECT_EQ(CreatePropertySheetPageA(&page), nullptr);

  // A page whose template is missing is never shown: with no other page, no sheet.
  static int created = 0;
  static int released = 0;
  created = released = 0;
  page = pages_[0];
  page.pszTemplate = MAKEINTRESOURCEA(299);
  page.dwFlags = PSP_USECALLBACK;
  page.pfnCallback = [](HWND, UINT message, PROPSHEETPAGEA*) -> UINT {
    ++(message == PSPCB_CREATE ? created : released);
    return 1;
  };
  HPROPSHEETPAGE handle = CreatePropertySheetPageA(&page);
  ASSERT_NE(handle, nullptr);
  PROPSHEETHEADERA by_handle = header_;
  by_handle.dwFlags = 0;
  by_handle.nPages = 1;
  by_handle.phpage = &handle;
  EXPECT_EQ(PropertySheetA(&by_handle), -1);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(released, 1);  // the sheet was given the page, and released it
  EXPECT_FALSE(DestroyPropertySheetPage(handle));
  EXPECT_TRUE(heard.empty());
}

}  // namespace
