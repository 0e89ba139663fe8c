/*
 * Exercises ClientCallback the way an extension would, with real menus and MAPI buffers but
 * made-up window handles. Each test first plays the owner and sets state, then calls the interface
 * methods and compares results and outputs. The last test ties the class to the fault plan by
 * running its Get methods under one rule at a time. Since that plan is shared by the whole
 * process, the fixture clears it around each test.
 */
#include "host/client_callback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "host/callback_faults.h"

namespace qv::mailclient {
namespace {

class Callback : public ::testing::Test {
 protected:
  void SetUp() override { ResetCallbackFaults(); }
  void TearDown() override {
    ResetCallbackFaults();
    // The callback only borrows the menu, so the fixture destroys it. DestroyMenu also destroys
    // the popups attached to the bar, which therefore need no cleanup of their own.
    if (bar_ != nullptr) DestroyMenu(bar_);
  }

  // File (79, 80) and Tools (134, 135) as popups of the bar.
  HMENU MakeMenuBar() {
    bar_ = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, 79, "Open");
    AppendMenuA(file, MF_STRING, 80, "Properties");
    HMENU tools = CreatePopupMenu();
    AppendMenuA(tools, MF_STRING, 134, "Address Book...");
    AppendMenuA(tools, MF_STRING, 135, "Options...");
    // From here the bar owns the popup. The order of these two calls fixes the indexes the tests
    // use: File is 0 and Tools is 1.
    AppendMenuA(bar_, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File");
    AppendMenuA(bar_, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), "Tools");
    return bar_;
  }

