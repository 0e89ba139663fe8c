/*
 * Tests the address book through its MAPI interfaces against a real database file. The fixture
 * fills the file through AbDatabase, then opens it again with CreateAddressBook; the tests encode
 * identifiers from the row ids kept in the fixture, open objects with them and compare tables,
 * properties and streams with what was stored. Some tests open a second AbDatabase on the same
 * file while the address book is in use, so they also rely on later writes being visible through
 * it. SetUp has to finish before an id member means anything.
 */
#include "addrbook/address_book.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addrbook/ab_database.h"
#include "addrbook/ab_entry_id.h"
#include "mapi/mapi.h"
#include "src/com_object.h"
#include "src/mapi_memory.h"
#include "temp_home.h"

namespace qv::addrbook {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Makes a text or binary property. The type is taken from the low half of the tag, so tag and
// value cannot disagree; the bytes are kept with their length and may contain zeros.
store::Property Text(ULONG tag, std::string text) {
  store::Property p;
  p.tag = tag;
  p.value.type = PROP_TYPE(tag);
  p.value.bytes = std::move(text);
  return p;
}

// Makes a number or boolean property; both kinds travel in the same integer field and only the
// type taken from the tag tells them apart.
store::Property Integer(ULONG tag, int64_t value) {
  store::Property p;
  p.tag = tag;
  p.value.type = PROP_TYPE(tag);
  p.value.integer = value;
  return p;
}

// The 51 address-book properties of the field catalogue, with a distinct value each.
std::vector<store::Property> AllCatalogueProperties() {
  std::vector<store::Property> properties;
  for (ULONG tag :
       {0x3001001Eu, 0x3002001Eu, 0x3003001Eu, 0x3004001Eu, 0x3A00001Eu, 0x3A02001Eu, 0x3A03000Bu,
        0x3A04000Bu, 0x3A05001Eu, 0x3A06001Eu, 0x3A07001Eu, 0x3A08001Eu, 0x3A09001Eu, 0x3A0A001Eu,
        0x3A0B001Eu, 0x3A0C001Eu, 0x3A0D001Eu, 0x3A0E000Bu, 0x3A0F001Eu, 0x3A10001Eu, 0x3A11001Eu,
        0x3A13001Eu, 0x3A15001Eu, 0x3A16001Eu, 0x3A17001Eu, 0x3A18001Eu, 0x3A19001Eu, 0x3A1A001Eu,
        0x3A1B001Eu, 0x3A1C001Eu, 0x3A1D001Eu, 0x3A1E001Eu, 0x3A1F001Eu, 0x3A20001Eu, 0x3A21001Eu,
        0x3A220102u, 0x3A23001Eu, 0x3A24001Eu, 0x3A25001Eu, 0x3A26001Eu, 0x3A27001Eu, 0x3A28001Eu,
        0x3A29001Eu, 0x3A2A001Eu, 0x3A2B001Eu, 0x3A2C001Eu, 0x3A2D001Eu, 0x3A2E001Eu, 0x3A2F001Eu,
        0x3A30001Eu, 0x3A40000Bu}) {
    // The text is 17 characters plus the terminator, such as "value of 3A00001E", so 32 bytes are
    // ample. Having the tag in the value means that a mix-up between two text properties shows up
    // as a mismatch.
    char text[32];
    std::snprintf(text, sizeof text, "value of %08X", tag);
    switch (PROP_TYPE(tag)) {
      case PT_BOOLEAN:
        // An odd property id gives 1 and an even one 0: 0x3A03 becomes true, while 0x3A04, 0x3A0E
        // and 0x3A40 become false. Both truth values are therefore read back.
        properties.push_back(Integer(tag, PROP_ID(tag) % 2));
        break;
      case PT_BINARY:
        // The length is given explicitly because the third byte is zero; built from the literal
        // alone, the string would stop after two bytes.
        properties.push_back(Text(tag, std::string("\x30\x82\x00\x01", 4)));
        break;
      default:
        properties.push_back(Text(tag, text));
        break;
    }
  }
  // The address must be one an address has: the search key is made of it.
  for (auto& p : properties) {
    if (p.tag == PR_ADDRTYPE_A) p.value.bytes = "SMTP";
    if (p.tag == PR_EMAIL_ADDRESS_A) p.value.bytes = "ann.lee@example.com";
    if (p.tag == PR_DISPLAY_NAME_A) p.value.bytes = "Ann Lee";
  }
  return properties;
}

// A small address book:
//   Global Address List: Ann Lee (all 51 properties), Bob Stone, Sales team (list: Bob, Cy, Ann)
//     Europe: Dora Kent
//   Personal Address Book: Cy Marsh, Friends (private list: Dora, Sales team)
class AddressBookTest : public ::testing::Test {
 protected:
  // Builds the sample through a connection of its own. Parents are created before their children
  // because Create needs the parent's id, and 0 stands for the root. A failed ASSERT here keeps
  // the test body from running, so tests need not check the ids.
  void SetUp() override {
    path_ = dir_.path() / "ab.db";
    std::unique_ptr<AbDatabase> db;
    ASSERT_EQ(AbDatabase::Open(path_, &db), S_OK);
    ASSERT_EQ(db->Create(MAPI_ABCONT, 0, "",
                         {Text(PR_DISPLAY_NAME_A, "Global Address List"),
                          Integer(PR_DISPLAY_TYPE, DT_GLOBAL)},
                         &gal_),
              S_OK);
    // Europe gets no display type and is the only nested container, which is what gives the Global
    // Address List its AB_SUBCONTAINERS flag and a second level in the hierarchy.
    ASSERT_EQ(db->Create(MAPI_ABCONT, gal_, "", {Text(PR_DISPLAY_NAME_A, "Europe")}, &europe_),
              S_OK);
    ASSERT_EQ(db->Create(MAPI_ABCONT, 0, "",
                         {Text(PR_DISPLAY_NAME_A, "Personal Address Book"),
                          Integer(PR_DISPLAY_TYPE, DT_MODIFIABLE)},
                         &pab_),
              S_OK);
    ASSERT_EQ(db->Create(MAPI_MAILUSER, gal_, "ann", AllCatalogueProperties(), &ann_), S_OK);
    ASSERT_EQ(db->Create(MAPI_MAILUSER, gal_, "bob", User("Bob Stone", "bob@example.com"), &bob_),
              S_OK);
    // No display type is stored for this list, unlike Friends below, so the DT_DISTLIST that the
    // contents test expects has to come from the object type.
    ASSERT_EQ(
        db->Create(MAPI_DISTLIST, gal_, "sales", {Text(PR_DISPLAY_NAME_A, "Sales team")}, &sales_),
        S_OK);
    ASSERT_EQ(
        db->Create(MAPI_MAILUSER, europe_, "dora", User("Dora Kent", "dora@example.eu"), &dora_),
        S_OK);
    ASSERT_EQ(db->Create(MAPI_MAILUSER, pab_, "cy", User("Cy Marsh", "cy@home.example"), &cy_),
              S_OK);
    ASSERT_EQ(db->Create(MAPI_DISTLIST, pab_, "friends",
                         {Text(PR_DISPLAY_NAME_A, "Friends"),
                          Integer(PR_DISPLAY_TYPE, DT_PRIVATE_DISTLIST)},
                         &friends_),
              S_OK);
    // Bob, Cy, Ann is neither the order of the names nor the order of creation, so a member table
    // that sorts by either one fails the test. Cy lives in another container, which shows that
    // membership does not depend on the parent.
    for (int64_t member : {bob_, cy_, ann_}) ASSERT_EQ(db->AddMember(sales_, member), S_OK);
    for (int64_t member : {dora_, sales_}) ASSERT_EQ(db->AddMember(friends_, member), S_OK);
    db.reset();
    // The session is null, so whatever these tests call has to work without one.
    ASSERT_EQ(CreateAddressBook(path_, nullptr, book_.put()), S_OK);
  }

