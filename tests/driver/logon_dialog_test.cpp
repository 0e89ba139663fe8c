// Which MAPI logons the driver's logon tries, against the stand-in "MAPI32.DLL" that records what
// MAPILogonEx receives.
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "driver/testing/fake_mapi32.h"
#include "temp_home.h"
#include "test_engine.h"

namespace qv::testing {
namespace {

struct LogonCase {
  const char* password;  // null: none
  bool silent;
  HRESULT answer;  // what every MAPILogonEx answers
  DriverResult result;
  ULONG calls;      // logons tried
  ULONG lastFlags;  // of the last one
  const char* lastPassword;
};

TEST(LogonDialog, APasswordIsTriedSilentlyFirstAndOnlyADialogLogonFollows) {
  ASSERT_TRUE(SetDllDirectoryA((BuildDir() / "tests" / "fake_mapi" / "complete").string().c_str()));
  auto engine = TestEngine::Load();
  ASSERT_TRUE(engine);
  ASSERT_EQ(engine->Start(), resultOk);
  HMODULE mapi = GetModuleHandleA("MAPI32.DLL");
  ASSERT_NE(mapi, nullptr);
  auto record = reinterpret_cast<FakeLogonRecordFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(mapi, kFakeLogonRecordName)));
  auto setResult = reinterpret_cast<FakeSetLogonResultFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(mapi, kFakeSetLogonResultName)));
  ASSERT_TRUE(record && setResult);

  // In the first row the silent try with "secret" fails, so a second follows with the dialog bit
  // set (0x9023 instead of 0x9022) and no password. A silent logon stops after one try. The last
  // row shows that an empty password still counts as one, giving two tries.
  const LogonCase cases[] = {
      {"secret", false, MAPI_E_LOGON_FAILED, resultErrorText, 2, 0x9023, nullptr},
      {"secret", true, MAPI_E_LOGON_FAILED, resultErrorText, 1, 0x9022, "secret"},
      {nullptr, false, MAPI_E_LOGON_FAILED, resultErrorText, 1, 0x9023, nullptr},
      {nullptr, true, MAPI_E_LOGON_FAILED, resultErrorText, 1, 0x9022, nullptr},
      {"", false, MAPI_E_USER_CANCEL, resultCancelled, 2, 0x9023, nullptr},
  };
  for (const LogonCase& c : cases) {
    SCOPED_TRACE(std::string("password ") + (c.password ? c.password : "none") +
                 (c.silent ? ", silent" : ""));
    setResult(nullptr, c.answer);
    EXPECT_EQ(engine->LogOn("Work", "Store@Inbox", c.password, c.silent), c.result);
    const FakeLogonRecord* r = record();
    // The expected counts are per row, so counting must begin anew for each.
    EXPECT_EQ(r->calls, c.calls);
    EXPECT_EQ(r->flags, c.lastFlags);
    EXPECT_STREQ(r->profile, "Work");
    EXPECT_EQ(r->passwordNull, c.lastPassword == nullptr);
    if (c.lastPassword != nullptr) {
      EXPECT_STREQ(r->password, c.lastPassword);
    }
    if (c.result == resultErrorText) {
      EXPECT_STREQ(engine->errorText(), "Exchange profile logon failed.");
    }
  }
  engine.reset();
  SetDllDirectoryA(nullptr);
}

}  // namespace
}  // namespace qv::testing
