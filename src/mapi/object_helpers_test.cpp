/*
 * Tests the open and read helpers in three settings: a store built by a fixture, a fake session
 * that records what it is asked to open, and an address book described in JSON. The store tests
 * arm a failure on a named MAPI call and then check both the returned code and the state of the
 * out holders. Result variables are often preset to a value the test does not expect, so a helper
 * that leaves them untouched is noticed. Lookups are tried with names differing in case, since
 * matching is exact.
 */
#include "mapi/object_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "mapi/table_cursor.h"
#include "mapi/testing/fake_session.h"
#include "mapi/testing/store_fixture.h"

namespace {

// Reads the name with the linked HrGetOneProp instead of the helpers under test. An object without
// a readable name gives "(none)", so a comparison fails with a visible text.
std::string DisplayName(LPMAPIPROP object) {
  LPSPropValue raw = nullptr;
  if (FAILED(HrGetOneProp(object, PR_DISPLAY_NAME_A, &raw))) return "(none)";
  MapiBuffer<SPropValue, BoundMapiFree> value(raw);
  return value->Value.lpszA;
}

class ObjectHelpersTest : public testing_store::StoreFixture {};

TEST_F(ObjectHelpersTest, StoreByNameOpensItsVisibleRoot) {
  // The fixture opened the store by name; its root is the interpersonal tree.
  EXPECT_EQ(DisplayName(root.get()), "Top of Information Store");

  // The result decides the holders as well: on S_OK both store and root must be set, on a failure
  // neither.
  struct Case {
    const char* name;
    HRESULT result;
  };
  // Only the exact name matches; another case or a mere prefix of it is answered with
  // MAPI_E_NOT_FOUND.
  const Case kCases[] = {{"Personal Folders", S_OK},
                         {"personal folders", MAPI_E_NOT_FOUND},
                         {"Personal", MAPI_E_NOT_FOUND},
                         {"", MAPI_E_NOT_FOUND}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The silent flag must not change which store is found, so each name is tried both ways.
    for (BOOL silent : {FALSE, TRUE}) {
      MapiPtr<IMsgStore> store2;
      MapiPtr<IMAPIFolder> root2;
      EXPECT_EQ(OpenStoreByName(session.get(), c.name, silent, store2, root2), c.result);
      EXPECT_EQ(bool(store2), SUCCEEDED(c.result));
      EXPECT_EQ(bool(root2), SUCCEEDED(c.result));
    }
  }
  // A store that cannot be opened reports MAPI's code and hands out nothing.
  MapiPtr<IMsgStore> store2;
  MapiPtr<IMAPIFolder> root2;
  // The name is found here and the open itself fails, so the code must come from OpenMsgStore and
  // not from the lookup.
  ASSERT_EQ(QvFaultFailCall("IMAPISession::OpenMsgStore", 1, MAPI_E_FAILONEPROVIDER, QV_FAULT_ONCE),
            S_OK);
  EXPECT_EQ(OpenStoreByName(session.get(), testing_store::kStoreName, TRUE, store2, root2),
            MAPI_E_FAILONEPROVIDER);
  EXPECT_FALSE(store2);
  EXPECT_FALSE(root2);
}

TEST_F(ObjectHelpersTest, SubfolderByNameReplacesTheFolder) {
  // Builds Inbox with Projects inside it, then lets go of Inbox, so the walk below has to reach
  // both by name from the root.
  MapiPtr<IMAPIFolder> inbox = MakeFolder(root.get(), "Inbox");
  MakeFolder(inbox.get(), "Projects");
  inbox.reset();

  MapiPtr<IMAPIFolder> folder;
  ASSERT_EQ(OpenStoreRoot(store.get(), folder), S_OK);
  ASSERT_EQ(OpenSubfolderByName(store.get(), folder, "Inbox"), S_OK);
  EXPECT_EQ(DisplayName(folder.get()), "Inbox");
  // A missing name leaves the folder in place.
  IMAPIFolder* before = folder.get();
  // The folder Projects does exist here; the lower-case spelling alone makes the lookup fail.
  // Comparing pointers shows that the very same object is still held, not a reopened one.
  EXPECT_EQ(OpenSubfolderByName(store.get(), folder, "projects"), MAPI_E_NOT_FOUND);
  EXPECT_EQ(folder.get(), before);
  // Succeeds from the folder that the failed lookup left in place, which shows it is still usable.
  ASSERT_EQ(OpenSubfolderByName(store.get(), folder, "Projects"), S_OK);
  EXPECT_EQ(DisplayName(folder.get()), "Projects");
  // A hierarchy that cannot be read reports its code.
  ASSERT_EQ(QvFaultFailCall("IMAPIFolder::GetHierarchyTable", 1, MAPI_E_NO_ACCESS, QV_FAULT_ONCE),
            S_OK);
  // The code travels from the cursor's last result through the shared lookup. MAPI_E_NOT_FOUND
  // here would mean an unreadable table was mistaken for a missing name.
  EXPECT_EQ(OpenSubfolderByName(store.get(), folder, "Anything"), MAPI_E_NO_ACCESS);
}

TEST_F(ObjectHelpersTest, EntryIdCopyMatchesTheProperty) {
  std::vector<BYTE> entryId;
  ASSERT_EQ(ReadEntryId(root.get(), entryId), S_OK);
  // Reads the property a second time without the helper, as the reference for size and bytes.
  LPSPropValue raw = nullptr;
  ASSERT_EQ(HrGetOneProp(root.get(), PR_ENTRYID, &raw), S_OK);
  MapiBuffer<SPropValue, BoundMapiFree> value(raw);
  ASSERT_EQ(entryId.size(), value->Value.bin.cb);
  EXPECT_EQ(std::memcmp(entryId.data(), value->Value.bin.lpb, entryId.size()), 0);

  // The vector still holds the identifier from the first read, so finding it empty afterwards
  // proves that a failure clears old content.
  ASSERT_EQ(QvFaultFailCall("HrGetOneProp", 1, MAPI_E_NOT_FOUND, QV_FAULT_ONCE), S_OK);
  EXPECT_EQ(ReadEntryId(root.get(), entryId), MAPI_E_NOT_FOUND);
  EXPECT_TRUE(entryId.empty());
}

TEST_F(ObjectHelpersTest, FirstMessageThatOpens) {
  MapiPtr<IMAPIFolder> folder = MakeFolder(root.get(), "Inbox");
  MapiPtr<IMessage> message;
  // The folder has no messages yet, which must give the same answer as a folder where none opens.
  EXPECT_EQ(OpenFirstMessage(folder.get(), message), MAPI_E_TABLE_EMPTY);
  EXPECT_FALSE(message);

  MakeMessage(folder.get(), "First");
  MakeMessage(folder.get(), "Second");
  ASSERT_EQ(OpenFirstMessage(folder.get(), message), S_OK);
  ASSERT_TRUE(message);
  // When the first cannot be opened, the next one is taken.
  ASSERT_EQ(QvFaultFailCall("IMAPIFolder::OpenEntry", 1, MAPI_E_NO_ACCESS, QV_FAULT_ONCE), S_OK);
  // With a single failing open, the loop must skip the first row and go on to the second.
  ASSERT_EQ(OpenFirstMessage(folder.get(), message), S_OK);
  ASSERT_TRUE(message);
  // Now the failure lasts for all further opens, so both messages are tried in vain. The holder
  // still has the message from the step before; it must be empty afterwards, not left with the old
  // one.
  ASSERT_EQ(QvFaultFailCall("IMAPIFolder::OpenEntry", 1, MAPI_E_NO_ACCESS, QV_FAULT_FROM), S_OK);
  EXPECT_EQ(OpenFirstMessage(folder.get(), message), MAPI_E_TABLE_EMPTY);
  EXPECT_FALSE(message);
}

TEST_F(ObjectHelpersTest, StreamTextIsLimitedTo65534Bytes) {
  MapiPtr<IMAPIFolder> folder = MakeFolder(root.get(), "Inbox");
  // 70000 bytes is above the limit of 65534, so the text must come back cut to 65534 bytes, while
  // the five bytes of the short body come back whole.
  const std::string longBody(70000, 'b');
  const std::string shortBody = "Hello";
  MakeMessage(folder.get(), "Long", &longBody);
  MakeMessage(folder.get(), "Short", &shortBody);
  MakeMessage(folder.get(), "None");

  // The order of the columns fixes the indexes used in the loop: subject at 0, entry identifier at
  // 1.
  const SizedSPropTagArray(2, columns) = {2, {PR_SUBJECT_A, PR_ENTRYID}};
  MapiTableCursor cursor;
  ASSERT_TRUE(cursor.OpenContentsTable(folder.get()));
  ASSERT_TRUE(cursor.Prepare(reinterpret_cast<const SPropTagArray*>(&columns), nullptr, nullptr));
  // Counts the rows so that the test cannot pass on an empty table. Rows are told apart by
  // subject, so their order does not matter.
  int seen = 0;
  while (const SRow* row = cursor.NextRow()) {
    const std::string subject = row->lpProps[0].Value.lpszA;
    const SBinary& id = row->lpProps[1].Value.bin;
    // Preset to a failure, so the S_OK expected below must have been written by the call.
    HRESULT hr = E_UNEXPECTED;
    std::unique_ptr<char[]> text =
        ReadStreamText(folder.get(), id.cb, reinterpret_cast<LPENTRYID>(id.lpb), PR_BODY_A, &hr);
    // A message without a body has no text, and that is no failure.
    EXPECT_EQ(hr, S_OK) << subject;
    ++seen;
    if (subject == "Long") {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text.get()), std::string(65534, 'b'));
    } else if (subject == "Short") {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text.get(), "Hello");
    } else {
      EXPECT_EQ(text, nullptr) << subject;
    }
  }
  EXPECT_EQ(seen, 3);
  HRESULT hr = S_OK;
  // A null container is refused before the entry identifier is looked at, so the null identifier
  // does no harm.
  EXPECT_EQ(ReadStreamText(nullptr, 0, nullptr, PR_BODY_A, &hr), nullptr);
  EXPECT_EQ(hr, MAPI_E_INVALID_PARAMETER);
}

