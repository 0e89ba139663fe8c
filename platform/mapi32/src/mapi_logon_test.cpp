// Logon and sessions: unknown profiles, passwords (kept only as hashes), an empty name with and
// without a user interface, the embedded default profile, the status and message-store tables,
// opening stores (a damaged one answers MAPI_E_FAILONEPROVIDER), and routing of entry identifiers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "mapi/qv_fault.h"
#include "qv/config.h"
#include "qv/ui_script.h"
#include "testing/provider_test_store.h"

namespace qv::mapi {
namespace {

// Checks sessions from the saved profile to the opened store, through the exported calls. The
// fixture initialises MAPI, rules out terminal use and creates two store files in a temporary
// directory. Save writes a profile over them, a test logs on with it, and ProfileNameOf reads from
// the status table which profile the session took. Scripted user-interface answers and armed
// faults live outside the session, so the tests that arm faults reset them before they end.
// Sessions are released in the test bodies, before TearDown uninitialises MAPI.
class Logon : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    // Set before any logon, so a test that needs an answer from the user interface has to script
    // it with AnswerList.
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    storeA = dir.file("a.qvstore");
    storeB = dir.file("b.qvstore");
    ASSERT_EQ(QvCreateStore(storeA.c_str(), "Mailbox A", 0), S_OK);
    ASSERT_EQ(QvCreateStore(storeB.c_str(), "Archive", QV_STORE_NO_VIEWS), S_OK);
  }
  void TearDown() override { MAPIUninitialize(); }

  // Writes a profile of two stores: storeA as the default, shown as "Mine", and storeB, or the
  // path in second, without a display name. A null password makes a profile that can be opened
  // without one. QV_PROFILE_REPLACE lets a test save over a name that already exists.
  HRESULT Save(const char* name, const char* password, const std::string& second = "") {
    // Held in a local because the spec takes only c_str pointers, which must stay valid until
    // QvSaveProfile returns.
    std::string secondPath = second.empty() ? storeB : second;
    QvProfileStore stores[2] = {{"Mine", storeA.c_str(), TRUE},
                                {nullptr, secondPath.c_str(), FALSE}};
    QvProfileSpec spec{};
    spec.name = name;
    spec.stores = stores;
    spec.storeCount = 2;
    spec.password = password;
    spec.identityName = "Me";
    spec.identityAddress = "me@here";
    return QvSaveProfile(&spec, QV_PROFILE_REPLACE);
  }

  // Scans the status table for the MAPI_SUBSYSTEM row and takes its display name, which is the
  // profile's name. Without such a row the answer is empty, so a comparison with an expected name
  // fails.
  std::string ProfileNameOf(IMAPISession* s) {
    MapiPtr<IMAPITable> t;
    EXPECT_EQ(s->GetStatusTable(0, t.put()), S_OK);
    // Sets the column order the loop relies on: lpProps[0] is the resource type, lpProps[1] the
    // name.
    SizedSPropTagArray(2, cols) = {2, {PR_RESOURCE_TYPE, PR_DISPLAY_NAME_A}};
    LPSRowSet rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(t.get(), reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0,
                             &rows),
              S_OK);
    std::string name;
    for (ULONG i = 0; i < rows->cRows && name.empty(); ++i) {
      if (rows->aRow[i].lpProps[0].Value.l == static_cast<LONG>(MAPI_SUBSYSTEM))
        name = rows->aRow[i].lpProps[1].Value.lpszA;
    }
    FreeProws(rows);
    return name;
  }

  qv::testing::TempDir dir;
  std::string storeA, storeB;
};

