// Opening tables by their paths and describing their fields and indexes.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <mapi/qv_admin.h>
#include <mapi/qv_fault.h>
#include <qv/ui_script.h>

#include "driver_test_store.h"
#include "temp_home.h"
#include "test_engine.h"

namespace qv::testing {
namespace {

// Compared whole, so the error text must hold both the code's name and its message.
inline constexpr char kNotFound[] = "MAPI_E_NOT_FOUND::The requested MAPI object does not exist.";

// Each test starts logged on to a store that holds Inbox, Projects inside Inbox, and Sent Items.
// The nesting matters to the path tests: Projects is reachable only through Inbox.
class TablesTest : public ::testing::Test {
 protected:
  // A failed assertion here is fatal, so the test body is skipped and never uses a null or
  // logged-off engine.
  void SetUp() override {
    ASSERT_TRUE(store.Folder("Inbox@Projects"));
    ASSERT_TRUE(store.Folder("Sent Items"));
    engine = TestEngine::Load();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->Start(), resultOk);
    ASSERT_EQ(engine->LogOn("Test", "Test Store@Inbox"), resultOk) << engine->errorText();
  }
  // Runs before the members are destroyed, so the engine's closing and logoff calls no longer meet
  // a failure that the test injected, and neither does the next test.
  void TearDown() override { QvFaultReset(); }