TEST_F(ObjectHelpersTest, StreamTextFailuresGiveNoText) {
  MapiPtr<IMAPIFolder> folder = MakeFolder(root.get(), "Inbox");
  const std::string body = "Hello";
  MakeMessage(folder.get(), "Short", &body);
  MapiPtr<IMessage> message;
  // Fetches the message just to copy its entry identifier. The copy outlives the message, which is
  // released before any failure is armed.
  ASSERT_EQ(OpenFirstMessage(folder.get(), message), S_OK);
  std::vector<BYTE> entryId;
  ASSERT_EQ(ReadEntryId(message.get(), entryId), S_OK);
  message.reset();

  // The three calls in the order a text read makes them: open the message, open the property as a
  // stream, read the stream.
  const char* kCalls[] = {"IMAPIFolder::OpenEntry", "IMessage::OpenProperty", "IStream::Read"};
  for (const char* call : kCalls) {
    SCOPED_TRACE(call);
    // Starts each pass with fresh counts; without this the count of 1 checked below would include
    // calls from the setup or an earlier pass.
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall(call, 1, MAPI_E_NO_ACCESS, QV_FAULT_ONCE), S_OK);
    HRESULT hr = S_OK;
    std::unique_ptr<char[]> text =
        ReadStreamText(folder.get(), static_cast<ULONG>(entryId.size()),
                       reinterpret_cast<LPENTRYID>(entryId.data()), PR_BODY_A, &hr);
    // Shows that the armed call was reached, and that a failure is not retried.
    EXPECT_EQ(QvFaultCallCount(call), 1u);
    // Every failure is reported, so that no caller takes it for an empty text.
    EXPECT_EQ(hr, MAPI_E_NO_ACCESS);
    // A read that fails after the buffer was made leaves an empty text.
    if (std::string(call) == "IStream::Read") {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text.get(), "");
    } else {
      EXPECT_EQ(text, nullptr);
    }
  }
}

}  // namespace