  // The three properties of a plain mail user. No search key is stored: the tests that read one
  // depend on its being derived from address type and address.
  static std::vector<store::Property> User(const std::string& name, const std::string& address) {
    return {Text(PR_DISPLAY_NAME_A, name), Text(PR_ADDRTYPE_A, "SMTP"),
            Text(PR_EMAIL_ADDRESS_A, address)};
  }

  // The identifier carries the object type as well as the id, and both must match the stored
  // object: Bob's id encoded as a distribution list does not open.
  static std::string EntryIdOf(ULONG type, int64_t id) { return EncodeEntryId({type, id}); }

  // Opens an entry and hands its single reference to the returned pointer. An empty identifier
  // opens the root container, and a null iid asks for the object's default interface. Failure is
  // reported with EXPECT, since ASSERT cannot be used in a function that returns a value; the
  // caller then gets whatever pointer OpenEntry left.
  template <typename T>
  MapiPtr<T> Open(const std::string& entryId, const IID* iid, ULONG* type = nullptr) {
    ULONG objectType = 0;
    LPUNKNOWN unknown = nullptr;
    const HRESULT hr =
        book_->OpenEntry(static_cast<ULONG>(entryId.size()),
                         reinterpret_cast<LPENTRYID>(const_cast<char*>(entryId.data())), iid, 0,
                         &objectType, &unknown);
    EXPECT_EQ(hr, S_OK);
    if (type != nullptr) *type = objectType;
    // The cast checks nothing: T has to be the interface that iid names, or a base of it such as
    // IMAPIContainer for a list. With a null iid it has to fit the object's default interface.
    return MapiPtr<T>(reinterpret_cast<T*>(unknown));
  }