  // Declared before the engine and so destroyed after it: the engine closes its table and logs off
  // while the store still exists.
  DriverTestStore store{"Test", "Test Store"};
  std::unique_ptr<TestEngine> engine;
};

// The result and the recognised flag are separate answers. A path can come back with resultOk and
// recognised 0, which means it was declined without an error; then the expected text is empty.
struct PathCase {
  const char* path;
  DriverResult result;
  uint16_t recognised;
  const char* tableName;  // or the error text
};

// Opens each path: a recognised one describes the table named, any other leaves no handle and the
// text given in the engine's error buffer.
template <size_t N>
void ExpectPathCases(TestEngine& engine, const PathCase (&cases)[N]) {
  for (const PathCase& c : cases) {
    // Neither 0 nor 1, so an open that never sets the flag fails the comparison below instead of
    // passing by chance.
    uint16_t recognised = 99;
    EXPECT_EQ(engine.Open(c.path, &recognised), c.result) << c.path;
    EXPECT_EQ(recognised, c.recognised) << c.path;
    // The flag picks the branch, not the result, so a path declined with resultOk is also checked
    // for a null handle and for its error text.
    if (c.recognised != 0) {
      // Fatal because the next line dereferences the description. It returns from this helper
      // only, so the remaining cases are skipped while the calling test goes on.
      ASSERT_NE(engine.Description(), nullptr) << c.path;
      EXPECT_STREQ(engine.Description()->tableName, c.tableName) << c.path;
    } else {
      EXPECT_EQ(engine.Handle(), nullptr) << c.path;
      EXPECT_STREQ(engine.errorText(), c.tableName) << c.path;
    }
    // Open overwrites the handle and does not release an earlier one, so each case has to close
    // its table before the next. It also clears the description, which would otherwise still name
    // the previous table.
    engine.Close();
  }
}

TEST_F(TablesTest, FolderPathsResolveByExactDisplayNames) {
  // Three outcomes are covered. An empty component ends the path, so "Test Store@Inbox@@Projects"
  // opens Inbox and ignores Projects. A name that differs in case or sits at another level is an
  // error. An empty path, a leading "@" and a bare "Address Book" are declined: resultOk,
  // recognised 0 and no text.
  const PathCase cases[] = {
      {"Test Store", resultOk, 1, "Test Store"},
      {"Test Store@Inbox", resultOk, 1, "Inbox"},
      {"Test Store@Inbox@Projects", resultOk, 1, "Projects"},
      {"Test Store@Inbox@", resultOk, 1, "Inbox"},
      {"Test Store@Inbox@@Projects", resultOk, 1, "Inbox"},
      {"Test Store@inbox", resultErrorText, 0, kNotFound},
      {"test store@Inbox", resultErrorText, 0, kNotFound},
      {"Test Store@Projects", resultErrorText, 0, kNotFound},
      {"Test Store@Inbox@Nothing", resultErrorText, 0, kNotFound},
      {"No Store@Inbox", resultErrorText, 0, kNotFound},
      {"", resultOk, 0, ""},
      {"@Test Store", resultOk, 0, ""},
      {"Address Book", resultOk, 0, ""},
  };
  ExpectPathCases(*engine, cases);
}

TEST_F(TablesTest, AStoreThatFailsToLogOnHasTheDriversOwnText) {
  // Armed after the logon in SetUp, so it is the open below that meets the failure.
  ASSERT_EQ(QvFaultFailCall("IMAPISession::OpenMsgStore", 1, MAPI_E_FAILONEPROVIDER, QV_FAULT_FROM),
            S_OK);
  uint16_t recognised = 99;
  EXPECT_EQ(engine->Open("Test Store@Inbox", &recognised), resultErrorText);
  EXPECT_EQ(recognised, 0);
  // A fixed sentence takes the place of the code's name here, unlike the other failures in these
  // tests, which report a MAPI_E_ name.
  EXPECT_STREQ(engine->errorText(), "Cannot Logon to the message store.");
}

TEST_F(TablesTest, AFolderTableDescribesItsFieldsOnce) {
  ASSERT_EQ(engine->Open("Test Store@Inbox"), resultOk);
  const DataFileInfo* info = engine->Description();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->reserved0, 1);
  EXPECT_EQ(info->reserved6, 0);
  for (uint8_t byte : info->reserved14) EXPECT_EQ(byte, 0);
  // The store knows none of the document-summary names and there are no forms: 23 fields.
  ASSERT_EQ(info->fieldCount, 23);
  // Running sum of the widths. Each field must start exactly where the one before it ends, with no
  // padding: after an 8-byte field at offset 16 the next one starts at 24.
  uint16_t offset = 0;
  for (uint16_t i = 0; i < info->fieldCount; ++i) {
    EXPECT_EQ(info->fields[i].recordOffset, offset) << info->fields[i].name;
    offset = static_cast<uint16_t>(offset + info->fields[i].width);
    // Strictly less, so the names are sorted without regard to case and no two of them differ only
    // in case.
    if (i > 0) {
      EXPECT_LT(lstrcmpiA(info->fields[i - 1].name, info->fields[i].name), 0);
    }
  }
  const FieldInfo* received = engine->Field("Received");
  ASSERT_NE(received, nullptr);
  // The two sizes belong to two record layouts: length is the field's size in the flat record,
  // width its size in the recurring one. A time therefore takes 4 bytes in the first and 8 in the
  // second.
  EXPECT_EQ(received->fieldType, 9);
  EXPECT_EQ(received->length, 4);
  EXPECT_EQ(received->width, 8);
  // 22 of the 23 are indexes: "Item Text" is a memo field.
  ASSERT_NE(engine->Indexes(), nullptr);
  EXPECT_EQ(engine->Indexes()->entryCount, 22);

  // Open has already fetched the description once. This pointer starts at an arbitrary non-null
  // address that is never dereferenced; finding it unchanged shows that a second request succeeds
  // without handing out another description.
  DataFileInfo* again = reinterpret_cast<DataFileInfo*>(&offset);
  EXPECT_EQ(engine->exports().SQLFetchDataFileInfo(engine->Handle(), nullptr, &again, nullptr),
            resultOk);
  EXPECT_EQ(again, reinterpret_cast<DataFileInfo*>(&offset));
}

TEST_F(TablesTest, DatesAsTextMakesTimesTwentyTwoCharacterStrings) {
  // Must be set before Open, which fetches the field descriptions. The driver sees the change
  // because the logon block points at this same options object.
  engine->options().datesAsText = 1;
  ASSERT_EQ(engine->Open("Test Store@Inbox"), resultOk);
  const FieldInfo* received = engine->Field("Received");
  ASSERT_NE(received, nullptr);
  // Only the flat form changes, from type 9 with 4 bytes to type 11 with 22. The width stays 8, so
  // the recurring record keeps its layout.
  EXPECT_EQ(received->fieldType, 11);
  EXPECT_EQ(received->length, 22);
  EXPECT_EQ(received->width, 8);
}

