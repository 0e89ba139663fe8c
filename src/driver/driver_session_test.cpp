#include "driver/driver_session.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "driver/mapi_binding.h"
#include "driver/testing/fake_mapi32.h"
#include "mapi/testing/fake_session.h"
#include "temp_home.h"

namespace {

// Logons against the stand-in "MAPI32.DLL", which records what MAPILogonEx receives and hands
// out a session whose status table the test fills.
class DriverSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetDllDirectoryA(
        (qv::testing::BuildDir() / "tests" / "fake_mapi" / "complete").string().c_str()));
    ASSERT_TRUE(BindMapi());
    // GetProcAddress returns a generic function pointer; the step through void (*)() avoids a
    // direct cast between unrelated function types. The trailing call runs the function at once,
    // so record_ holds its result and not the function.
    record_ = reinterpret_cast<FakeLogonRecordFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(MapiModule(), kFakeLogonRecordName)))();
    setResult_ = reinterpret_cast<FakeSetLogonResultFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(MapiModule(), kFakeSetLogonResultName)));
  }
  void TearDown() override {
    // gtest runs TearDown even when SetUp stopped at a failed assertion, so the pointer may still
    // be null. It leads into the bound module and is therefore used before UnbindMapi.
    if (setResult_) setResult_(nullptr, MAPI_E_LOGON_FAILED);
    UnbindMapi();
    SetDllDirectoryA(nullptr);
  }

  FakeLogonRecord* record_ = nullptr;
  FakeSetLogonResultFn setResult_ = nullptr;
};

TEST_F(DriverSessionTest, FlagsProfileAndPasswordReachLogon) {
  struct Case {
    LONG silent;
    const char* profile;
    const char* password;
    ULONG flags;
    const char* passedPassword;  // null: no password passed
  };
  // Silent logons expect 0x9022 and the others 0x9023, which is 0x9022 with the dialog flag 0x1
  // added. The "Work" row with an empty password expects a null one to reach MAPI.
  const Case kCases[] = {
      {1, "", nullptr, 0x9022, nullptr},       {0, "", nullptr, 0x9023, nullptr},
      {1, "Work", "", 0x9022, nullptr},        {0, "Work", "secret", 0x9023, "secret"},
      {1, "Work", "secret", 0x9022, "secret"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "silent " << c.silent << " profile '" << c.profile << "'");
    // A failure of MAPILogonEx comes back unchanged.
    setResult_(nullptr, MAPI_E_NETWORK_ERROR);
    DriverSession session;
    // A writable copy, because LogOnSession takes a buffer it may overwrite with the profile's
    // name.
    char profile[255];
    std::snprintf(profile, sizeof profile, "%s", c.profile);
    EXPECT_EQ(LogOnSession(session, profile, sizeof profile, c.password, c.silent),
              MAPI_E_NETWORK_ERROR);
    // One call for each pass of the loop, not a running total.
    EXPECT_EQ(record_->calls, 1u);
    EXPECT_EQ(record_->flags, c.flags);
    EXPECT_FALSE(record_->profileNull);
    EXPECT_STREQ(record_->profile, c.profile);
    EXPECT_EQ(record_->passwordNull, c.passedPassword == nullptr);
    if (c.passedPassword) {
      EXPECT_STREQ(record_->password, c.passedPassword);
    }
    EXPECT_EQ(session.silent, c.silent);
    // A failed MAPILogonEx leaves nothing to log off, so this test does not call LogOffSession.
    EXPECT_FALSE(session.session);
  }
}

