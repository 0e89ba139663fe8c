// Finding a folder's named view in the views folder of a real store: the forms of the view
// folder value, table order, classes, links and wrong tags; and the whole search from the
// session, with and without a client viewer window to flush the current views.
#include "extension/view/current_view.h"

#include <gtest/gtest.h>
#include <mapi/qv_admin.h>
#include <mapi/qv_fault.h>

#include <optional>
#include <string>
#include <vector>

#include "extension/view/view_descriptor_layout.h"
#include "host/viewer.h"
#include "mapi/linked_mapi_functions.h"
#include "mapi/mapi_function_table.h"
#include "mapi/object_helpers.h"
#include "temp_home.h"
#include "views/current_views.h"

namespace {

using namespace view_layout;

// A missing property fails the test but does not stop it: the caller gets an empty vector. The
// bytes are copied because the holder frees the MAPI buffer on return.
std::vector<BYTE> BinaryOf(LPMAPIPROP object, ULONG tag) {
  LPSPropValue value = nullptr;
  EXPECT_EQ(HrGetOneProp(object, tag, &value), S_OK);
  MapiBuffer<SPropValue> held(value);
  if (!value) return {};
  return std::vector<BYTE>(value->Value.bin.lpb, value->Value.bin.lpb + value->Value.bin.cb);
}

// The text for a missing subject differs from the empty string that Find gives when there is no
// message at all, so the two cases cannot be confused in an expectation.
std::string SubjectOf(LPMAPIPROP object) {
  LPSPropValue value = nullptr;
  if (FAILED(HrGetOneProp(object, PR_SUBJECT_A, &value))) return "(none)";
  MapiBuffer<SPropValue> held(value);
  return value->Value.lpszA;
}

// The result borrows the vector's bytes: the vector must outlive it and must not be resized
// meanwhile. The cast is needed because SBinary has no const pointer.
SBinary AsBinary(const std::vector<BYTE>& bytes) {
  return {static_cast<ULONG>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

std::vector<BYTE> Concat(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  std::vector<BYTE> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// One profile "Views" over one store, made with `storeFlags`, logged on.
class CurrentViewTest : public ::testing::Test {
 protected:
  // Logging on is left to each test, because the store flags differ between tests. Faults are
  // cleared so that none set earlier reaches this test.
  void SetUp() override {
    SetMapiFunctions(LinkedMapiFunctions());
    QvFaultReset();
  }
  // The order matters: faults are cleared first so that the cleanup calls are not made to fail,
  // then the folders and the store are released before the session logs off, and MAPI is
  // uninitialized last, when no interface is held any more.
  void TearDown() override {
    QvFaultReset();
    views.reset();
    inbox.reset();
    other.reset();
    root.reset();
    store.reset();
    // The session is empty when Logon stopped at an earlier assertion.
    if (session) session->Logoff(0, 0, 0);
    session.reset();
    if (initialized_) MAPIUninitialize();
  }

  void Logon(ULONG storeFlags = 0) {
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    // Set after MAPIInitialize has succeeded, so that TearDown calls MAPIUninitialize just when
    // there is something to balance.
    initialized_ = true;
    const std::string path = home_.file("views.qvstore");
    ASSERT_EQ(QvCreateStore(path.c_str(), "Mailbox", storeFlags), S_OK);
    QvProfileStore stores[] = {{"Mailbox", path.c_str(), TRUE}};
    QvProfileSpec spec{};
    spec.name = "Views";
    spec.stores = stores;
    spec.storeCount = 1;
    ASSERT_EQ(QvSaveProfile(&spec, QV_PROFILE_REPLACE), S_OK);
    char profile[] = "Views";
    // MAPI_NEW_SESSION keeps the test from sharing a session that already exists. The profile name
    // is a local array because the parameter is not const.
    ASSERT_EQ(MAPILogonEx(0, profile, nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                          session.put()),
              S_OK);
    ASSERT_EQ(OpenStoreByName(session.get(), "Mailbox", TRUE, store, root), S_OK);
    ASSERT_EQ(root->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>("Inbox"), nullptr, nullptr, 0,
                                 inbox.put()),
              S_OK);
    ASSERT_EQ(root->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>("Other"), nullptr, nullptr, 0,
                                 other.put()),
              S_OK);
    // With other store flags `views` stays empty, so AddView and Find can be used only after a
    // Logon without flags.
    if (storeFlags == 0) {
      std::vector<BYTE> id = BinaryOf(store.get(), PR_VIEWS_ENTRYID);
      ULONG type = 0;
      ASSERT_EQ(
          store->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()),
                           nullptr, MAPI_BEST_ACCESS, &type, views.put_as<IUnknown>()),
          S_OK);
    }
  }