TEST_F(TablesTest, ExportsThatTalkToMapiShowTheWaitCursorAndRestoreIt) {
  // Stock cursors are shared, so loading the arrow again gives the same handle and the handles can
  // be compared directly.
  const HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ASSERT_EQ(GetCursor(), arrow);
  // Looks for the change from arrow to wait anywhere in the transcript; the way back is checked
  // through GetCursor instead.
  auto waited = [] {
    for (const std::string& line : ui::Transcript()) {
      if (line == "cursor from=ARROW to=WAIT") return true;
    }
    return false;
  };
  // The order matters. The query needs the description that the successful open fetched, and the
  // close needs that open table. The results are dropped because two of the calls are meant to
  // fail and only the cursor is of interest.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"open of a missing folder", [&] { engine->Open("Test Store@Nothing"); }},
      {"open", [&] { engine->Open("Test Store@Inbox"); }},
      {"query",
       [&] {
         engine->Query({{"Subject"}, {}});
       }},
      {"close", [&] { engine->Close(); }},
      {"failed logon", [&] { engine->LogOn("No Such Profile", "Test Store@Inbox"); }},
  };
  for (const auto& [name, call] : calls) {
    // Without this, the cursor change made by an earlier call would satisfy the check for a later
    // one.
    ui::ClearTranscript();
    call();
    EXPECT_TRUE(waited()) << name;
    EXPECT_EQ(GetCursor(), arrow) << name;
  }
}

// A store named "Address Book" cannot be named by a path: the path is an address-book path.
TEST(AddressBookStoreName, IsReadAsTheAddressBook) {
  DriverTestStore store("Odd", "Address Book");
  ASSERT_TRUE(store.Folder("Inbox"));
  auto engine = TestEngine::Load();
  ASSERT_TRUE(engine);
  ASSERT_EQ(engine->Start(), resultOk);
  // The logon accepts this path, so the failure expected below comes from the open alone, which
  // looks for a container called Inbox in the address book and finds none.
  ASSERT_EQ(engine->LogOn("Odd", "Address Book@Inbox"), resultOk) << engine->errorText();
  uint16_t recognised = 99;
  EXPECT_EQ(engine->Open("Address Book@Inbox", &recognised), resultErrorText);
  EXPECT_EQ(recognised, 0);
  EXPECT_STREQ(engine->errorText(), kNotFound);
}

}  // namespace
}  // namespace qv::testing

namespace qv::testing {
namespace {

// Address-book paths over the demo profile's address book: "Global Address List" with the
// distribution lists "Engineering" and "All Staff" and the child container "Partners", and the
// "Personal Address Book".
class AddressBookTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = TestEngine::Load();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->Start(), resultOk);
    ASSERT_EQ(engine->LogOn(kDemoProfile, "Address Book@Global Address List"), resultOk)
        << engine->errorText();
  }
  // Built with the fixture, before SetUp runs, so the demo profile exists by the time the engine
  // logs on. It is also destroyed after the engine.
  DriverTestStore demo = DriverTestStore::Demo();
  std::unique_ptr<TestEngine> engine;
};

TEST_F(AddressBookTablesTest, ContainersAndListsResolveByExactNames) {
  // The prefix is matched by case as well: "address book" is taken for the name of a store and
  // ends in the not-found error, whereas a bare "Address Book" is declined without one.
  // "Engineering" needs its container in front, since it is not a top-level name.
  const PathCase cases[] = {
      {"Address Book@Global Address List", resultOk, 1, "Global Address List"},
      {"Address Book@Global Address List@", resultOk, 1, "Global Address List"},
      {"Address Book@Global Address List@Partners", resultOk, 1, "Partners"},
      {"Address Book@Personal Address Book", resultOk, 1, "Personal Address Book"},
      // A distribution list is a table only as the last component.
      {"Address Book@Global Address List@Engineering", resultOk, 1, "Engineering"},
      {"Address Book@Global Address List@Engineering@Partners", resultErrorText, 0, kNotFound},
      {"Address Book@Engineering", resultErrorText, 0, kNotFound},
      {"Address Book@global address list", resultErrorText, 0, kNotFound},
      {"Address Book@Global Address List@Nobody", resultErrorText, 0, kNotFound},
      {"address book@Global Address List", resultErrorText, 0, kNotFound},
  };
  ExpectPathCases(*engine, cases);
}