TEST_F(DriverSessionTest, ProfileNameComesFromTheSubsystemRow) {
  // Longer than the 255-byte buffer used below, which leaves room for 254 characters and the NUL.
  const std::string longName(300, 'p');
  // 253 ASCII bytes and a two-byte character: the cut falls inside the character.
  const std::string wideEnd = std::string(253, 'q') + "\xC3\xA9" + "rest";
  struct Case {
    std::vector<fake::StatusRow> rows;
    HRESULT result;
    std::string profile;
  };
  // The rows cover a subsystem row that is not first, two such rows (the first wins), both kinds
  // of cut, and two tables without such a row. For wideEnd, 254 bytes would end on the lone \xC3,
  // so the result stops at 253.
  const Case kCases[] = {
      {{{MAPI_STORE_PROVIDER, "Personal Folders"}, {MAPI_SUBSYSTEM, "Work"}}, S_OK, "Work"},
      {{{MAPI_SUBSYSTEM, "First"}, {MAPI_SUBSYSTEM, "Second"}}, S_OK, "First"},
      {{{MAPI_SUBSYSTEM, longName}}, S_OK, std::string(254, 'p')},
      {{{MAPI_SUBSYSTEM, wideEnd}}, S_OK, std::string(253, 'q')},
      {{{MAPI_STORE_PROVIDER, "Personal Folders"}, {MAPI_AB_PROVIDER, "Address Book"}},
       MAPI_E_LOGON_FAILED,
       ""},
      {{}, MAPI_E_LOGON_FAILED, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.profile);
    // Declared outside the inner block so that it outlives the DriverSession and its counts can be
    // read afterwards.
    fake::Session fakeSession(c.rows);
    setResult_(&fakeSession, S_OK);
    {
      DriverSession session;
      char profile[255] = "";
      EXPECT_EQ(LogOnSession(session, profile, sizeof profile, nullptr, 1), c.result);
      if (SUCCEEDED(c.result)) {
        EXPECT_EQ(std::string(profile), c.profile);
        // The address book is asked for without dialogs; the fake has none to give.
        EXPECT_EQ(fakeSession.addressBookFlags, std::vector<ULONG>{AB_NO_DIALOG});
        EXPECT_FALSE(session.addressBook);
        EXPECT_FALSE(session.formManager);
        EXPECT_EQ(session.formManagerResult, MAPI_E_NO_SUPPORT);
      } else {
        // Without a subsystem row LogOnSession returns before it reaches the address book.
        EXPECT_TRUE(fakeSession.addressBookFlags.empty());
      }
      LogOffSession(session);
      // Holds for the failing rows too: the MAPI session stays in the DriverSession until
      // LogOffSession ends it.
      EXPECT_EQ(fakeSession.logoffs, 1);
      EXPECT_FALSE(session.session);
      EXPECT_EQ(session.formManagerResult, S_OK);
    }
    // Every reference handed out was given back: the session's and the status table's.
    EXPECT_EQ(fakeSession.references, 1u);
    EXPECT_EQ(fakeSession.table.references, 1u);
  }
}

TEST_F(DriverSessionTest, DialogLogonAsksForTheAddressBookWithDialogs) {
  fake::Session fakeSession({{MAPI_SUBSYSTEM, "Work"}});
  setResult_(&fakeSession, S_OK);
  DriverSession session;
  char profile[255] = "";
  EXPECT_EQ(LogOnSession(session, profile, sizeof profile, nullptr, 0), S_OK);
  // The counterpart of the silent case above, where the flags are AB_NO_DIALOG.
  EXPECT_EQ(fakeSession.addressBookFlags, std::vector<ULONG>{0});
  LogOffSession(session);
  EXPECT_EQ(fakeSession.references, 1u);
}

TEST_F(DriverSessionTest, ReadProfileNameReportsTheMissingRow) {
  fake::Session fakeSession({{MAPI_STORE_PROVIDER, "Personal Folders"}});
  // Prefilled to show that the buffer is written only when a matching row is found.
  char profile[255] = "unchanged";
  EXPECT_EQ(ReadProfileName(&fakeSession, profile, sizeof profile), MAPI_E_NOT_FOUND);
  EXPECT_STREQ(profile, "unchanged");
  EXPECT_EQ(ReadProfileName(nullptr, profile, sizeof profile), MAPI_E_NOT_FOUND);
}

}  // namespace