namespace {

// What OpenStoreByName asks of the session: the row's entry identifier, and no dialog when silent.
TEST(OpenStoreFlagsTest, SilentOpensWithoutDialogs) {
  // No fixture is at work here, so the test fills the function table itself before shared code
  // uses it.
  SetMapiFunctions(LinkedMapiFunctions());
  // The entry identifiers contain zero bytes, so each string is given its length of 5; built from
  // the bare literal it would end at the first zero byte. The last byte, A or P, tells the two
  // stores apart.
  const std::vector<fake::Row> stores = {
      {{PR_DISPLAY_NAME_A, 0, "Archive"}, {PR_ENTRYID, 0, std::string("\0\0\0\0A", 5)}},
      {{PR_DISPLAY_NAME_A, 0, "Personal Folders"}, {PR_ENTRYID, 0, std::string("\0\0\0\0P", 5)}},
  };
  struct Case {
    const char* name;
    BOOL silent;
    HRESULT result;
    // The opens the session should have seen, each as its flags and the entry identifier passed.
    std::vector<fake::Session::StoreOpen> opened;
  };
  // The flags 0x11 are MDB_NO_DIALOG (1) with MAPI_BEST_ACCESS (0x10); without silent only 0x10
  // remains. The fake session refuses each open with MAPI_E_NO_SUPPORT, which is enough here
  // because the request is what counts. The lower-case name must not lead to an open at all.
  const Case kCases[] = {
      {"Personal Folders", TRUE, MAPI_E_NO_SUPPORT, {{0x11, std::string("\0\0\0\0P", 5)}}},
      {"Personal Folders", FALSE, MAPI_E_NO_SUPPORT, {{0x10, std::string("\0\0\0\0P", 5)}}},
      {"Archive", TRUE, MAPI_E_NO_SUPPORT, {{0x11, std::string("\0\0\0\0A", 5)}}},
      {"archive", TRUE, MAPI_E_NOT_FOUND, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.name << " silent " << c.silent);
    fake::Session session({}, stores);
    MapiPtr<IMsgStore> store;
    MapiPtr<IMAPIFolder> root;
    EXPECT_EQ(OpenStoreByName(&session, c.name, c.silent, store, root), c.result);
    // Compares the whole list, so an extra open or a wrong row would show as well as wrong flags.
    EXPECT_EQ(session.openedStores, c.opened);
    EXPECT_FALSE(store);
    EXPECT_FALSE(root);
    // A count of 1 after the call means the lookup left no reference of its own on the stores
    // table.
    EXPECT_EQ(session.storesTable.references, 1u);
  }
}

}  // namespace