  // The value that names `folder` in its first form: the entry identifier without flag bytes.
  static std::vector<BYTE> ShortForm(LPMAPIFOLDER folder) {
    // Drops the bytes that ViewFolderMatches puts back as zeros: a 24-byte identifier becomes a
    // 20-byte value. The identifier must have at least four bytes.
    std::vector<BYTE> id = BinaryOf(folder, PR_ENTRYID);
    return std::vector<BYTE>(id.begin() + 4, id.end());
  }
  // The second form: the store's record key, then the whole entry identifier.
  static std::vector<BYTE> KeyedForm(LPMAPIFOLDER folder) {
    return Concat(BinaryOf(folder, PR_STORE_RECORD_KEY), BinaryOf(folder, PR_ENTRYID));
  }

  // The tests fill this by position, so the order of the members matters. For `link`, an absent
  // value and an empty one differ: the first leaves the property out and makes OpenViewMessage
  // fail on the tag, the second stores zero bytes and makes it succeed without a message.
  struct ViewRow {
    std::string subject;
    const char* messageClass = kNamedViewClass;
    std::vector<BYTE> viewFolder;
    std::optional<ULONG> flags = 0;  // none: the property is left out
    std::optional<std::vector<BYTE>> link;
  };

  // A saved message in the views folder; its entry identifier.
  std::vector<BYTE> AddView(const ViewRow& row) {
    MapiPtr<IMessage> message;
    EXPECT_EQ(views->CreateMessage(nullptr, 0, message.put()), S_OK);
    std::vector<SPropValue> props(3);
    props[0].ulPropTag = PR_MESSAGE_CLASS_A;
    // This and the other values point into `row`, which must stay alive until SetProps returns.
    props[0].Value.lpszA = const_cast<LPSTR>(row.messageClass);
    props[1].ulPropTag = PR_SUBJECT_A;
    props[1].Value.lpszA = const_cast<LPSTR>(row.subject.c_str());
    props[2].ulPropTag = kViewFolderTag;
    props[2].Value.bin = AsBinary(row.viewFolder);
    if (row.flags) {
      SPropValue flags{};
      flags.ulPropTag = kViewFlagsTag;
      flags.Value.ul = *row.flags;
      props.push_back(flags);
    }
    if (row.link) {
      SPropValue link{};
      link.ulPropTag = kLinkTag;
      link.Value.bin = AsBinary(*row.link);
      props.push_back(link);
    }
    EXPECT_EQ(message->SetProps(static_cast<ULONG>(props.size()), props.data(), nullptr), S_OK);
    // Saving comes before the identifier is read, since a new message may have none until then,
    // and the message joins the contents table only once saved. The flag keeps it open for that
    // read.
    EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    return BinaryOf(message.get(), PR_ENTRYID);
  }

  // FindNamedView for `folder`: its result, and the subject of the message found ("" for none).
  HRESULT Find(LPMAPIFOLDER folder, std::string& subject, ULONG& flags) {
    // Calls FindNamedView directly, so no viewer is asked to flush. The flags are zeroed first
    // because a search without a match does not write them.
    MapiPtr<IMessage> message;
    flags = 0;
    const HRESULT hr =
        FindNamedView(session.get(), store.get(), views.get(), BinaryOf(folder, PR_ENTRYID),
                      BinaryOf(folder, PR_STORE_RECORD_KEY), message, flags);
    subject = message ? SubjectOf(message.get()) : "";
    return hr;
  }

  // Declared first and therefore destroyed last, after the holders of the store whose file lies in
  // it.
  qv::testing::TempDir home_;
  MapiPtr<IMAPISession> session;
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> root;
  MapiPtr<IMAPIFolder> inbox;
  MapiPtr<IMAPIFolder> other;
  MapiPtr<IMAPIFolder> views;

 private:
  bool initialized_ = false;
};

