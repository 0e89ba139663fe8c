// A test fixture over the MAPI provider: one profile "Test" with one message store "Personal
// Folders" in the test's own home, a logged-on session, and helpers that make folders and
// messages.  The MAPI function table is filled from the linked provider.
//
// The fixture owns the session, the store and the root folder (the interpersonal tree) and logs
// off in TearDown; objects a helper returns belong to the caller.
#pragma once

#include <gtest/gtest.h>
#include <mapi/mapi.h>
#include <mapi/qv_admin.h>
#include <mapi/qv_fault.h>

#include <string>

#include "mapi/linked_mapi_functions.h"
#include "mapi/mapi_function_table.h"
#include "mapi/object_helpers.h"
#include "temp_home.h"

namespace testing_store {

inline constexpr char kStoreName[] = "Personal Folders";
inline constexpr char kProfileName[] = "Test";

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMapiFunctions(LinkedMapiFunctions());
    QvFaultReset();
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    initialized_ = true;
    const std::string path = home_.file("personal.qvstore");
    ASSERT_EQ(QvCreateStore(path.c_str(), kStoreName, 0), S_OK);
    QvProfileStore stores[] = {{kStoreName, path.c_str(), TRUE}};
    QvProfileSpec spec{};
    spec.name = kProfileName;
    spec.stores = stores;
    spec.storeCount = 1;
    ASSERT_EQ(QvSaveProfile(&spec, QV_PROFILE_REPLACE), S_OK);
    char profile[] = "Test";
    ASSERT_EQ(MAPILogonEx(0, profile, nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                          session.put()),
              S_OK);
    ASSERT_EQ(OpenStoreByName(session.get(), kStoreName, TRUE, store, root), S_OK);
  }

  void TearDown() override {
    QvFaultReset();
    root.reset();
    store.reset();
    if (session) session->Logoff(0, 0, 0);
    session.reset();
    if (initialized_) MAPIUninitialize();
  }

  // A new subfolder of `parent`.
  MapiPtr<IMAPIFolder> MakeFolder(LPMAPIFOLDER parent, const char* name) {
    MapiPtr<IMAPIFolder> folder;
    EXPECT_EQ(parent->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>(name), nullptr, nullptr, 0,
                                   folder.put()),
              S_OK)
        << name;
    return folder;
  }

  // A saved message in `folder` with the given subject (and body, when not null); `flags` 0 or
  // MAPI_ASSOCIATED.
  void MakeMessage(LPMAPIFOLDER folder, const std::string& subject,
                   const std::string* body = nullptr, ULONG flags = 0) {
    MapiPtr<IMessage> message;
    ASSERT_EQ(folder->CreateMessage(nullptr, flags, message.put()), S_OK);
    SPropValue props[2] = {};
    props[0].ulPropTag = PR_SUBJECT_A;
    props[0].Value.lpszA = const_cast<LPSTR>(subject.c_str());
    props[1].ulPropTag = PR_BODY_A;
    props[1].Value.lpszA = body ? const_cast<LPSTR>(body->c_str()) : nullptr;
    ASSERT_EQ(message->SetProps(body ? 2 : 1, props, nullptr), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
  }

  // The number of messages in the folder's normal or associated contents.
  ULONG CountMessages(LPMAPIFOLDER folder, ULONG flags) {
    MapiPtr<IMAPITable> table;
    ULONG count = 0;
    EXPECT_EQ(folder->GetContentsTable(flags, table.put()), S_OK);
    if (table) {
      EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
    }
    return count;
  }

  qv::testing::TempDir home_;
  MapiPtr<IMAPISession> session;
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> root;

 private:
  bool initialized_ = false;
};

// A profile loaded from a store description, logged on, with its address book and form manager.
// `Description()` is the JSON text of the profile "Fixture" with the one store "Personal Folders".
class DescribedStoreFixture : public ::testing::Test {
 protected:
  virtual const char* Description() const = 0;

  void SetUp() override {
    SetMapiFunctions(LinkedMapiFunctions());
    QvFaultReset();
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    initialized_ = true;
    LPSTR error = nullptr;
    HRESULT hr =
        QvLoadDescription(Description(), "Fixture", home_.file("fixture.qvstore").c_str(), &error);
    MapiBuffer<char, BoundMapiFree> errorText(error);
    ASSERT_EQ(hr, S_OK) << (error ? error : "");
    char profile[] = "Fixture";
    ASSERT_EQ(MAPILogonEx(0, profile, nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                          session.put()),
              S_OK);
    ASSERT_EQ(session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, addressBook.put()), S_OK);
    ASSERT_EQ(MAPIOpenFormMgr(session.get(), formManager.put()), S_OK);
    ASSERT_EQ(OpenStoreByName(session.get(), kStoreName, TRUE, store, root), S_OK);
  }

  void TearDown() override {
    QvFaultReset();
    root.reset();
    store.reset();
    formManager.reset();
    addressBook.reset();
    if (session) session->Logoff(0, 0, 0);
    session.reset();
    if (initialized_) MAPIUninitialize();
  }

  qv::testing::TempDir home_;
  MapiPtr<IMAPISession> session;
  MapiPtr<IAddrBook> addressBook;
  MapiPtr<IMAPIFormMgr> formManager;
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> root;

 private:
  bool initialized_ = false;
};

}  // namespace testing_store