namespace {

// An address book of two top containers, a sub-container and a distribution list.
class AddressBookHelpersTest : public testing_store::DescribedStoreFixture {
 protected:
  const char* Description() const override {
    // The names serve the cases below: Sales lies one level down, Team is an entry and not a
    // container, and Bob has no comment. The id "ann" is there for Team's member list to refer to.
    return R"({
      "version": 1,
      "stores": [{"name": "Personal Folders", "default": true}],
      "addressBook": {"containers": [
        {"name": "Global Address List",
         "entries": [
           {"type": "user", "id": "ann",
            "properties": {"PR_DISPLAY_NAME_A": "Ann", "PR_COMMENT_A": "Met at the fair."}},
           {"type": "user", "properties": {"PR_DISPLAY_NAME_A": "Bob"}},
           {"type": "list", "properties": {"PR_DISPLAY_NAME_A": "Team", "PR_COMMENT_A": "Everyone"},
            "members": ["ann"]}],
         "containers": [{"name": "Sales"}]},
        {"name": "Contacts"}]}
    })";
  }
};

TEST_F(AddressBookHelpersTest, ContainersByName) {
  struct Case {
    const char* top;
    const char* child;  // null: only the top container
    BOOL alsoEntries;
    HRESULT result;
    const char* opened;  // display name of what is open afterwards
  };
  // A row with a child expects the top container to remain open when the child is missing, and the
  // child's own name when it is found. Sales with `alsoEntries` set shows that the hierarchy still
  // answers first.
  const Case kCases[] = {
      {"Global Address List", nullptr, FALSE, S_OK, "Global Address List"},
      {"Contacts", nullptr, FALSE, S_OK, "Contacts"},
      {"contacts", nullptr, FALSE, MAPI_E_NOT_FOUND, nullptr},
      {"Sales", nullptr, FALSE, MAPI_E_NOT_FOUND, nullptr},  // not at the top
      {"Global Address List", "Sales", FALSE, S_OK, "Sales"},
      {"Global Address List", "Sales", TRUE, S_OK, "Sales"},
      // A distribution list is an entry: found only when entries are looked at too.
      {"Global Address List", "Team", FALSE, MAPI_E_NOT_FOUND, "Global Address List"},
      {"Global Address List", "Team", TRUE, S_OK, "Team"},
      {"Global Address List", "team", TRUE, MAPI_E_NOT_FOUND, "Global Address List"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.top << " / " << (c.child ? c.child : "-") << " " << c.alsoEntries);
    MapiPtr<IABContainer> container;
    HRESULT hr = OpenRootContainerChild(addressBook.get(), c.top, container);
    // The second step runs only on an open top container; otherwise the first step's result is
    // what gets checked.
    if (c.child && SUCCEEDED(hr))
      hr = OpenChildContainerByName(addressBook.get(), container, c.child, c.alsoEntries);
    EXPECT_EQ(hr, c.result);
    if (c.opened) {
      ASSERT_TRUE(container);
      EXPECT_EQ(DisplayName(container.get()), c.opened);
    } else {
      EXPECT_FALSE(container);
    }
  }
  MapiPtr<IABContainer> none;
  // A null address book counts as a missing name here, unlike in the text readers, which answer
  // MAPI_E_INVALID_PARAMETER.
  EXPECT_EQ(OpenRootContainerChild(nullptr, "Contacts", none), MAPI_E_NOT_FOUND);
}