TEST_F(CurrentViewTest, BothViewFolderFormsMatchAndNothingElse) {
  Logon();
  const std::vector<BYTE> recordKey = BinaryOf(store.get(), PR_STORE_RECORD_KEY);
  const std::vector<BYTE> entryId = BinaryOf(inbox.get(), PR_ENTRYID);
  // The whole identifier fails because the first form puts four more bytes before it and the
  // second wants the record key in front. The record key alone is not longer than itself, so its
  // second comparison is never made; the same length test stops the empty value.
  const struct {
    const char* name;
    std::vector<BYTE> value;
    bool matches;
  } cases[] = {
      {"identifier without flag bytes", ShortForm(inbox.get()), true},
      {"record key and identifier", KeyedForm(inbox.get()), true},
      {"another folder", ShortForm(other.get()), false},
      {"record key and another folder", KeyedForm(other.get()), false},
      {"whole identifier", entryId, false},
      {"record key alone", recordKey, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so an output that was never written fails the
    // check.
    bool matches = !c.matches;
    EXPECT_EQ(ViewFolderMatches(session.get(), entryId, recordKey, AsBinary(c.value), matches),
              S_OK)
        << c.name;
    EXPECT_EQ(matches, c.matches) << c.name;
  }
}

// For the inbox, the first row names another folder and the second has the wrong class. The third
// matches through the keyed form despite its lower-case class, and the fourth is never reached.
// This relies on the table listing messages in the order they were saved.
TEST_F(CurrentViewTest, TheFirstMatchingRowInTableOrderIsOpened) {
  Logon();
  AddView({"other folder's", kNamedViewClass, ShortForm(other.get()), 1, std::nullopt});
  AddView({"not a view", "IPM.Note", ShortForm(inbox.get()), 2, std::nullopt});
  AddView({"lower-case class", "ipm.microsoft.folderdesign.namedview", KeyedForm(inbox.get()),
           kViewHasTemplate | 3u << 16, std::nullopt});
  AddView({"second view", kNamedViewClass, ShortForm(inbox.get()), 4, std::nullopt});

  std::string subject;
  ULONG flags = 0;
  EXPECT_EQ(Find(inbox.get(), subject, flags), S_OK);
  EXPECT_EQ(subject, "lower-case class");
  // The high bits are set too, to show that the flag value comes through whole and not just its
  // low part.
  EXPECT_EQ(flags, kViewHasTemplate | 3u << 16);
  EXPECT_EQ(Find(other.get(), subject, flags), S_OK);
  EXPECT_EQ(subject, "other folder's");
  EXPECT_EQ(flags, 1u);
}

TEST_F(CurrentViewTest, LinksAndWrongTags) {
  Logon();
  MapiPtr<IMessage> held;
  // The linked message lies outside the views folder and has a subject of its own, so finding that
  // subject proves the link was followed.
  ASSERT_EQ(other->CreateMessage(nullptr, 0, held.put()), S_OK);
  SPropValue subject{};
  subject.ulPropTag = PR_SUBJECT_A;
  subject.Value.lpszA = const_cast<LPSTR>("held elsewhere");
  ASSERT_EQ(held->SetProps(1, &subject, nullptr), S_OK);
  ASSERT_EQ(held->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  const std::vector<BYTE> heldId = BinaryOf(held.get(), PR_ENTRYID);

  // The folder value is left empty here and filled in by the loop. The expected flags show how far
  // OpenViewMessage came: with the link property missing they were already read, while without a
  // flag value they keep the zero set by Find. In the last case 0x80 lacks the link bit, so the
  // link present in the row is ignored.
  const struct {
    const char* name;
    ViewRow row;
    std::string found;
    ULONG flags;
  } cases[] = {
      {"linked", {"link", kNamedViewClass, {}, kViewIsLink, heldId}, "held elsewhere", kViewIsLink},
      {"empty link",
       {"link", kNamedViewClass, {}, kViewIsLink, std::vector<BYTE>{}},
       "",
       kViewIsLink},
      {"link without its property",
       {"link", kNamedViewClass, {}, kViewIsLink, std::nullopt},
       "",
       kViewIsLink},
      {"no flag value", {"no flags", kNamedViewClass, {}, std::nullopt, std::nullopt}, "", 0},
      {"not linked", {"own", kNamedViewClass, {}, 0x80, heldId}, "own", 0x80},
  };
  for (const auto& c : cases) {
    // Each case has the views folder to itself.
    SizedSPropTagArray(1, idColumn) = {1, {PR_ENTRYID}};
    LPSRowSet rows = nullptr;
    MapiPtr<IMAPITable> table;
    ASSERT_EQ(views->GetContentsTable(0, table.put()), S_OK);
    // All rows are fetched before the first deletion, so deleting cannot disturb the reading of
    // the table.
    ASSERT_EQ(HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&idColumn), nullptr,
                             nullptr, 0, &rows),
              S_OK);
    for (ULONG i = 0; i < rows->cRows; ++i) {
      // The list points into the row set instead of copying the identifier, which is why the rows
      // are freed only after the loop.
      ENTRYLIST list = {1, &rows->aRow[i].lpProps[0].Value.bin};
      ASSERT_EQ(views->DeleteMessages(&list, 0, nullptr, 0), S_OK);
    }
    FreeProws(rows);

    ViewRow row = c.row;
    row.viewFolder = ShortForm(inbox.get());
    AddView(row);
    std::string subjectFound;
    ULONG flags = 0xFFFF;
    EXPECT_EQ(Find(inbox.get(), subjectFound, flags), S_OK) << c.name;
    EXPECT_EQ(subjectFound, c.found) << c.name;
    EXPECT_EQ(flags, c.flags) << c.name;
  }
}

