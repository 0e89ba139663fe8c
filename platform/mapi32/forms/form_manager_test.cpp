// The form manager over a logged-on profile (the small store fixture): the personal registry of
// the profile, a folder's registry kept in its associated messages, and the identities of the
// fields, which the folder resolves to identifiers.
#include "forms/form_manager.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "mapi/qv_admin.h"
#include "src/com_object.h"
#include "src/wide_string.h"
#include "temp_home.h"

namespace qv::forms {
namespace {

// Each test gets its own session and form manager, opened in SetUp and dropped in TearDown. The
// helpers return values, so they check with EXPECT: a failed step is recorded and the helper runs
// on.
class FormManagerTest : public ::testing::Test {
 protected:
  // The steps build on each other: description, MAPI, logon, manager. A failed ASSERT ends SetUp
  // and skips the test body, but TearDown still runs, with whatever had been opened by then.
  void SetUp() override {
    std::ifstream in(qv::testing::SourceDir() / "tests" / "store" / "fixtures" / "small.json");
    std::stringstream text;
    text << in.rdbuf();
    LPSTR error = nullptr;
    ASSERT_EQ(QvLoadDescription(text.str().c_str(), nullptr, nullptr, &error), S_OK)
        << (error != nullptr ? error : "");
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    // A writable array, because MAPILogonEx takes the profile name as a non-const string.
    char profile[] = "Small";
    ASSERT_EQ(MAPILogonEx(0, profile, nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION, session_.put()),
              S_OK);
    ASSERT_EQ(MAPIOpenFormMgr(session_.get(), manager_.put()), S_OK);
  }
  void TearDown() override {
    // The manager goes first, then the session, and both before MAPIUninitialize, so that no
    // interface is released after MAPI has shut down. The check on session_ covers a SetUp that
    // stopped before the logon.
    manager_ = MapiPtr<IMAPIFormMgr>();
    if (session_) session_->Logoff(0, 0, 0);
    session_ = MapiPtr<IMAPISession>();
    MAPIUninitialize();
  }

  // Opens a folder by its names below the top of the default store.
  MapiPtr<IMAPIFolder> Folder(const std::vector<std::string>& names) {
    MapiPtr<IMAPITable> stores;
    EXPECT_EQ(session_->GetMsgStoresTable(0, stores.put()), S_OK);
    // The sized array has the layout of an SPropTagArray with room for a fixed number of tags,
    // hence the casts below. Columns come back in the order asked for, so lpProps[0] is the entry
    // identifier.
    SizedSPropTagArray(1, entry) = {1, {PR_ENTRYID}};
    LPSRowSet rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(stores.get(), reinterpret_cast<LPSPropTagArray>(&entry), nullptr,
                             nullptr, 0, &rows),
              S_OK);
    MapiPtr<IMsgStore> store;
    EXPECT_EQ(
        session_->OpenMsgStore(0, rows->aRow[0].lpProps[0].Value.bin.cb,
                               reinterpret_cast<LPENTRYID>(rows->aRow[0].lpProps[0].Value.bin.lpb),
                               &IID_IMsgStore, MAPI_BEST_ACCESS, store.put()),
        S_OK);
    // Freed only now: the entry identifier passed to OpenMsgStore points into these rows.
    FreeProws(rows);
    LPSPropValue top = nullptr;
    EXPECT_EQ(HrGetOneProp(store.get(), PR_IPM_SUBTREE_ENTRYID, &top), S_OK);
    ULONG type = 0;
    MapiPtr<IMAPIFolder> folder;
    EXPECT_EQ(store->OpenEntry(top->Value.bin.cb, reinterpret_cast<LPENTRYID>(top->Value.bin.lpb),
                               &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type,
                               reinterpret_cast<LPUNKNOWN*>(folder.put())),
              S_OK);
    MAPIFreeBuffer(top);
    // Goes down one level for each name: {"Inbox", "Projects"} opens Inbox below the top, then
    // Projects below Inbox. An empty list gives the top folder itself. When the last name matches
    // no child, `next` stays empty and so does the result, which a caller can test.
    for (const auto& name : names) {
      MapiPtr<IMAPITable> children;
      EXPECT_EQ(folder->GetHierarchyTable(0, children.put()), S_OK);
      SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME_A, PR_ENTRYID}};
      EXPECT_EQ(HrQueryAllRows(children.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                               nullptr, 0, &rows),
                S_OK);
      MapiPtr<IMAPIFolder> next;
      for (ULONG r = 0; r < rows->cRows; ++r) {
        if (name != rows->aRow[r].lpProps[0].Value.lpszA) continue;
        const SBinary& id = rows->aRow[r].lpProps[1].Value.bin;
        EXPECT_EQ(
            store->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMAPIFolder,
                             MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(next.put())),
            S_OK);
      }
      // `id` refers to memory of the row set, so the rows must last until the child is open.
      FreeProws(rows);
      folder = std::move(next);
    }
    return folder;
  }

  // Keeps the order of the property array, so that callers check order as well as content. The
  // names are copied into strings before MAPIFreeBuffer releases the block that holds them.
  static std::vector<std::string> DisplayNames(IMAPIFormContainer* container) {
    LPMAPIFORMPROPARRAY props = nullptr;
    EXPECT_EQ(container->CalcFormPropSet(FORMPROPSET_UNION, &props), S_OK);
    std::vector<std::string> names;
    for (ULONG i = 0; props != nullptr && i < props->cProps; ++i) {
      names.emplace_back(props->aFormProp[i].pszDisplayName);
    }
    MAPIFreeBuffer(props);
    return names;
  }

  MapiPtr<IMAPISession> session_;
  MapiPtr<IMAPIFormMgr> manager_;
};