  // The named columns of every row of `table`, texts and numbers as text.
  static std::vector<std::vector<std::string>> Rows(IMAPITable* table, std::vector<ULONG> columns) {
    // The tag array ends in a variable-length part, so its size is computed from the number of
    // columns instead of taken from sizeof.
    auto tags = mapi::AllocateBuffer<SPropTagArray>(CbNewSPropTagArray(columns.size()));
    tags->cValues = static_cast<ULONG>(columns.size());
    std::copy(columns.begin(), columns.end(), tags->aulPropTag);
    LPSRowSet rows = nullptr;
    // No restriction and no sort order are passed, so the rows come in the table's own order,
    // which is what the ordered expectations check.
    EXPECT_EQ(HrQueryAllRows(table, tags.get(), nullptr, nullptr, 0, &rows), S_OK);
    std::vector<std::vector<std::string>> out;
    for (ULONG r = 0; rows != nullptr && r < rows->cRows; ++r) {
      std::vector<std::string> row;
      for (ULONG c = 0; c < rows->aRow[r].cValues; ++c) {
        const SPropValue& v = rows->aRow[r].lpProps[c];
        switch (PROP_TYPE(v.ulPropTag)) {
          case PT_STRING8:
            row.emplace_back(v.Value.lpszA);
            break;
          case PT_LONG:
            row.push_back(std::to_string(v.Value.l));
            break;
          case PT_BINARY:
            // Copied with its length, so that an entry identifier containing zero bytes survives
            // and can be passed straight back to Open.
            row.emplace_back(reinterpret_cast<char*>(v.Value.bin.lpb), v.Value.bin.cb);
            break;
          default:
            // A column the row lacks comes back with type PT_ERROR and lands here, keeping its
            // place in the row so that later columns do not shift.
            row.emplace_back("<none>");
            break;
        }
      }
      out.push_back(std::move(row));
    }
    FreeProws(rows);
    return out;
  }

  // Members are destroyed in reverse order, so book_ gives up the address book before dir_, which
  // holds its database file, goes away. Keep dir_ ahead of book_.
  qv::testing::TempDir dir_;
  std::filesystem::path path_;
  MapiPtr<IAddrBook> book_;
  int64_t gal_ = 0, europe_ = 0, pab_ = 0, ann_ = 0, bob_ = 0, sales_ = 0, dora_ = 0, cy_ = 0,
          friends_ = 0;
};

// Without CONVENIENT_DEPTH only the direct children of the root appear. With it the whole tree is
// listed, each container followed by its descendants: Europe, at depth 1, comes right after its
// parent and before the Personal Address Book.
TEST_F(AddressBookTest, RootHierarchyListsTopContainersAndConvenientDepthListsAll) {
  auto root = Open<IABContainer>("", &IID_IABContainer);
  ASSERT_TRUE(root);
  MapiPtr<IMAPITable> table;
  ASSERT_EQ(root->GetHierarchyTable(0, table.put()), S_OK);
  EXPECT_THAT(
      Rows(table.get(), {PR_DISPLAY_NAME_A, PR_DEPTH, PR_CONTAINER_FLAGS, PR_DISPLAY_TYPE}),
      ElementsAre(
          ElementsAre("Global Address List", "0",
                      std::to_string(AB_RECIPIENTS | AB_UNMODIFIABLE | AB_SUBCONTAINERS),
                      std::to_string(DT_GLOBAL)),
          ElementsAre("Personal Address Book", "0", std::to_string(AB_RECIPIENTS | AB_UNMODIFIABLE),
                      std::to_string(DT_MODIFIABLE))));
  ASSERT_EQ(root->GetHierarchyTable(CONVENIENT_DEPTH, table.put()), S_OK);
  EXPECT_THAT(Rows(table.get(), {PR_DISPLAY_NAME_A, PR_DEPTH}),
              ElementsAre(ElementsAre("Global Address List", "0"), ElementsAre("Europe", "1"),
                          ElementsAre("Personal Address Book", "0")));
}

// Takes the identifier from the table row instead of encoding it, as a client walking the
// hierarchy would, so the row's PR_ENTRYID has to be one that OpenEntry accepts.
TEST_F(AddressBookTest, NestedContainerOpensFromItsParentsHierarchyRow) {
  auto gal = Open<IABContainer>(EntryIdOf(MAPI_ABCONT, gal_), &IID_IABContainer);
  MapiPtr<IMAPITable> table;
  ASSERT_EQ(gal->GetHierarchyTable(0, table.put()), S_OK);
  const auto rows = Rows(table.get(), {PR_DISPLAY_NAME_A, PR_ENTRYID});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "Europe");
  ULONG type = 0;
  auto europe = Open<IABContainer>(rows[0][1], &IID_IABContainer, &type);
  EXPECT_EQ(type, MAPI_ABCONT);
  ASSERT_EQ(europe->GetContentsTable(0, table.put()), S_OK);
  EXPECT_THAT(Rows(table.get(), {PR_DISPLAY_NAME_A}), ElementsAre(ElementsAre("Dora Kent")));
}