TEST_F(CurrentViewTest, AFolderWithoutViewGetsNone) {
  Logon();
  AddView({"other folder's", kNamedViewClass, ShortForm(other.get()), 1, std::nullopt});
  MapiPtr<IMessage> message;
  // A value other than zero, to show that GetCurrentView clears the flags itself.
  ULONG flags = 7;
  EXPECT_EQ(GetCurrentView(session.get(), inbox.get(), message, flags), S_OK);
  EXPECT_FALSE(message);
  EXPECT_EQ(flags, 0u);
}

TEST_F(CurrentViewTest, AStoreWithoutViewsFolderGetsNone) {
  Logon(QV_STORE_NO_VIEWS);
  MapiPtr<IMessage> message;
  ULONG flags = 7;
  // Any success code will do: GetCurrentView passes on the result of GetProps, which may be a
  // warning when the store lacks a property.
  EXPECT_GE(GetCurrentView(session.get(), inbox.get(), message, flags), 0);
  EXPECT_FALSE(message);
  EXPECT_EQ(flags, 0u);
}

TEST_F(CurrentViewTest, NoDefaultStoreFails) {
  Logon();
  // Every profile names a default store; here it cannot be opened.
  ASSERT_EQ(QvFaultFailCall("IMAPISession::OpenMsgStore", 1, MAPI_E_NOT_FOUND, QV_FAULT_FROM),
            S_OK);
  MapiPtr<IMessage> message;
  ULONG flags = 7;
  EXPECT_EQ(GetCurrentView(session.get(), inbox.get(), message, flags), kViewLookupFailed);
  // Ends the injected failure as soon as the call under test is done.
  QvFaultReset();
  EXPECT_FALSE(message);
  EXPECT_EQ(flags, 0u);
}

// Without a viewer window the views as last stored are searched; with one, the client first
// stores the view it shows.
TEST_F(CurrentViewTest, TheViewerIsAskedToStoreItsViewFirst) {
  Logon();
  AddView({"stored earlier", kNamedViewClass, ShortForm(inbox.get()), 0, std::nullopt});
  qv::mailclient::FolderView shown;
  qv::mailclient::ViewColumn column;
  column.tag = PR_SUBJECT_A;
  column.heading = "Subject";
  shown.columns.push_back(column);

  qv::mailclient::CurrentViews current;
  // Sets the view in `current` without adding a message to the views folder, so the first search
  // for this folder below must find nothing.
  ASSERT_TRUE(current.Set(other.get(), std::move(shown), "shown now"));
  MapiPtr<IMessage> message;
  ULONG flags = 0;
  EXPECT_EQ(GetCurrentView(session.get(), other.get(), message, flags), S_OK);
  EXPECT_FALSE(message);
  EXPECT_EQ(GetCurrentView(session.get(), inbox.get(), message, flags), S_OK);
  ASSERT_TRUE(message);
  EXPECT_EQ(SubjectOf(message.get()), "stored earlier");

  qv::mailclient::ExtensionHost host;
  // Declared after `host` and `current`, which it was opened with, and so destroyed before them;
  // as a local it is also gone before TearDown logs the session off.
  std::unique_ptr<qv::mailclient::Viewer> viewer =
      qv::mailclient::Viewer::Open(host, session.get(), current, "Other");
  ASSERT_TRUE(viewer);
  // The same call found nothing above; the open viewer is what has changed since, so the message
  // found must come from its flush.
  EXPECT_EQ(GetCurrentView(session.get(), other.get(), message, flags), S_OK);
  ASSERT_TRUE(message);
  EXPECT_EQ(SubjectOf(message.get()), "shown now");
}

}  // namespace