TEST_F(AddressBookTablesTest, AnAddressBookTableOffersItsFiftyOneFieldsAndFiftyIndexes) {
  ASSERT_EQ(engine->Open(), resultOk) << engine->errorText();
  ASSERT_EQ(engine->Description()->fieldCount, 51);
  // The first and last names pin both ends of the sorted list; with 51 fields the last index is
  // 50.
  EXPECT_STREQ(engine->Description()->fields[0].name, "Account");
  EXPECT_STREQ(engine->Description()->fields[50].name, "User Certificate");
  ASSERT_EQ(engine->Indexes()->entryCount, 50);
  // An index entry refers to its field by position in the description, so the name is reached
  // through keyFields[0]. "Comment" is the one field without an index, which accounts for 50
  // entries against 51 fields.
  for (uint16_t e = 0; e < 50; ++e) {
    EXPECT_STRNE(engine->Description()->fields[engine->Indexes()->entries[e].keyFields[0]].name,
                 "Comment");
  }
  // The display name is selected for both layouts so that the two decoded copies can be compared
  // for each entry.
  ASSERT_EQ(engine->Query({{"Display Name", "E-mail Address"}, {"Display Name"}}), resultOk);
  const std::vector<Record> entries = engine->ReadAll();
  EXPECT_GT(entries.size(), 3u);
  bool listed = false;
  for (const Record& entry : entries) {
    // std::get throws if the display name is null, so this also demands a text value in each entry
    // read up to the one named "Engineering".
    listed = listed || std::get<std::string>(entry.flat.at("Display Name")) == "Engineering";
    EXPECT_EQ(entry.flat.at("Display Name"), entry.recurring.at("Display Name"));
  }
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace qv::testing

namespace qv::testing {
namespace {

// A folder with a form of its own and a personal form, each defining one field, and a message
// that carries both properties, so that the store knows their names; and an address book.
class FormTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "Mood" form sits at profile level and is the personal one; the "Trip" form belongs to
    // the folder. The message has a value for both named properties.
    const char* description = R"({"version": 1, "profile": {"name": "Forms"},
      "addressBook": {"containers": [{"name": "Contacts", "entries": [
        {"type": "user", "properties": {"PR_DISPLAY_NAME_A": "Ann Lee"}}]}]},
      "forms": [{"messageClass": "IPM.Note.Mood", "displayName": "Mood", "fields": [
        {"set": "PS_PUBLIC_STRINGS", "name": "Mood", "type": "PT_LONG", "displayName": "Mood"}]}],
      "stores": [{"name": "Personal Folders", "default": true, "folders": [{"name": "Trips",
        "forms": [{"messageClass": "IPM.Note.Trip", "displayName": "Trip", "fields": [
          {"set": "PS_PUBLIC_STRINGS", "name": "TripCost", "type": "PT_CURRENCY", "displayName": "Cost"}]}],
        "messages": [{"properties": {"PR_SUBJECT_A": "Oslo"}, "named": [
          {"set": "PS_PUBLIC_STRINGS", "name": "Mood", "type": "PT_LONG", "value": 3},
          {"set": "PS_PUBLIC_STRINGS", "name": "TripCost", "type": "PT_CURRENCY", "value": 12345}]}]}]}]})";
    LPSTR error = nullptr;
    const HRESULT hr =
        QvLoadDescription(description, "Forms", (TestHome() / "forms.db").c_str(), &error);
    // Copied before the buffer is freed, because the assertion after that prints the text.
    const std::string errorText = error ? error : "";
    MAPIFreeBuffer(error);
    ASSERT_EQ(hr, S_OK) << errorText;
    engine = TestEngine::Load();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->Start(), resultOk);
    ASSERT_EQ(engine->LogOn("Forms", kTrips), resultOk) << engine->errorText();
  }
  void TearDown() override { QvFaultReset(); }

  static constexpr char kTrips[] = "Personal Folders@Trips";
  std::unique_ptr<TestEngine> engine;
};