TEST_F(AddressBookTest, ContentsShowUsersAndListsWithTheirDisplayTypes) {
  struct Case {
    int64_t container;
    std::vector<std::vector<std::string>> rows;
  };
  // The numbers are display type, then object type: 0 and 6 for a mail user, 1 and 8 for a
  // distribution list, 5 and 8 for a private one. Europe and Dora are absent from the first case,
  // since contents hold neither subcontainers nor their entries.
  const Case cases[] = {
      {gal_, {{"Ann Lee", "0", "6"}, {"Bob Stone", "0", "6"}, {"Sales team", "1", "8"}}},
      {pab_, {{"Cy Marsh", "0", "6"}, {"Friends", "5", "8"}}},
  };
  for (const auto& c : cases) {
    auto container = Open<IABContainer>(EntryIdOf(MAPI_ABCONT, c.container), nullptr);
    MapiPtr<IMAPITable> table;
    ASSERT_EQ(container->GetContentsTable(0, table.put()), S_OK);
    EXPECT_EQ(Rows(table.get(), {PR_DISPLAY_NAME_A, PR_DISPLAY_TYPE, PR_OBJECT_TYPE}), c.rows);
  }
}

// Nested lists are not expanded: Friends shows Sales team as one row and not its three members.
// The object type stays MAPI_DISTLIST even when the list is opened as a container.
TEST_F(AddressBookTest, DistributionListContentsAreItsMembersInOrder) {
  struct Case {
    int64_t list;
    const IID* iid;
    std::vector<std::string> members;
  };
  const Case cases[] = {
      // Members from another container, and a list inside a list.
      {sales_, &IID_IDistList, {"Bob Stone", "Cy Marsh", "Ann Lee"}},
      {friends_, &IID_IDistList, {"Dora Kent", "Sales team"}},
      // The driver opens lists as containers.
      {sales_, &IID_IABContainer, {"Bob Stone", "Cy Marsh", "Ann Lee"}},
  };
  for (const auto& c : cases) {
    ULONG type = 0;
    auto list = Open<IMAPIContainer>(EntryIdOf(MAPI_DISTLIST, c.list), c.iid, &type);
    ASSERT_TRUE(list);
    EXPECT_EQ(type, MAPI_DISTLIST);
    MapiPtr<IMAPITable> table;
    ASSERT_EQ(list->GetContentsTable(0, table.put()), S_OK);
    std::vector<std::string> names;
    for (const auto& row : Rows(table.get(), {PR_DISPLAY_NAME_A})) names.push_back(row[0]);
    EXPECT_EQ(names, c.members);
    EXPECT_EQ(list->GetHierarchyTable(0, table.put()), MAPI_E_NO_SUPPORT);
  }
}

