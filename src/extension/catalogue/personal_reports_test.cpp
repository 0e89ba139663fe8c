/*
 * Checks the default store lookup and the opening of its common views folder against a profile
 * with two stores, so that picking the wrong store shows. Each test logs on through
 * LogOnTwoStores, which fills the session that the helpers use and TearDown logs off. The cases
 * are either store as the default, a default store without a valid common views folder, and
 * failures injected into the MAPI calls on the way.
 */
#include "extension/catalogue/personal_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extension/catalogue/catalogue_test_support.h"

namespace {

using catalogue_testing::CatalogueFixture;

// A second profile "Two" with the stores "First" and "Second"; which one is the default, and
// whether the default has its common views folder, is up to each test.
class PersonalReports : public CatalogueFixture {
 protected:
  // The extra flags reach only the default store: with firstIsDefault false, "Second" gets them
  // and "First" is created with QV_STORE_REPLACE alone. A failed ASSERT leaves only this function,
  // so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
  void LogOnTwoStores(bool firstIsDefault, ULONG defaultStoreFlags = 0) {
    const std::string first = home_.file("first.qvstore");
    const std::string second = home_.file("second.qvstore");
    ASSERT_EQ(QvCreateStore(first.c_str(), "First",
                            QV_STORE_REPLACE | (firstIsDefault ? defaultStoreFlags : 0)),
              S_OK);
    ASSERT_EQ(QvCreateStore(second.c_str(), "Second",
                            QV_STORE_REPLACE | (firstIsDefault ? 0 : defaultStoreFlags)),
              S_OK);
    QvProfileStore stores[] = {{"First", first.c_str(), firstIsDefault},
                               {"Second", second.c_str(), !firstIsDefault}};
    QvProfileSpec spec{};
    spec.name = "Two";
    spec.stores = stores;
    spec.storeCount = 2;
    ASSERT_EQ(QvSaveProfile(&spec, QV_PROFILE_REPLACE), S_OK);
    // MAPILogonEx takes a non-const string, hence the local array instead of a literal.
    char profile[] = "Two";
    ASSERT_EQ(MAPILogonEx(0, profile, nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                          two.put()),
              S_OK);
  }

  void TearDown() override {
    // The session is empty when a test stopped before its logon succeeded.
    if (two) two->Logoff(0, 0, 0);
    two.reset();
    CatalogueFixture::TearDown();
  }

  // The report names in the common views folder of the store named `storeName`.
  std::vector<std::string> CommonViewsReports(const char* storeName) {
    MapiPtr<IMsgStore> store;
    MapiPtr<IMAPIFolder> storeRoot;
    // The fatal ASSERT macros need a void function, so this one uses EXPECT and returns an empty
    // list by hand wherever a null pointer would otherwise be used.
    EXPECT_EQ(OpenStoreByName(two.get(), storeName, TRUE, store, storeRoot), S_OK);
    if (!store) return {};
    LPSPropValue id = nullptr;
    EXPECT_EQ(HrGetOneProp(store.get(), PR_COMMON_VIEWS_ENTRYID, &id), S_OK);
    MapiBuffer<SPropValue> held(id);
    if (!id) return {};
    MapiPtr<IMAPIFolder> views;
    ULONG type = 0;
    EXPECT_EQ(store->OpenEntry(id->Value.bin.cb, reinterpret_cast<LPENTRYID>(id->Value.bin.lpb),
                               nullptr, MAPI_BEST_ACCESS, &type, views.put_as<IUnknown>()),
              S_OK);
    return views ? Names(views.get()) : std::vector<std::string>{};
  }