TEST_F(FormTablesTest, AFolderTableOffersThePersonalAndTheFolderFormsFields) {
  ASSERT_EQ(engine->Open(), resultOk) << engine->errorText();
  // 23 fields that any folder table here has, plus "Mood" from the personal form and "Cost" from
  // the folder's form.
  EXPECT_EQ(engine->Description()->fieldCount, 23 + 2);
  const FieldInfo* mood = engine->Field("Mood");
  ASSERT_NE(mood, nullptr);
  EXPECT_EQ(mood->fieldType, 4);
  const FieldInfo* cost = engine->Field("Cost");
  ASSERT_NE(cost, nullptr);
  EXPECT_EQ(cost->fieldType, 7);
  ASSERT_EQ(engine->Query({{"Subject", "Mood", "Cost"}, {}}), resultOk) << engine->errorText();
  const std::vector<Record> records = engine->ReadAll();
  ASSERT_EQ(records.size(), 1u);
  // The flat record holds the long as a 4-byte integer and the currency as a double: 3 is read
  // back as 3, and the 12345 of the description as 123.45.
  EXPECT_EQ(records[0].flat.at("Mood"), Value(int64_t{3}));
  EXPECT_EQ(records[0].flat.at("Cost"), Value(123.45));
}

// A forms registry that fails fails the open, with the store's words: the engine is never handed
// a field list without the fields the forms define.  A registry MAPI does not keep only leaves
// its fields out.
TEST_F(FormTablesTest, AFailingFormsRegistryFailsTheOpenWithItsText) {
  struct Case {
    const char* method;
    ULONG call;
    HRESULT hr;
    DriverResult result;
    const char* text;  // the error text, or for an open the field left out
  };
  // Call 1 concerns the personal registry and call 2 the folder's, as the last two cases show:
  // losing the first drops "Mood", losing the second drops "Cost". Running out of memory has a
  // result of its own and leaves the text empty.
  const Case kCases[] = {
      {"IMAPIFormMgr::OpenFormContainer", 1, MAPI_E_CALL_FAILED, resultErrorText,
       "MAPI_E_CALL_FAILED"},
      {"IMAPIFormMgr::OpenFormContainer", 2, MAPI_E_NO_ACCESS, resultErrorText, "MAPI_E_NO_ACCESS"},
      {"IMAPIFormContainer::CalcFormPropSet", 1, MAPI_E_CORRUPT_DATA, resultErrorText,
       "MAPI_E_CORRUPT_DATA"},
      {"IMAPIFormContainer::CalcFormPropSet", 2, MAPI_E_CALL_FAILED, resultErrorText,
       "MAPI_E_CALL_FAILED"},
      {"IMAPIFolder::GetIDsFromNames", 1, MAPI_E_DISK_ERROR, resultErrorText, "MAPI_E_DISK_ERROR"},
      {"IMAPIFormContainer::CalcFormPropSet", 1, MAPI_E_NOT_ENOUGH_MEMORY, resultNoMemory, ""},
      {"IMAPIFormMgr::OpenFormContainer", 1, MAPI_E_NO_SUPPORT, resultOk, "Mood"},
      {"IMAPIFormMgr::OpenFormContainer", 2, MAPI_E_NO_SUPPORT, resultOk, "Cost"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.method << " call " << c.call << " fails with " << std::hex << c.hr);
    // Clears what the previous case armed and counted, so the call number below is counted from
    // this case's open.
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall(c.method, c.call, c.hr, QV_FAULT_ONCE), S_OK);
    uint16_t recognised = 99;
    EXPECT_EQ(engine->Open(kTrips, &recognised), c.result);
    // Shows that the open got as far as the call meant to fail; otherwise a case expecting
    // resultOk could pass without the failure ever happening.
    EXPECT_GE(QvFaultCallCount(c.method), c.call);
    if (c.result == resultOk) {
      EXPECT_EQ(recognised, 1);
      ASSERT_NE(engine->Description(), nullptr);
      // One registry is left out and the other still adds its field: 23 + 1 = 24.
      EXPECT_EQ(engine->Description()->fieldCount, 23 + 1);
      EXPECT_EQ(engine->Field(c.text), nullptr);
    } else {
      EXPECT_EQ(recognised, 0);
      EXPECT_EQ(engine->Handle(), nullptr);
      EXPECT_EQ(engine->Description(), nullptr);
      EXPECT_STREQ(engine->errorText(), c.text);
    }
    engine->Close();
  }
  // With the registries whole again, the same handles describe every field.
  QvFaultReset();
  ASSERT_EQ(engine->Open(kTrips), resultOk) << engine->errorText();
  EXPECT_EQ(engine->Description()->fieldCount, 23 + 2);
}

