/*
 * Tests creating, changing and deleting mail users through the address book's own interfaces, over
 * a real database file in a temporary directory. The fixture fills the file directly through
 * AbDatabase, closes it, and then opens an address book on the same path. Tests go from a
 * container or an entry identifier to an object, set properties, save, and check the result
 * through tables, a reopened book or a separate SQL connection. Reopening the book shows that a
 * change reached the file and not just the objects in memory.
 */
#include "addrbook/mail_user.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addrbook/ab_database.h"
#include "addrbook/ab_entry_id.h"
#include "addrbook/address_book.h"
#include "addrbook/search_key.h"
#include "mapi/mapi.h"
#include "mapi/mapi_holders.h"
#include "mapi/qv_fault.h"
#include "src/mapi_memory.h"
#include "temp_home.h"

namespace qv::addrbook {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The value's type is read off the tag, so the two cannot disagree.
store::Property Text(ULONG tag, std::string text) {
  store::Property p;
  p.tag = tag;
  p.value.type = PROP_TYPE(tag);
  p.value.bytes = std::move(text);
  return p;
}

// Borrows `text` without copying it, so the characters must outlive every use of the returned
// value.
SPropValue TextValue(ULONG tag, const char* text) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.lpszA = const_cast<char*>(text);
  return v;
}