// The comments of the container's entries, read through the address book; an entry does not
// open as a message, so the message way gives none.
TEST_F(AddressBookHelpersTest, EntryStreamTextsOpenThroughTheAddressBook) {
  MapiPtr<IABContainer> gal;
  ASSERT_EQ(OpenRootContainerChild(addressBook.get(), "Global Address List", gal), S_OK);
  const SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME_A, PR_ENTRYID}};
  MapiTableCursor cursor;
  ASSERT_TRUE(cursor.OpenContentsTable(gal.get()));
  ASSERT_TRUE(cursor.Prepare(reinterpret_cast<const SPropTagArray*>(&columns), nullptr, nullptr));
  // Keyed by display name, so the final comparison does not depend on the order of the contents
  // table.
  std::map<std::string, std::string> comments;
  while (const SRow* row = cursor.NextRow()) {
    const SBinary& id = row->lpProps[1].Value.bin;
    const auto entryId = reinterpret_cast<LPENTRYID>(id.lpb);
    HRESULT hr = E_FAIL;
    std::unique_ptr<char[]> text =
        ReadAddressEntryStreamText(addressBook.get(), id.cb, entryId, PR_COMMENT_A, &hr);
    EXPECT_EQ(hr, S_OK);
    // A null text is stored as "(none)" so that an entry without a comment stays distinct from one
    // with an empty comment.
    comments[row->lpProps[0].Value.lpszA] = text ? text.get() : "(none)";
    // Passes the same identifier to the container with a request for a message interface. That
    // must fail with a code, not come back as null with S_OK, which would mean an entry without a
    // comment.
    EXPECT_EQ(ReadStreamText(gal.get(), id.cb, entryId, PR_COMMENT_A, &hr), nullptr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(ReadAddressEntryStreamText(nullptr, id.cb, entryId, PR_COMMENT_A, &hr), nullptr);
    EXPECT_EQ(hr, MAPI_E_INVALID_PARAMETER);
  }
  // Bob has no comment and still passed the S_OK check in the loop, so a missing property is not a
  // failure. Team shows that a distribution list is read the same way as a user.
  EXPECT_EQ(comments, (std::map<std::string, std::string>{
                          {"Ann", "Met at the fair."}, {"Bob", "(none)"}, {"Team", "Everyone"}}));
}

}  // namespace