TEST_F(AddressBookTest, MailUserHasAllFiftyOneCatalogueProperties) {
  auto user = Open<IMailUser>(EntryIdOf(MAPI_MAILUSER, ann_), &IID_IMailUser);
  const auto expected = AllCatalogueProperties();
  auto tags = mapi::AllocateBuffer<SPropTagArray>(CbNewSPropTagArray(expected.size()));
  tags->cValues = static_cast<ULONG>(expected.size());
  for (size_t i = 0; i < expected.size(); ++i) tags->aulPropTag[i] = expected[i].tag;
  ASSERT_EQ(tags->cValues, 51u);
  ULONG count = 0;
  LPSPropValue values = nullptr;
  // S_OK matters here: GetProps answers MAPI_W_ERRORS_RETURNED when a requested property is
  // missing, so this already demands that all of them exist. Values come back in the order of the
  // requested tags, which lets the loop compare by index.
  ASSERT_EQ(user->GetProps(tags.get(), 0, &count, &values), S_OK);
  mapi::ProviderBuffer<SPropValue> holder(values);
  ASSERT_EQ(count, 51u);
  for (ULONG i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    // Fatal on purpose: the switch picks a union member by the expected type, and a PT_ERROR value
    // read as a string would follow a pointer that is not there.
    ASSERT_EQ(values[i].ulPropTag, expected[i].tag);
    switch (PROP_TYPE(expected[i].tag)) {
      case PT_BOOLEAN:
        EXPECT_EQ(values[i].Value.b, expected[i].value.integer);
        break;
      case PT_BINARY:
        EXPECT_EQ(
            std::string(reinterpret_cast<char*>(values[i].Value.bin.lpb), values[i].Value.bin.cb),
            expected[i].value.bytes);
        break;
      default:
        EXPECT_STREQ(values[i].Value.lpszA, expected[i].value.bytes.c_str());
        break;
    }
  }
}

TEST_F(AddressBookTest, PropertiesOpenAsReadOnlyStreamsThatHoldTheirObject) {
  auto user = Open<IMailUser>(EntryIdOf(MAPI_MAILUSER, ann_), &IID_IMailUser);
  ASSERT_TRUE(user);
  // What a stream of each property shows: texts without their terminator, binaries whole.
  struct Readable {
    ULONG tag;
    std::string bytes;
  };
  const Readable readable[] = {
      {PR_COMMENT_A, "value of 3004001E"},
      {PR_DISPLAY_NAME_A, "Ann Lee"},
      {0x3A220102u, std::string("\x30\x82\x00\x01", 4)},
  };
  for (const Readable& r : readable) {
    SCOPED_TRACE(r.tag);
    LPUNKNOWN unknown = nullptr;
    ASSERT_EQ(user->OpenProperty(r.tag, &IID_IStream, 0, 0, &unknown), S_OK);
    MapiPtr<IStream> stream(static_cast<IStream*>(unknown));
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, r.bytes.size());
    // Eight bytes more than the property holds, so a stream that also delivered a terminator or
    // stray bytes would return a larger count and fail the comparison. "Ann Lee" must give exactly
    // 7 of the 15 bytes asked for.
    std::string read(r.bytes.size() + 8, '\0');
    ULONG got = 0;
    ASSERT_EQ(stream->Read(read.data(), static_cast<ULONG>(read.size()), &got), S_OK);
    EXPECT_EQ(read.substr(0, got), r.bytes);
    // Starts at a value other than zero, so the check below proves that the refused write sets the
    // count itself.
    ULONG written = 7;
    EXPECT_EQ(stream->Write("x", 1, &written), STG_E_ACCESSDENIED);
    EXPECT_EQ(written, 0u);
  }
  // What is refused, with the out-pointer cleared.
  struct Refused {
    const char* what;
    ULONG tag;
    const IID* iid;
    ULONG options, flags;
    HRESULT hr;
  };
  // The tag must match in type as well as id, so the comment asked for as binary counts as not
  // found. A property that exists but is a number gives MAPI_E_NO_SUPPORT instead, as does an
  // interface other than IStream.
  const Refused refused[] = {
      {"a stream to write", PR_COMMENT_A, &IID_IStream, 0, MAPI_MODIFY, MAPI_E_NO_ACCESS},
      {"a stream to create", PR_COMMENT_A, &IID_IStream, 0, MAPI_CREATE, MAPI_E_NO_ACCESS},
      {"a read-write stream", PR_COMMENT_A, &IID_IStream, STGM_READWRITE, 0, MAPI_E_NO_ACCESS},
      {"another type of the property", PROP_TAG(PT_BINARY, PROP_ID(PR_COMMENT_A)), &IID_IStream, 0,
       0, MAPI_E_NOT_FOUND},
      {"a property the user lacks", PR_BODY_A, &IID_IStream, 0, 0, MAPI_E_NOT_FOUND},
      {"a number", PR_DISPLAY_TYPE, &IID_IStream, 0, 0, MAPI_E_NO_SUPPORT},
      {"another interface", PR_COMMENT_A, &IID_IMAPITable, 0, 0, MAPI_E_NO_SUPPORT},
      {"no interface", PR_COMMENT_A, nullptr, 0, 0, MAPI_E_INVALID_PARAMETER},
  };
  for (const Refused& r : refused) {
    // Any non-null pointer will do; it is never followed and only shows that a refusal clears the
    // result.
    LPUNKNOWN unknown = reinterpret_cast<LPUNKNOWN>(this);
    EXPECT_EQ(user->OpenProperty(r.tag, r.iid, r.options, r.flags, &unknown), r.hr) << r.what;
    EXPECT_EQ(unknown, nullptr) << r.what;
  }
  // The stream keeps the user alive after the caller's own reference is gone.
  LPUNKNOWN unknown = nullptr;
  ASSERT_EQ(user->OpenProperty(PR_COMMENT_A, &IID_IStream, 0, 0, &unknown), S_OK);
  MapiPtr<IStream> stream(static_cast<IStream*>(unknown));
  // Three references: the caller's, the open stream's and the one just added. The streams of the
  // loop above must have given theirs back, or the count would be higher.
  EXPECT_EQ(user->AddRef(), 3u);
  EXPECT_EQ(user->Release(), 2u);
  // Drops the caller's reference, leaving the stream's as the last one; the read that follows
  // fails if the stream does not own the object it reads from.
  user = MapiPtr<IMailUser>();
  char head[5] = {};
  ULONG got = 0;
  ASSERT_EQ(stream->Read(head, 5, &got), S_OK);
  EXPECT_EQ(std::string(head, got), "value");
}