  ClientCallback callback_;
  HMENU bar_ = nullptr;
};

TEST_F(Callback, VersionHasMajorThirteenForEveryKind) {
  for (ULONG kind : {EECBGV_GETBUILDVERSION, EECBGV_GETACTUALVERSION, EECBGV_GETVIRTUALVERSION}) {
    ULONG version = 0;
    ASSERT_EQ(callback_.GetVersion(&version, kind), S_OK);
    // Major number 13 is 0x0D, and in the high 16 bits that is 0x000D0000; the mask removes the
    // low build part.
    EXPECT_EQ(version & EECBGV_BUILDVERSION_MAJOR_MASK, 0x000D0000u);
  }
  ULONG version = 0;
  EXPECT_EQ(callback_.GetVersion(&version, 0), E_INVALIDARG);
  EXPECT_EQ(callback_.GetVersion(nullptr, EECBGV_GETBUILDVERSION), E_INVALIDARG);
}

TEST_F(Callback, SelectionItemsInMapiMemoryWithTypeClassAndFlags) {
  callback_.SetSelection({{{0x00, 0x01, 0x02}, MAPI_MESSAGE, "IPM.Note.Long.Class", 0x21},
                          {{0x09}, MAPI_FOLDER, "", 0}});
  ULONG count = 0;
  ASSERT_EQ(callback_.GetSelectionCount(&count), S_OK);
  EXPECT_EQ(count, 2u);

  ULONG size = 0, type = 0, flags = 0;
  LPENTRYID entry_id = nullptr;
  // Nine bytes hold the eight characters of "IPM.Note" and a NUL, so the longer class must be cut
  // exactly there.
  char message_class[9];
  ASSERT_EQ(callback_.GetSelectionItem(0, &size, &entry_id, &type, message_class,
                                       sizeof message_class, &flags, 0),
            S_OK);
  ASSERT_NE(entry_id, nullptr);
  ASSERT_EQ(size, 3u);
  // The entry identifier starts with a zero byte, so it is compared as three raw bytes and not as
  // a string.
  EXPECT_EQ(std::memcmp(entry_id, "\x00\x01\x02", 3), 0);
  EXPECT_EQ(type, static_cast<ULONG>(MAPI_MESSAGE));
  EXPECT_STREQ(message_class, "IPM.Note");  // cut to the buffer with its NUL
  EXPECT_EQ(flags, 0x21u);
  EXPECT_EQ(MAPIFreeBuffer(entry_id), 0u);

  // The outputs are optional: with null pointers only the type is written and no buffer is
  // allocated.
  ASSERT_EQ(callback_.GetSelectionItem(1, nullptr, nullptr, &type, nullptr, 0, nullptr, 0), S_OK);
  EXPECT_EQ(type, static_cast<ULONG>(MAPI_FOLDER));

  // A pointer that is not null and was never allocated shows that the failing call itself clears
  // it. Index 2 is the first one past a selection of two.
  entry_id = reinterpret_cast<LPENTRYID>(&size);
  EXPECT_EQ(callback_.GetSelectionItem(2, &size, &entry_id, &type, nullptr, 0, nullptr, 0),
            MAPI_E_NOT_FOUND);
  EXPECT_EQ(entry_id, nullptr);
}

TEST_F(Callback, MenuPositionsOfTheClientsOwnCommands) {
  HMENU bar = MakeMenuBar();
  callback_.SetWindow(nullptr, bar);
  HMENU menu = nullptr;
  ASSERT_EQ(callback_.GetMenu(&menu), S_OK);
  EXPECT_EQ(menu, bar);
  struct Case {
    ULONG command;
    int popup;
    ULONG position;
  };
  // Command 80 is the second item of File, so popup 0 and position 1; 135 is the second item of
  // Tools, so popup 1 and position 1.
  for (Case c : {Case{80, 0, 1}, Case{135, 1, 1}, Case{79, 0, 0}}) {
    // Starts at 99, which no case expects, so an output left unwritten would be noticed.
    ULONG first = 99, last = 99;
    ASSERT_EQ(callback_.GetMenuPos(c.command, &menu, &first, &last, 0), S_OK) << c.command;
    EXPECT_EQ(menu, GetSubMenu(bar, c.popup));
    EXPECT_EQ(first, c.position);
    EXPECT_EQ(last, c.position);
  }
  ULONG first = 0, last = 0;
  EXPECT_EQ(callback_.GetMenuPos(4711, &menu, &first, &last, 0), MAPI_E_NOT_FOUND);
  // The variable still held the popup of the last case, so null proves that the failed search
  // reset it.
  EXPECT_EQ(menu, nullptr);
}

TEST_F(Callback, ToolbarsByIdentifier) {
  // The callback only stores and returns the handle, so it need not belong to a real window.
  HWND toolbar = reinterpret_cast<HWND>(0x1234);
  callback_.SetToolbar(EETBID_STANDARD, toolbar);
  HWND found = nullptr;
  ASSERT_EQ(callback_.GetToolbar(EETBID_STANDARD, &found), S_OK);
  EXPECT_EQ(found, toolbar);
  EXPECT_EQ(callback_.GetToolbar(2, &found), MAPI_E_NOT_FOUND);
  EXPECT_EQ(found, nullptr);
}

TEST_F(Callback, FaultPlanFailsEachMethodWithItsCode) {
  HMENU bar = MakeMenuBar();
  callback_.SetWindow(nullptr, bar);
  callback_.SetToolbar(EETBID_STANDARD, reinterpret_cast<HWND>(0x1234));
  callback_.SetSelection({{{0x01}, MAPI_FOLDER, "", 0}});
  ULONG value = 0, other = 0;
  HWND window = nullptr;
  HMENU menu = nullptr;
  LPMAPISESSION session = nullptr;
  LPMDB store = nullptr;
  LPENTRYID entry_id = nullptr;
  // Each entry pairs the name used in a rule with a call that succeeds when no rule is set. The
  // session and the store are left unset, so those calls answer S_OK with null and leave nothing
  // to release.
  const std::pair<const char*, std::function<HRESULT()>> methods[] = {
      {"GetVersion", [&] { return callback_.GetVersion(&value, EECBGV_GETBUILDVERSION); }},
      {"GetWindow", [&] { return callback_.GetWindow(&window); }},
      {"GetMenu", [&] { return callback_.GetMenu(&menu); }},
      {"GetToolbar", [&] { return callback_.GetToolbar(EETBID_STANDARD, &window); }},
      {"GetSession", [&] { return callback_.GetSession(&session, nullptr); }},
      {"GetObject", [&] { return callback_.GetObject(&store, nullptr); }},
      {"GetSelectionCount", [&] { return callback_.GetSelectionCount(&value); }},
      {"GetSelectionItem",
       [&] {
         HRESULT hr =
             callback_.GetSelectionItem(0, &value, &entry_id, &other, nullptr, 0, nullptr, 0);
         // The buffer exists only after success, and each successful call allocates a new one.
         if (SUCCEEDED(hr)) MAPIFreeBuffer(entry_id);
         return hr;
       }},
      {"GetMenuPos", [&] { return callback_.GetMenuPos(135, &menu, &value, &other, 0); }},
  };
  for (const auto& [name, call] : methods) {
    // Shows first that the call works without a rule, so a later failure can only come from the
    // plan.
    ASSERT_EQ(call(), S_OK) << name;
    ResetCallbackFaults();
    FailCallbackMethod(name, 1, MAPI_E_NO_SUPPORT);
    // Calls each method once under the rule, which shows that the named one fails and that the
    // others are not affected.
    for (const auto& [other_name, other_call] : methods) {
      EXPECT_EQ(other_call(), other_name == name ? MAPI_E_NO_SUPPORT : S_OK)
          << name << " failing, " << other_name << " called";
    }
    // This is the second matching call, so seen is 2 and no longer equals n = 1.
    EXPECT_EQ(call(), S_OK) << name << ": only its first call fails";
    ResetCallbackFaults();
  }
}

}  // namespace
}  // namespace qv::mailclient