TEST_F(FormManagerTest, PersonalRegistryIsTheProfiles) {
  MapiPtr<IMAPIFormContainer> container;
  ASSERT_EQ(manager_->OpenFormContainer(HFRMREG_PERSONAL, nullptr, container.put()), S_OK);
  // Vectors compare element by element, so Budget must come before Amount.
  EXPECT_EQ(DisplayNames(container.get()), (std::vector<std::string>{"Budget", "Amount"}));
}

TEST_F(FormManagerTest, FolderRegistryIsTheFoldersFormMessages) {
  auto projects = Folder({"Inbox", "Projects"});
  ASSERT_TRUE(projects);
  MapiPtr<IMAPIFormContainer> container;
  ASSERT_EQ(manager_->OpenFormContainer(HFRMREG_FOLDER, projects.get(), container.put()), S_OK);
  EXPECT_EQ(DisplayNames(container.get()),
            (std::vector<std::string>{"Project Code", "Budget", "Milestone"}));
  // A folder without forms has an empty registry.
  auto inbox = Folder({"Inbox"});
  ASSERT_EQ(manager_->OpenFormContainer(HFRMREG_FOLDER, inbox.get(), container.put()), S_OK);
  // Opening succeeds even so; the lack of forms shows only as a property set without fields.
  EXPECT_TRUE(DisplayNames(container.get()).empty());
}

TEST_F(FormManagerTest, FieldIdentitiesResolveInTheFolder) {
  auto projects = Folder({"Inbox", "Projects"});
  MapiPtr<IMAPIFormContainer> container;
  ASSERT_EQ(manager_->OpenFormContainer(HFRMREG_FOLDER, projects.get(), container.put()), S_OK);
  LPMAPIFORMPROPARRAY props = nullptr;
  ASSERT_EQ(container->CalcFormPropSet(FORMPROPSET_UNION, &props), S_OK);
  // These pointers lead into `props`, which therefore has to stay allocated until GetIDsFromNames
  // has returned.
  std::vector<LPMAPINAMEID> names;
  for (ULONG i = 0; i < props->cProps; ++i) names.push_back(&props->aFormProp[i].nmid);
  LPSPropTagArray tags = nullptr;
  // Flags of 0 leave out MAPI_CREATE, so the names must already be known to the folder; none is
  // registered by asking.
  ASSERT_EQ(projects->GetIDsFromNames(static_cast<ULONG>(names.size()), names.data(), 0, &tags),
            S_OK);
  ASSERT_EQ(tags->cValues, props->cProps);
  for (ULONG i = 0; i < tags->cValues; ++i) {
    // An unresolved name would come back as a tag of type PT_ERROR in its own position, so tag i
    // belongs to field i. MAPI gives named properties identifiers from 0x8000 up.
    EXPECT_NE(PROP_TYPE(tags->aulPropTag[i]), PT_ERROR) << props->aFormProp[i].pszDisplayName;
    EXPECT_GE(PROP_ID(tags->aulPropTag[i]), 0x8000u);
  }
  MAPIFreeBuffer(tags);
  MAPIFreeBuffer(props);
}

TEST_F(FormManagerTest, OtherRegistriesAndBadArgumentsAreRefused) {
  struct Case {
    HFRMREG registry;
    bool withFolder;
    HRESULT expected;
  };
  auto inbox = Folder({"Inbox"});
  const Case cases[] = {
      {HFRMREG_DEFAULT, false, MAPI_E_NOT_FOUND},
      {HFRMREG_LOCAL, false, MAPI_E_NOT_FOUND},
      {HFRMREG_FOLDER, false, MAPI_E_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // Starts as a non-null pointer that is never followed. Had it started null, the check below
    // would pass even if a refused call left the output untouched.
    LPMAPIFORMCONTAINER container = reinterpret_cast<LPMAPIFORMCONTAINER>(this);
    EXPECT_EQ(
        manager_->OpenFormContainer(c.registry, c.withFolder ? inbox.get() : nullptr, &container),
        c.expected);
    EXPECT_EQ(container, nullptr);
  }
  EXPECT_EQ(MAPIOpenFormMgr(nullptr, nullptr), MAPI_E_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qv::forms