TEST_F(AddressBookTest, SearchKeyIsAddressTypeColonAddressInUpperCaseWithNul) {
  struct Case {
    std::string addressType, address, key;
  };
  // The lengths count the closing zero byte, which is part of the key: "SMTP:" is 5, the address
  // 19, the zero 1, together 25. Only ASCII letters are raised, so the two bytes of "ü" stay as
  // they are and that key has 21 bytes. An empty address still gives a key, "FAX:" and the zero.
  const Case cases[] = {
      {"SMTP", "ann.lee@example.com", std::string("SMTP:ANN.LEE@EXAMPLE.COM\0", 25)},
      {"smtp", "MiXeD@Case.Org", std::string("SMTP:MIXED@CASE.ORG\0", 20)},
      {"EX", "/o=Org/cn=Jürgen", std::string("EX:/O=ORG/CN=JüRGEN\0", 21)},
      {"FAX", "", std::string("FAX:\0", 5)},
  };
  for (const auto& c : cases) {
    std::unique_ptr<AbDatabase> db;
    // Written through a second connection while book_ has the file open; the new user must be
    // found without opening the address book again.
    ASSERT_EQ(AbDatabase::Open(path_, &db), S_OK);
    int64_t id = 0;
    ASSERT_EQ(db->Create(MAPI_MAILUSER, gal_, "",
                         {Text(PR_DISPLAY_NAME_A, "x"), Text(PR_ADDRTYPE_A, c.addressType),
                          Text(PR_EMAIL_ADDRESS_A, c.address)},
                         &id),
              S_OK);
    auto user = Open<IMailUser>(EntryIdOf(MAPI_MAILUSER, id), nullptr);
    LPSPropValue key = nullptr;
    ASSERT_EQ(HrGetOneProp(user.get(), PR_SEARCH_KEY, &key), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key->Value.bin.lpb), key->Value.bin.cb), c.key);
    MAPIFreeBuffer(key);
  }
  // Without an address there is no search key.
  auto list = Open<IDistList>(EntryIdOf(MAPI_DISTLIST, sales_), nullptr);
  LPSPropValue key = nullptr;
  EXPECT_EQ(HrGetOneProp(list.get(), PR_SEARCH_KEY, &key), MAPI_E_NOT_FOUND);
}