  MapiPtr<IMAPISession> two;
};

TEST_F(PersonalReports, ComeFromTheDefaultStoreOnly) {
  // Both positions are tried, so code that simply took the first or the last store would fail in
  // one of the rounds.
  for (bool firstIsDefault : {false, true}) {
    SCOPED_TRACE(firstIsDefault ? "first is the default" : "second is the default");
    // The second round creates the store files and the profile again under the same names, so the
    // first round's session is ended beforehand.
    if (two) two->Logoff(0, 0, 0);
    two.reset();
    ASSERT_NO_FATAL_FAILURE(LogOnTwoStores(firstIsDefault));
    MapiPtr<IMsgStore> store = OpenDefaultStore(two.get());
    ASSERT_TRUE(store);
    LPSPropValue name = nullptr;
    ASSERT_EQ(HrGetOneProp(store.get(), PR_DISPLAY_NAME_A, &name), S_OK);
    MapiBuffer<SPropValue> held(name);
    EXPECT_STREQ(name->Value.lpszA, firstIsDefault ? "First" : "Second");

    MapiPtr<IMAPIFolder> folder;
    ASSERT_EQ(OpenPersonalReportsFolder(two.get(), folder), S_OK);
    ASSERT_TRUE(folder);
    MakeTemplate(folder.get(), "Mine");
    EXPECT_EQ(CommonViewsReports(firstIsDefault ? "First" : "Second"),
              std::vector<std::string>{"Mine"});
    // The other store must stay empty, which shows that the template was not made there.
    EXPECT_TRUE(CommonViewsReports(firstIsDefault ? "Second" : "First").empty());
  }
}

TEST_F(PersonalReports, ADefaultStoreWithoutValidCommonViewsGivesNoFolderAndNoError) {
  ASSERT_NO_FATAL_FAILURE(LogOnTwoStores(false, QV_STORE_NO_VIEWS));
  MapiPtr<IMsgStore> store = OpenDefaultStore(two.get());
  ASSERT_TRUE(store);
  LPSPropValue mask = nullptr;
  ASSERT_EQ(HrGetOneProp(store.get(), PR_VALID_FOLDER_MASK, &mask), S_OK);
  MapiBuffer<SPropValue> held(mask);
  // Confirms that the store really has the bit clear, so the empty folder below comes from the
  // mask test.
  ASSERT_EQ(mask->Value.l & FOLDER_COMMON_VIEWS_VALID, 0);
  MapiPtr<IMAPIFolder> folder;
  EXPECT_EQ(OpenPersonalReportsFolder(two.get(), folder), S_OK);
  EXPECT_FALSE(folder);
}

TEST_F(PersonalReports, FailuresOnTheWayToTheFolder) {
  ASSERT_NO_FATAL_FAILURE(LogOnTwoStores(false));
  struct Fault {
    const char* method;
    HRESULT code;
    // The first two faults strike inside OpenDefaultStore, whose empty result hides their codes;
    // the last two come after the store is open and pass through unchanged.
    HRESULT expected;
  } faults[] = {
      {"IMAPISession::GetMsgStoresTable", MAPI_E_CALL_FAILED, MAPI_E_NOT_FOUND},
      {"IMAPISession::OpenMsgStore", MAPI_E_NO_ACCESS, MAPI_E_NOT_FOUND},
      {"IMsgStore::GetProps", MAPI_E_CALL_FAILED, MAPI_E_CALL_FAILED},
      {"IMsgStore::OpenEntry", MAPI_E_NO_ACCESS, MAPI_E_NO_ACCESS},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.method);
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall(f.method, 1, f.code, QV_FAULT_ONCE), S_OK);
    MapiPtr<IMAPIFolder> folder;
    EXPECT_EQ(OpenPersonalReportsFolder(two.get(), folder), f.expected);
    EXPECT_FALSE(folder);
  }
  // A null session is expected to end like a missing default store.
  MapiPtr<IMAPIFolder> folder;
  EXPECT_EQ(OpenPersonalReportsFolder(nullptr, folder), MAPI_E_NOT_FOUND);
  EXPECT_FALSE(OpenDefaultStore(nullptr));
}

}  // namespace