// A form manager that fails to open does not fail the logon, but it fails every folder table
// with its code; address-book tables do not need it, and a MAPI without forms has no form fields.
TEST_F(FormTablesTest, AFormManagerThatFailedToOpenFailsFolderTables) {
  struct Case {
    HRESULT hr;
    DriverResult folderResult;
    const char* text;
  };
  const Case kCases[] = {
      {MAPI_E_CALL_FAILED, resultErrorText, "MAPI_E_CALL_FAILED"},
      {MAPI_E_NOT_ENOUGH_MEMORY, resultNoMemory, ""},
      {MAPI_E_NO_SUPPORT, resultOk, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.hr);
    // The form manager is opened during logon, so each case needs a new engine. The old one is
    // destroyed first, while no new failure is armed.
    engine.reset();
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall("MAPIOpenFormMgr", 1, c.hr, QV_FAULT_ONCE), S_OK);
    engine = TestEngine::Load();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->Start(), resultOk);
    ASSERT_EQ(engine->LogOn("Forms", kTrips), resultOk) << engine->errorText();
    // Counted before any table is opened, which places the one attempt in the logon.
    EXPECT_EQ(QvFaultCallCount("MAPIOpenFormMgr"), 1u);
    // The injected failure happens once and was used up by the logon. The code returned here must
    // therefore have been kept since then; a fresh attempt would have succeeded.
    EXPECT_EQ(engine->Open(kTrips), c.folderResult);
    EXPECT_STREQ(engine->errorText(), c.text);
    if (c.folderResult == resultOk) {
      ASSERT_NE(engine->Description(), nullptr);
      EXPECT_EQ(engine->Description()->fieldCount, 23);
    } else {
      EXPECT_EQ(engine->Handle(), nullptr);
    }
    engine->Close();
    // Opened in the same session, right after the folder table was refused, to show that the
    // session itself is still usable.
    ASSERT_EQ(engine->Open("Address Book@Contacts"), resultOk) << engine->errorText();
    EXPECT_EQ(engine->Description()->fieldCount, 51);
    engine->Close();
  }
}

// An address-book table has no form-defined fields, so the forms registries are never asked.
TEST_F(FormTablesTest, AnAddressBookTableDoesNotAskTheFormsRegistries) {
  // Armed so that asking a registry would also make the open fail; the zero call count below then
  // proves that none was asked.
  ASSERT_EQ(
      QvFaultFailCall("IMAPIFormMgr::OpenFormContainer", 1, MAPI_E_CALL_FAILED, QV_FAULT_FROM),
      S_OK);
  ASSERT_EQ(engine->Open("Address Book@Contacts"), resultOk) << engine->errorText();
  EXPECT_EQ(engine->Description()->fieldCount, 51);
  EXPECT_EQ(QvFaultCallCount("IMAPIFormMgr::OpenFormContainer"), 0u);
}

}  // namespace
}  // namespace qv::testing