TEST_F(AddressBookTest, ContentsRestrictedOnSearchKeyFindTheUser) {
  auto gal = Open<IABContainer>(EntryIdOf(MAPI_ABCONT, gal_), nullptr);
  MapiPtr<IMAPITable> table;
  ASSERT_EQ(gal->GetContentsTable(0, table.put()), S_OK);
  // The terminator belongs to the compared bytes: 20 characters and the zero make 21. The string
  // must outlive the Restrict call, because the restriction points into it.
  std::string key("SMTP:BOB@EXAMPLE.COM\0", 21);
  SPropValue value{};
  value.ulPropTag = PR_SEARCH_KEY;
  value.Value.bin.cb = static_cast<ULONG>(key.size());
  value.Value.bin.lpb = reinterpret_cast<LPBYTE>(key.data());
  SRestriction restriction{};
  restriction.rt = RES_PROPERTY;
  restriction.res.resProperty = {RELOP_EQ, PR_SEARCH_KEY, &value};
  // Restricts on a column that is derived and not among the columns read afterwards, so the table
  // has to work the key out for the comparison itself.
  ASSERT_EQ(table->Restrict(&restriction, 0), S_OK);
  EXPECT_THAT(Rows(table.get(), {PR_DISPLAY_NAME_A}), ElementsAre(ElementsAre("Bob Stone")));
}

TEST_F(AddressBookTest, SearchPathRowsCarryContainerEntryIdInThirdColumn) {
  // No stored path: every container in hierarchy order.
  LPSRowSet rows = nullptr;
  ASSERT_EQ(book_->GetSearchPath(0, &rows), S_OK);
  std::vector<std::string> names;
  for (ULONG r = 0; r < rows->cRows; ++r) {
    // Read by position and not looked up by tag, because the place of the column is part of what
    // is tested: the name comes first and the entry identifier third.
    const SPropValue& id = rows->aRow[r].lpProps[2];
    ASSERT_EQ(id.ulPropTag, PR_ENTRYID);
    auto container = Open<IABContainer>(
        std::string(reinterpret_cast<char*>(id.Value.bin.lpb), id.Value.bin.cb), &IID_IABContainer);
    LPSPropValue name = nullptr;
    ASSERT_EQ(HrGetOneProp(container.get(), PR_DISPLAY_NAME_A, &name), S_OK);
    names.emplace_back(name->Value.lpszA);
    MAPIFreeBuffer(name);
  }
  FreeProws(rows);
  EXPECT_THAT(names, ElementsAre("Global Address List", "Europe", "Personal Address Book"));

  // A stored path, in its own order.
  std::unique_ptr<AbDatabase> db;
  ASSERT_EQ(AbDatabase::Open(path_, &db), S_OK);
  // The reverse of the hierarchy order and without Europe, so neither the default path nor a
  // sorted one could pass.
  ASSERT_EQ(db->SetSearchPath({pab_, gal_}), S_OK);
  ASSERT_EQ(book_->GetSearchPath(0, &rows), S_OK);
  ASSERT_EQ(rows->cRows, 2u);
  EXPECT_STREQ(rows->aRow[0].lpProps[0].Value.lpszA, "Personal Address Book");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rows->aRow[1].lpProps[2].Value.bin.lpb),
                        rows->aRow[1].lpProps[2].Value.bin.cb),
            EntryIdOf(MAPI_ABCONT, gal_));
  FreeProws(rows);
}

TEST_F(AddressBookTest, OpenEntryRefusesForeignIdentifiersAndWrongInterfaces) {
  struct Case {
    std::string entryId;
    const IID* iid;
    HRESULT expected;
  };
  std::string foreign = EntryIdOf(MAPI_MAILUSER, bob_);
  foreign[5] ^= 0x01;  // another provider's UID
  // In order: a changed provider UID; an identifier cut after the 4 flag bytes and 16 UID bytes,
  // leaving no type or id; an id that does not exist; and an id that exists under another type.
  // The last three name real objects and fail only on the interface.
  const Case cases[] = {
      {foreign, nullptr, MAPI_E_UNKNOWN_ENTRYID},
      {EntryIdOf(MAPI_MAILUSER, bob_).substr(0, 20), nullptr, MAPI_E_UNKNOWN_ENTRYID},
      {EntryIdOf(MAPI_MAILUSER, 9999), nullptr, MAPI_E_UNKNOWN_ENTRYID},
      {EntryIdOf(MAPI_DISTLIST, bob_), nullptr, MAPI_E_UNKNOWN_ENTRYID},
      {EntryIdOf(MAPI_MAILUSER, bob_), &IID_IABContainer, MAPI_E_INTERFACE_NOT_SUPPORTED},
      {EntryIdOf(MAPI_ABCONT, gal_), &IID_IDistList, MAPI_E_INTERFACE_NOT_SUPPORTED},
      {EntryIdOf(MAPI_ABCONT, gal_), &IID_IMessage, MAPI_E_INTERFACE_NOT_SUPPORTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "expected " << std::hex << c.expected);
    // Both results start with values other than the expected ones, so the checks show that a
    // refusal clears the object type along with the pointer.
    ULONG type = 99;
    LPUNKNOWN unknown = reinterpret_cast<LPUNKNOWN>(&type);
    EXPECT_EQ(book_->OpenEntry(static_cast<ULONG>(c.entryId.size()),
                               reinterpret_cast<LPENTRYID>(const_cast<char*>(c.entryId.data())),
                               c.iid, 0, &type, &unknown),
              c.expected);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(type, 0u);
  }
}