// An address book with a container "Contacts" holding Bob Stone, and a list "Team" in it whose
// member is Bob.
class WritableAddressBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() / "ab.db";
    std::unique_ptr<AbDatabase> db;
    ASSERT_EQ(AbDatabase::Open(path_, &db), S_OK);
    ASSERT_EQ(db->Create(MAPI_ABCONT, 0, "", {Text(PR_DISPLAY_NAME_A, "Contacts")}, &contacts_),
              S_OK);
    ASSERT_EQ(db->Create(MAPI_ABCONT, 0, "", {Text(PR_DISPLAY_NAME_A, "Other")}, &other_), S_OK);
    ASSERT_EQ(db->Create(MAPI_MAILUSER, contacts_, "bob",
                         {Text(PR_DISPLAY_NAME_A, "Bob Stone"), Text(PR_ADDRTYPE_A, "SMTP"),
                          Text(PR_EMAIL_ADDRESS_A, "bob@example.com")},
                         &bob_),
              S_OK);
    ASSERT_EQ(
        db->Create(MAPI_DISTLIST, contacts_, "team", {Text(PR_DISPLAY_NAME_A, "Team")}, &team_),
        S_OK);
    ASSERT_EQ(db->AddMember(team_, bob_), S_OK);
    // Released before the book opens the path, so what the book shows can only come from the file.
    db.reset();
    ASSERT_EQ(CreateAddressBook(path_, nullptr, book_.put()), S_OK);
  }
  // An armed fault belongs to the process and not to this fixture, so it is cleared here to keep
  // it from reaching the next test.
  void TearDown() override { QvFaultReset(); }

  // `T` must be the interface the object type really has: the pointer is cast, not queried for, so
  // a wrong pair compiles and fails only when it is used.
  template <typename T>
  MapiPtr<T> Open(ULONG type, int64_t id, ULONG flags = 0) {
    const std::string entryId = EncodeEntryId({type, id});
    ULONG objectType = 0;
    LPUNKNOWN unknown = nullptr;
    // EXPECT and not ASSERT, since ASSERT needs a function returning void. After a failure the
    // caller gets whatever `unknown` holds, null unless OpenEntry set it.
    EXPECT_EQ(book_->OpenEntry(static_cast<ULONG>(entryId.size()),
                               reinterpret_cast<LPENTRYID>(const_cast<char*>(entryId.data())),
                               nullptr, flags, &objectType, &unknown),
              S_OK);
    return MapiPtr<T>(reinterpret_cast<T*>(unknown));
  }

  // A new entry of Contacts, made from the template its PR_DEF_CREATE_MAILUSER names.
  MapiPtr<IMAPIProp> NewEntry(IABContainer* container) {
    SizedSPropTagArray(1, tags) = {1, {PR_DEF_CREATE_MAILUSER}};
    ULONG count = 0;
    LPSPropValue value = nullptr;
    EXPECT_EQ(container->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &value),
              S_OK);
    // Owns the returned block until the end of the function: the template identifier passed to
    // CreateEntry lies inside it.
    mapi::ProviderBuffer<SPropValue> holder(value);
    MapiPtr<IMAPIProp> entry;
    EXPECT_EQ(
        container->CreateEntry(value->Value.bin.cb,
                               reinterpret_cast<LPENTRYID>(value->Value.bin.lpb), 0, entry.put()),
        S_OK);
    return entry;
  }

  // An ASSERT that fails here leaves only this helper, and the calling test goes on.
  static void SetUser(IMAPIProp* entry, const char* name, const char* address) {
    SPropValue values[] = {TextValue(PR_DISPLAY_NAME_A, name), TextValue(PR_ADDRTYPE_A, "SMTP"),
                           TextValue(PR_EMAIL_ADDRESS_A, address)};
    LPSPropProblemArray problems = nullptr;
    ASSERT_EQ(entry->SetProps(3, values, &problems), S_OK);
    // SetProps clears the pointer first and gives a block only when some property was refused, so
    // null means all three were taken.
    EXPECT_EQ(problems, nullptr);
  }

  // One property of `object`, as text (binary bytes as they are); "<none>" when it is absent.
  static std::string Prop(IMAPIProp* object, ULONG tag) {
    SizedSPropTagArray(1, tags) = {1, {tag}};
    ULONG count = 0;
    LPSPropValue value = nullptr;
    (void)object->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &value);
    mapi::ProviderBuffer<SPropValue> holder(value);
    // A property that is absent comes back as a PT_ERROR value beside a warning result. That is
    // why the result of GetProps is ignored and the value's type decides.
    if (value == nullptr || PROP_TYPE(value->ulPropTag) == PT_ERROR) return "<none>";
    if (PROP_TYPE(tag) == PT_BINARY) {
      // Built from the length and not as a C string: a search key ends in a NUL that belongs to
      // the value and would otherwise be cut off.
      return std::string(reinterpret_cast<char*>(value->Value.bin.lpb), value->Value.bin.cb);
    }
    // Whatever is not binary is read as 8-bit text, so callers may pass only PT_STRING8 and
    // PT_BINARY tags.
    return value->Value.lpszA;
  }

  // Display name, address and entry identifier of each row of the contents of `container`.
  static std::vector<std::vector<std::string>> Contents(IMAPIContainer* container) {
    MapiPtr<IMAPITable> table;
    EXPECT_EQ(container->GetContentsTable(0, table.put()), S_OK);
    // The order of the tags is the order of the strings in each returned row: name, address,
    // search key.
    SizedSPropTagArray(3, tags) = {3, {PR_DISPLAY_NAME_A, PR_EMAIL_ADDRESS_A, PR_SEARCH_KEY}};
    LPSRowSet rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&tags), nullptr,
                             nullptr, 0, &rows),
              S_OK);
    std::vector<std::vector<std::string>> out;
    for (ULONG r = 0; rows != nullptr && r < rows->cRows; ++r) {
      std::vector<std::string> row;
      for (ULONG c = 0; c < rows->aRow[r].cValues; ++c) {
        const SPropValue& v = rows->aRow[r].lpProps[c];
        if (PROP_TYPE(v.ulPropTag) == PT_STRING8) {
          row.emplace_back(v.Value.lpszA);
        } else if (PROP_TYPE(v.ulPropTag) == PT_BINARY) {
          row.emplace_back(reinterpret_cast<char*>(v.Value.bin.lpb), v.Value.bin.cb);
        } else {
          // A missing value still fills its column, so each row keeps its three strings and can be
          // compared by position.
          row.emplace_back("<none>");
        }
      }
      out.push_back(std::move(row));
    }
    // Frees the rows together with the set; the strings in `out` are copies and stay valid.
    FreeProws(rows);
    return out;
  }

  // The database has no broken reference and no row of an object that is not there.
  void ExpectDatabaseConsistent() {
    // A connection of its own, so the check reads the tables themselves and not the book's view of
    // them.
    mapi::Database db;
    ASSERT_EQ(db.Open(path_, false), S_OK);
    for (const char* sql :
         {"SELECT count(*) FROM pragma_foreign_key_check",
          "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'",
          "SELECT count(*) FROM properties WHERE object NOT IN (SELECT id FROM objects)",
          "SELECT count(*) FROM members WHERE member NOT IN (SELECT id FROM objects)"}) {
      mapi::Statement stmt = db.Prepare(sql);
      ASSERT_TRUE(stmt) << sql;
      ASSERT_EQ(stmt.Step(), SQLITE_ROW) << sql;
      // Each query counts violations, so zero is the only good answer; `sql` in the message tells
      // which one failed.
      EXPECT_EQ(stmt.Int(0), 0) << sql;
    }
  }

  // Declared first and so destroyed last: the book lets go of the database before the directory
  // holding it is removed.
  qv::testing::TempDir dir_;
  std::filesystem::path path_;
  MapiPtr<IAddrBook> book_;
  int64_t contacts_ = 0, other_ = 0, bob_ = 0, team_ = 0;
};