// An unknown profile and a missing, empty or wrong password all give the same MAPI_E_LOGON_FAILED,
// so the caller cannot tell them apart. A profile without a password accepts whatever is passed.
TEST_F(Logon, NamesAndPasswordsDecide) {
  ASSERT_EQ(Save("Plain", nullptr), S_OK);
  ASSERT_EQ(Save("Locked", "s3cret"), S_OK);
  struct Case {
    const char* profile;
    const char* password;
    HRESULT result;
  };
  const Case cases[] = {
      {"Nobody", nullptr, MAPI_E_LOGON_FAILED},
      {"Locked", nullptr, MAPI_E_LOGON_FAILED},
      {"Locked", "", MAPI_E_LOGON_FAILED},
      {"Locked", "wrong", MAPI_E_LOGON_FAILED},
      {"Locked", "s3cret", S_OK},
      {"Plain", nullptr, S_OK},
      {"Plain", "anything", S_OK},
  };
  for (const Case& c : cases) {
    // Starts as a non-null dummy, so the null check after a failed logon proves that the call
    // cleared the output.
    IMAPISession* s = reinterpret_cast<IMAPISession*>(1);
    EXPECT_EQ(MAPILogonEx(0, const_cast<LPSTR>(c.profile), const_cast<LPSTR>(c.password),
                          MAPI_NEW_SESSION | MAPI_EXTENDED | MAPI_NO_MAIL, &s),
              c.result)
        << c.profile << " / " << (c.password ? c.password : "(null)");
    if (FAILED(c.result)) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    EXPECT_EQ(ProfileNameOf(s), c.profile);
    EXPECT_EQ(s->Logoff(0, 0, 0), S_OK);
    s->Release();
  }
  // The password is never kept in the clear.
  std::ifstream in(qv::config::ConfigDir() / "mapi" / "profiles" / "Locked.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This check alone would also pass on a missing file, because text would be empty; the next one
  // demands that an Argon2 hash was really stored.
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_NE(text.find("$argon2"), std::string::npos);
}

// An empty name is resolved in three ways: without MAPI_LOGON_UI the default profile is taken,
// with it the scripted choice decides, and a scripted answer of nullopt counts as cancelling.
TEST_F(Logon, AnEmptyNameTakesTheDefaultOrAsks) {
  ASSERT_EQ(Save("First", nullptr), S_OK);
  ASSERT_EQ(Save("Second", nullptr), S_OK);
  ASSERT_EQ(QvSetDefaultProfile("Second"), S_OK);
  char empty[] = "";
  IMAPISession* s = nullptr;
  ASSERT_EQ(MAPILogonEx(0, empty, nullptr, MAPI_EXTENDED, &s), S_OK);
  EXPECT_EQ(ProfileNameOf(s), "Second");
  s->Release();

  // The second argument is the index to choose. Index 0 gives First although Second is the
  // default, which shows that the answer was used and not the default.
  qv::ui::AnswerList({}, std::size_t{0});
  ASSERT_EQ(MAPILogonEx(0, empty, nullptr, MAPI_EXTENDED | MAPI_LOGON_UI, &s), S_OK);
  EXPECT_EQ(ProfileNameOf(s), "First");
  s->Release();

  qv::ui::AnswerList({}, std::nullopt);
  // s is still non-null from the logon before, so the check below proves that a cancelled logon
  // clears it.
  EXPECT_EQ(MAPILogonEx(0, empty, nullptr, MAPI_EXTENDED | MAPI_LOGON_UI, &s), MAPI_E_USER_CANCEL);
  EXPECT_EQ(s, nullptr);
}

// Needs a start without saved profiles. The logon succeeds under the name Default, and listing the
// profiles afterwards finds exactly that one, so it was stored and not merely used for this
// session.
TEST_F(Logon, WithoutProfilesTheDefaultIsMadeOnFirstUse) {
  char empty[] = "";
  IMAPISession* s = nullptr;
  ASSERT_EQ(MAPILogonEx(0, empty, nullptr, MAPI_EXTENDED, &s), S_OK);
  EXPECT_EQ(ProfileNameOf(s), "Default");
  MapiPtr<IMAPITable> stores;
  ASSERT_EQ(s->GetMsgStoresTable(0, stores.put()), S_OK);
  ULONG count = 0;
  ASSERT_EQ(stores->GetRowCount(0, &count), S_OK);
  EXPECT_GE(count, 1u);
  s->Release();
  ULONG n = 0;
  LPSTR* names = nullptr;
  ASSERT_EQ(QvListProfiles(&n, &names), S_OK);
  ASSERT_EQ(n, 1u);
  EXPECT_STREQ(names[0], "Default");
  MAPIFreeBuffer(names);
}

// The second store is a file of 5000 x characters. Logon still succeeds and the table lists both
// stores; only opening the second one fails, while the first stays usable for the folder checks at
// the end.
TEST_F(Logon, StoresOpenFromTheirTableAndADamagedOneFailsAlone) {
  std::string damaged = dir.file("damaged.qvstore");
  std::ofstream(damaged, std::ios::binary) << std::string(5000, 'x');
  ASSERT_EQ(Save("Work", nullptr, damaged), S_OK);
  IMAPISession* raw = nullptr;
  ASSERT_EQ(MAPILogonEx(0, const_cast<LPSTR>("Work"), nullptr, MAPI_EXTENDED, &raw), S_OK);
  MapiPtr<IMAPISession> s(raw);
  MapiPtr<IMAPITable> t;
  ASSERT_EQ(s->GetMsgStoresTable(0, t.put()), S_OK);
  // Column order for the indices below: 0 is the entry identifier, 1 the display name, 2 the
  // default flag.
  SizedSPropTagArray(3, cols) = {3, {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_DEFAULT_STORE}};
  LPSRowSet rows = nullptr;
  ASSERT_EQ(
      HrQueryAllRows(t.get(), reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0, &rows),
      S_OK);
  ASSERT_EQ(rows->cRows, 2u);
  EXPECT_STREQ(rows->aRow[0].lpProps[1].Value.lpszA, "Mine");
  EXPECT_TRUE(rows->aRow[0].lpProps[2].Value.b);
  EXPECT_FALSE(rows->aRow[1].lpProps[2].Value.b);

  MapiPtr<IMsgStore> good;
  // e0 and e1 refer into the row set, so the rows may be freed only after both stores have been
  // tried.
  const SBinary& e0 = rows->aRow[0].lpProps[0].Value.bin;
  ASSERT_EQ(s->OpenMsgStore(0, e0.cb, reinterpret_cast<LPENTRYID>(e0.lpb), nullptr,
                            MDB_NO_DIALOG | MDB_WRITE | MAPI_BEST_ACCESS, good.put()),
            S_OK);
  IMsgStore* bad = reinterpret_cast<IMsgStore*>(1);
  const SBinary& e1 = rows->aRow[1].lpProps[0].Value.bin;
  EXPECT_EQ(
      s->OpenMsgStore(0, e1.cb, reinterpret_cast<LPENTRYID>(e1.lpb), nullptr, MDB_NO_DIALOG, &bad),
      MAPI_E_FAILONEPROVIDER);
  EXPECT_EQ(bad, nullptr);
  LPMAPIERROR err = nullptr;
  // The session remembers the cause behind the general MAPI_E_FAILONEPROVIDER: the text names the
  // specific error. The caller frees the returned block.
  ASSERT_EQ(s->GetLastError(MAPI_E_FAILONEPROVIDER, 0, &err), S_OK);
  EXPECT_STREQ(err->lpszError, "MAPI_E_CORRUPT_STORE");
  MAPIFreeBuffer(err);
  FreeProws(rows);

  // Folder and message identifiers open through the session, and compare there.
  LPSPropValue ipm = nullptr;
  // The identifier comes from the store but is opened on the session, which has to route it to the
  // store it belongs to.
  ASSERT_EQ(HrGetOneProp(good.get(), PR_IPM_SUBTREE_ENTRYID, &ipm), S_OK);
  ULONG type = 0;
  MapiPtr<IUnknown> folder;
  ASSERT_EQ(s->OpenEntry(ipm->Value.bin.cb, reinterpret_cast<LPENTRYID>(ipm->Value.bin.lpb),
                         nullptr, MAPI_BEST_ACCESS, &type, folder.put()),
            S_OK);
  EXPECT_EQ(type, MAPI_FOLDER);
  ULONG same = 0;
  ASSERT_EQ(s->CompareEntryIDs(ipm->Value.bin.cb, reinterpret_cast<LPENTRYID>(ipm->Value.bin.lpb),
                               ipm->Value.bin.cb, reinterpret_cast<LPENTRYID>(ipm->Value.bin.lpb),
                               0, &same),
            S_OK);
  EXPECT_EQ(same, static_cast<ULONG>(TRUE));
  MAPIFreeBuffer(ipm);
  EXPECT_EQ(QvCheckStore(storeA.c_str()), S_OK);
  EXPECT_EQ(QvCheckStore(damaged.c_str()), MAPI_E_CORRUPT_STORE);
}

TEST_F(Logon, FaultsOnTheSessionReachTheCaller) {
  ASSERT_EQ(Save("Plain", nullptr), S_OK);
  QvFaultReset();
  ASSERT_EQ(QvFaultFailCall("MAPILogonEx", 1, MAPI_E_NETWORK_ERROR, QV_FAULT_ONCE), S_OK);
  IMAPISession* s = nullptr;
  EXPECT_EQ(MAPILogonEx(0, const_cast<LPSTR>("Plain"), nullptr, MAPI_EXTENDED, &s),
            MAPI_E_NETWORK_ERROR);
  ASSERT_EQ(MAPILogonEx(0, const_cast<LPSTR>("Plain"), nullptr, MAPI_EXTENDED, &s), S_OK);
  // The number counts calls over the whole pattern, not per method: the first GetStatusTable is
  // call 1 and passes, the second is call 2 and fails, and GetMsgStoresTable is call 3 and fails
  // as well.
  ASSERT_EQ(QvFaultFailCall("IMAPISession::*", 2, MAPI_E_CALL_FAILED, QV_FAULT_FROM), S_OK);
  MapiPtr<IMAPITable> t;
  EXPECT_EQ(s->GetStatusTable(0, t.put()), S_OK);
  t = MapiPtr<IMAPITable>();
  EXPECT_EQ(s->GetStatusTable(0, t.put()), MAPI_E_CALL_FAILED);
  EXPECT_EQ(s->GetMsgStoresTable(0, t.put()), MAPI_E_CALL_FAILED);
  // A call that the hook fails is counted too: one passed and one failed make two.
  EXPECT_EQ(QvFaultCallCount("IMAPISession::GetStatusTable"), 2u);
  // QV_FAULT_FROM has no end, so without this reset the fault would stay armed for later session
  // calls.
  QvFaultReset();
  s->Release();
}

TEST_F(Logon, APlanFileSetsFaultsForAnotherProcess) {
  std::string plan = dir.file("plan.json");
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before it is loaded. The hr in the plan, 0x80040115, is the MAPI_E_NETWORK_ERROR expected from
  // OpenMsgStore below.
  std::ofstream(plan)
      << R"({"faults": [{"method": "IMAPISession::OpenMsgStore", "call": 1, "hr": "0x80040115", "mode": "once"}],
                             "busy": [{"method": "IMAPITable::QueryRows", "times": 1}], "refuseRestrictions": true})";
  ASSERT_EQ(QvFaultLoadPlan(plan.c_str()), S_OK);
  ASSERT_EQ(Save("Plain", nullptr), S_OK);
  IMAPISession* raw = nullptr;
  ASSERT_EQ(MAPILogonEx(0, const_cast<LPSTR>("Plain"), nullptr, MAPI_EXTENDED, &raw), S_OK);
  MapiPtr<IMAPISession> s(raw);
  MapiPtr<IMAPITable> t;
  ASSERT_EQ(s->GetMsgStoresTable(0, t.put()), S_OK);
  LPSRowSet rows = nullptr;
  // With times set to 1 only the first read is answered busy. The second one fills rows, whose
  // first column supplies the entry identifier for OpenMsgStore.
  EXPECT_EQ(t->QueryRows(1, 0, &rows), MAPI_E_BUSY);
  ASSERT_EQ(t->QueryRows(1, 0, &rows), S_OK);
  SRestriction r{};
  r.rt = RES_EXIST;
  r.res.resExist.ulPropTag = PR_ENTRYID;
  // An existence test is simple enough for a memory table, so this refusal comes from
  // refuseRestrictions in the plan.
  EXPECT_EQ(t->Restrict(&r, 0), MAPI_E_TOO_COMPLEX);
  IMsgStore* store = nullptr;
  const SBinary& e = rows->aRow[0].lpProps[0].Value.bin;
  EXPECT_EQ(s->OpenMsgStore(0, e.cb, reinterpret_cast<LPENTRYID>(e.lpb), nullptr, 0, &store),
            MAPI_E_NETWORK_ERROR);
  FreeProws(rows);
  std::ofstream(plan) << "{not json";
  EXPECT_EQ(QvFaultLoadPlan(plan.c_str()), MAPI_E_CORRUPT_DATA);
  QvFaultReset();
}

}  // namespace
}  // namespace qv::mapi