TEST_F(AddressBookTest, CompareEntryIdsByObject) {
  struct Case {
    std::string a, b;
    ULONG same;
  };
  std::string flagged = EntryIdOf(MAPI_MAILUSER, bob_);
  flagged[0] = 0x01;  // flag bytes do not take part
  // The empty identifier stands for the root and equals the encoded container with id 0, but no
  // other container.
  const Case cases[] = {
      {EntryIdOf(MAPI_MAILUSER, bob_), EntryIdOf(MAPI_MAILUSER, bob_), TRUE},
      {EntryIdOf(MAPI_MAILUSER, bob_), flagged, TRUE},
      {EntryIdOf(MAPI_MAILUSER, bob_), EntryIdOf(MAPI_MAILUSER, ann_), FALSE},
      {"", EntryIdOf(MAPI_ABCONT, 0), TRUE},
      {"", EntryIdOf(MAPI_ABCONT, gal_), FALSE},
  };
  for (const auto& c : cases) {
    // Neither TRUE nor FALSE, so a comparison that returns S_OK without setting the result is
    // noticed.
    ULONG result = 7;
    EXPECT_EQ(book_->CompareEntryIDs(static_cast<ULONG>(c.a.size()),
                                     reinterpret_cast<LPENTRYID>(const_cast<char*>(c.a.data())),
                                     static_cast<ULONG>(c.b.size()),
                                     reinterpret_cast<LPENTRYID>(const_cast<char*>(c.b.data())), 0,
                                     &result),
              S_OK);
    EXPECT_EQ(result, c.same);
  }
}

TEST_F(AddressBookTest, ReferenceCountsAndInterfaces) {
  auto list = Open<IDistList>(EntryIdOf(MAPI_DISTLIST, sales_), &IID_IDistList);
  ASSERT_TRUE(list);
  // The count of 2 shows that OpenEntry hands out exactly one reference and that the smart pointer
  // took it over without adding another.
  EXPECT_EQ(list->AddRef(), 2u);
  EXPECT_EQ(list->Release(), 1u);
  // A list answers as a container too, and back.
  IABContainer* container = nullptr;
  ASSERT_EQ(list->QueryInterface(IID_IABContainer, reinterpret_cast<void**>(&container)), S_OK);
  // QueryInterface adds a reference for each pointer it returns; the holders release these when
  // the test ends.
  MapiPtr<IABContainer> held(container);
  IDistList* again = nullptr;
  ASSERT_EQ(container->QueryInterface(IID_IDistList, reinterpret_cast<void**>(&again)), S_OK);
  MapiPtr<IDistList> heldAgain(again);
  // Unknown interfaces clear the out-pointer; a container is no list.
  for (const IID* iid : {&IID_IMessage, &IID_IMAPIFolder, &IID_IMailUser}) {
    void* out = this;
    EXPECT_EQ(list->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  auto gal = Open<IABContainer>(EntryIdOf(MAPI_ABCONT, gal_), nullptr);
  void* out = this;
  EXPECT_EQ(gal->QueryInterface(IID_IDistList, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The list and the container are still open here, yet the count is 2 after one AddRef: objects
  // opened from the address book hold no counted reference to it.
  EXPECT_EQ(book_->AddRef(), 2u);
  EXPECT_EQ(book_->Release(), 1u);
}

// An existing file with foreign content must be refused, whereas a missing one would be created.
// The inner block closes the stream, so the text is on disk before CreateAddressBook reads it.
TEST(AddressBookFileTest, FileThatIsNotAnAddressBookIsRefused) {
  qv::testing::TempDir dir;
  const auto path = dir.path() / "other.db";
  {
    std::ofstream out(path);
    // The padding brings the file past the 100-byte header of an SQLite database, so it is refused
    // for its content and not for being too short.
    out << "this is no database, just text that is long enough to look at" << std::string(200, 'x');
  }
  MapiPtr<IAddrBook> book;
  EXPECT_EQ(CreateAddressBook(path, nullptr, book.put()), MAPI_E_CORRUPT_DATA);
  EXPECT_FALSE(book);
}

}  // namespace
}  // namespace qv::addrbook