// Follows a new user from the template to the file: no identity before the save, an identity after
// it, and the same identity and search key once the book is reopened.
TEST_F(WritableAddressBookTest, CreatedEntryIsStoredAndReadBackThroughTablesAndOpenEntry) {
  auto contacts = Open<IABContainer>(MAPI_ABCONT, contacts_);
  auto entry = NewEntry(contacts.get());
  ASSERT_TRUE(entry);
  SetUser(entry.get(), "Ann Lee", "Ann.Lee@example.com");
  EXPECT_EQ(Prop(entry.get(), PR_ENTRYID), "<none>");  // no identity before it is saved
  // The same object is read again after the save; SaveChanges refreshes its shown properties, and
  // that is where the identifier comes from.
  ASSERT_EQ(entry->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  const std::string entryId = Prop(entry.get(), PR_ENTRYID);
  AbEntryId decoded;
  ASSERT_TRUE(DecodeEntryId(static_cast<ULONG>(entryId.size()),
                            reinterpret_cast<const ENTRYID*>(entryId.data()), &decoded));
  EXPECT_EQ(decoded.objectType, MAPI_MAILUSER);

  const std::string key = SearchKey("SMTP", "Ann.Lee@example.com");
  // The explicit length keeps the final NUL: 5 bytes for "SMTP:", 19 for the address and 1 for the
  // terminator make 25.
  EXPECT_EQ(key, std::string("SMTP:ANN.LEE@EXAMPLE.COM\0", 25));
  // A fresh address book over the same file sees it: it is in the database.
  book_.reset();
  ASSERT_EQ(CreateAddressBook(path_, nullptr, book_.put()), S_OK);
  contacts = Open<IABContainer>(MAPI_ABCONT, contacts_);
  // ElementsAre checks the order too: rows come in the order the entries were created, so Ann is
  // last although her name sorts first.
  EXPECT_THAT(
      Contents(contacts.get()),
      ElementsAre(ElementsAre("Bob Stone", "bob@example.com", SearchKey("SMTP", "bob@example.com")),
                  ElementsAre("Team", "<none>", "<none>"),
                  ElementsAre("Ann Lee", "Ann.Lee@example.com", key)));
  auto ann = Open<IMailUser>(MAPI_MAILUSER, decoded.id);
  ASSERT_TRUE(ann);
  EXPECT_EQ(Prop(ann.get(), PR_DISPLAY_NAME_A), "Ann Lee");
  EXPECT_EQ(Prop(ann.get(), PR_SEARCH_KEY), key);
  EXPECT_EQ(Prop(ann.get(), PR_ENTRYID), entryId);
  ExpectDatabaseConsistent();
}

// Covers three ways of not being stored: released without a save, refused by the database in the
// middle of a save, and failed before the database is touched.
TEST_F(WritableAddressBookTest, EntryNeverSavedOrWhoseSaveFailedIsNeverSeen) {
  auto contacts = Open<IABContainer>(MAPI_ABCONT, contacts_);
  {
    auto dropped = NewEntry(contacts.get());
    SetUser(dropped.get(), "Dropped", "dropped@example.com");
  }
  // A save that fails half-way (the second property row is refused) leaves nothing behind.
  {
    mapi::Database db;
    ASSERT_EQ(db.Open(path_, false), S_OK);
    // The trigger is part of the file's schema, so it outlasts this connection and also acts on
    // the book's. RAISE(ABORT) undoes only the failing statement; the object row written earlier
    // goes away because SaveChanges leaves its transaction uncommitted.
    ASSERT_EQ(db.Exec("CREATE TRIGGER refuse BEFORE INSERT ON properties "
                      "WHEN NEW.tag = 0x3003001E BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              S_OK);
  }
  auto refused = NewEntry(contacts.get());
  SetUser(refused.get(), "Refused", "refused@example.com");
  EXPECT_TRUE(FAILED(refused->SaveChanges(0)));
  auto faulted = NewEntry(contacts.get());
  SetUser(faulted.get(), "Faulted", "faulted@example.com");
  // SaveChanges checks this fault ahead of opening its transaction. Expecting the exact code below
  // tells this failure from one caused by the trigger, which is still in place.
  ASSERT_EQ(QvFaultFailCall("IMailUser::SaveChanges", 1, MAPI_E_DISK_ERROR, QV_FAULT_ONCE), S_OK);
  EXPECT_EQ(faulted->SaveChanges(0), MAPI_E_DISK_ERROR);
  EXPECT_EQ(Contents(contacts.get()).size(), 2u);  // Bob and Team only
  ExpectDatabaseConsistent();
  mapi::Database db;
  ASSERT_EQ(db.Open(path_, false), S_OK);
  // Counts rows in the table itself, so an object left behind but not listed in Contacts would
  // show up too. The single row is Bob.
  mapi::Statement count = db.Prepare("SELECT count(*) FROM objects WHERE kind = 6");
  ASSERT_EQ(count.Step(), SQLITE_ROW);
  EXPECT_EQ(count.Int(0), 1);
}

// Checks both sides of CreateEntry: a good template given to objects that take none, and bad
// identifiers given to a container that does take one.
TEST_F(WritableAddressBookTest, OnlyContainersOfTheHierarchyTakeTheMailUserTemplate) {
  auto contacts = Open<IABContainer>(MAPI_ABCONT, contacts_);
  // Taken from Contacts, where it works, so a refusal by the root or the list is due to the object
  // and not to the identifier.
  const std::string templateId = Prop(contacts.get(), PR_DEF_CREATE_MAILUSER);
  const std::string bobId = EncodeEntryId({MAPI_MAILUSER, bob_});
  MapiPtr<IABContainer> root;
  ULONG type = 0;
  // An entry identifier of length zero stands for the root container.
  ASSERT_EQ(
      book_->OpenEntry(0, nullptr, nullptr, 0, &type, reinterpret_cast<LPUNKNOWN*>(root.put())),
      S_OK);
  auto team = Open<IDistList>(MAPI_DISTLIST, team_);
  // A distribution list is no container, but offers CreateEntry in the same place.
  struct Case {
    const char* what;
    // Exactly one of the two pointers is set in each case, and the loop calls CreateEntry on that
    // one.
    IABContainer* container;  // or
    IDistList* list;
    std::string templateId;
    HRESULT expected;
  };
  const Case cases[] = {
      {"root", root.get(), nullptr, templateId, MAPI_E_NO_SUPPORT},
      {"distribution list", nullptr, team.get(), templateId, MAPI_E_NO_SUPPORT},
      {"an entry is no template", contacts.get(), nullptr, bobId, MAPI_E_UNKNOWN_ENTRYID},
      {"no identifier", contacts.get(), nullptr, "", MAPI_E_UNKNOWN_ENTRYID},
  };
  for (const auto& c : cases) {
    MapiPtr<IMAPIProp> entry;
    const auto size = static_cast<ULONG>(c.templateId.size());
    const auto id = reinterpret_cast<LPENTRYID>(const_cast<char*>(c.templateId.data()));
    const HRESULT hr = c.container ? c.container->CreateEntry(size, id, 0, entry.put())
                                   : c.list->CreateEntry(size, id, 0, entry.put());
    EXPECT_EQ(hr, c.expected) << c.what;
    // A refused call must also leave the out pointer empty.
    EXPECT_FALSE(entry) << c.what;
  }
  EXPECT_EQ(Prop(root.get(), PR_DEF_CREATE_MAILUSER), "<none>");
}

// Changes one user in every way at once: a new property, a Unicode value, a computed property that
// is refused, and a deletion.
TEST_F(WritableAddressBookTest, ExistingUserChangesOnlyWhenOpenedToModify) {
  // Opened with no flags, which gives a read-only object.
  auto readOnly = Open<IMailUser>(MAPI_MAILUSER, bob_);
  SPropValue title = TextValue(PR_TITLE_A, "Engineer");
  LPSPropProblemArray problems = nullptr;
  EXPECT_EQ(readOnly->SetProps(1, &title, &problems), MAPI_E_NO_ACCESS);
  EXPECT_EQ(readOnly->SaveChanges(0), MAPI_E_NO_ACCESS);

  auto bob = Open<IMailUser>(MAPI_MAILUSER, bob_, MAPI_MODIFY);
  // Not const, because the property value holds a plain pointer to it.
  char16_t wideAddress[] = u"bob.stone@example.org";
  SPropValue values[3] = {title, {}, {}};
  // The same property identifier under the Unicode type: SetProps files it under the PT_STRING8
  // tag, replacing the old address instead of standing beside it.
  values[1].ulPropTag = PROP_TAG(PT_UNICODE, PROP_ID(PR_EMAIL_ADDRESS_A));
  values[1].Value.lpszW = reinterpret_cast<LPWSTR>(wideAddress);
  values[2].ulPropTag = PR_SEARCH_KEY;  // computed: refused, the others are set
  values[2].Value.bin = {1, reinterpret_cast<LPBYTE>(wideAddress)};
  // A refused property does not fail the call; it is reported in `problems` while the others take
  // effect.
  ASSERT_EQ(bob->SetProps(3, values, &problems), S_OK);
  ASSERT_NE(problems, nullptr);
  ASSERT_EQ(problems->cProblem, 1u);
  // The index is the position in the array passed in, not in the list of problems.
  EXPECT_EQ(problems->aProblem[0].ulIndex, 2u);
  EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_COMPUTED);
  // The problem block belongs to the caller.
  MAPIFreeBuffer(problems);
  SizedSPropTagArray(1, addrType) = {1, {PR_ADDRTYPE_A}};
  // Without an out pointer for problems, refusals would go unreported, which SetProps and
  // DeleteProps both allow.
  ASSERT_EQ(bob->DeleteProps(reinterpret_cast<LPSPropTagArray>(&addrType), nullptr), S_OK);
  ASSERT_EQ(bob->SaveChanges(0), S_OK);
  EXPECT_EQ(bob->SetProps(1, &title, nullptr), MAPI_E_NO_ACCESS);  // not kept open

  book_.reset();
  ASSERT_EQ(CreateAddressBook(path_, nullptr, book_.put()), S_OK);
  auto saved = Open<IMailUser>(MAPI_MAILUSER, bob_);
  EXPECT_EQ(Prop(saved.get(), PR_TITLE_A), "Engineer");
  EXPECT_EQ(Prop(saved.get(), PR_EMAIL_ADDRESS_A), "bob.stone@example.org");  // as 8-bit text
  EXPECT_EQ(Prop(saved.get(), PR_ADDRTYPE_A), "<none>");
  EXPECT_EQ(Prop(saved.get(), PR_SEARCH_KEY), "<none>");  // no address type, no search key
}

// Deletes by a list of identifiers, one that exists and one that does not, first through the wrong
// container and then through the right one.
TEST_F(WritableAddressBookTest, DeleteEntriesRemovesThisContainersEntriesAndTheirMemberships) {
  auto contacts = Open<IABContainer>(MAPI_ABCONT, contacts_);
  auto other = Open<IABContainer>(MAPI_ABCONT, other_);
  // Opened ahead of the deletion on purpose, to be saved after it at the end of the test.
  auto modifying = Open<IMailUser>(MAPI_MAILUSER, bob_, MAPI_MODIFY);
  std::string ids[] = {EncodeEntryId({MAPI_MAILUSER, bob_}), EncodeEntryId({MAPI_MAILUSER, 999})};
  SBinary bins[2];
  for (int i = 0; i < 2; ++i) {
    // Only points into the strings, so `ids` must stay alive and unchanged until the last
    // DeleteEntries call.
    bins[i] = {static_cast<ULONG>(ids[i].size()), reinterpret_cast<LPBYTE>(ids[i].data())};
  }
  ENTRYLIST list{2, bins};
  // Another container holds neither: nothing is deleted.
  EXPECT_EQ(other->DeleteEntries(&list, 0), MAPI_W_PARTIAL_COMPLETION);
  EXPECT_EQ(Contents(contacts.get()).size(), 2u);
  // Partial again, but for another reason: Bob is deleted this time and only the second identifier
  // fails.
  EXPECT_EQ(contacts->DeleteEntries(&list, 0), MAPI_W_PARTIAL_COMPLETION);  // 999 names nothing
  EXPECT_THAT(Contents(contacts.get()), ElementsAre(ElementsAre("Team", "<none>", "<none>")));
  auto team = Open<IDistList>(MAPI_DISTLIST, team_);
  // Team itself remains, but its membership row went away with the user.
  EXPECT_THAT(Contents(team.get()), IsEmpty());
  // An object opened before the deletion cannot bring it back.
  EXPECT_EQ(modifying->SaveChanges(0), MAPI_E_OBJECT_DELETED);
  EXPECT_EQ(Contents(contacts.get()).size(), 1u);
  ExpectDatabaseConsistent();
}

}  // namespace
}  // namespace qv::addrbook
