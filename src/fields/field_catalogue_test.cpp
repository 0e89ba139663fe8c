/*
 * Checks the field lists a report table offers, first from the fixed tables alone, then built from
 * folders of a store set up for each test. The folder tests first give the store the property
 * names it should know, then build a list and compare its size, shapes and identifiers. Calls to
 * MAPI are made to fail one at a time, and the folder's messages are counted afterwards to show
 * that the build left no probe message. The document-summary identifiers are process-wide state,
 * so expectations about them come after a build for the folder at hand.
 */
#include "fields/field_catalogue.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "mapi/testing/store_fixture.h"

namespace {

// Returns the first field with exactly this name, case included, or null. The pointer goes into
// the list, so it is valid only while the list lives and is not changed.
const CatalogueField* Find(const FieldList& fields, const std::string& name) {
  auto it = std::find_if(fields.begin(), fields.end(),
                         [&](const CatalogueField& f) { return f.name == name; });
  return it == fields.end() ? nullptr : &*it;
}

// Each case compares a whole shape, so a row also fixes which of type, width, length and property
// stay set when a type has no conversion.
TEST(FieldCatalogueTest, TypeMapping) {
  struct Case {
    ULONG tag;
    ULONG widthCode;
    bool datesAsText;
    FieldShape shape;
  };
  // The tag holds the identifier above the type: 0x60010004 is identifier 0x6001 with type 4,
  // PT_R4. Width and length may differ: that float takes 4 bytes in the record while the engine's
  // number has size 8, and a date takes 8 bytes against an engine size of 4.
  const Case kCases[] = {
      {0x60010002, 0, false, {kFieldInt16, 2, 2, PT_I2, 0x6001}},
      {0x60010003, 0, false, {kFieldInt32, 4, 4, PT_LONG, 0x6001}},
      {0x60010004, 0, false, {kFieldNumber, 4, 8, PT_R4, 0x6001}},
      {0x60010005, 0, false, {kFieldNumber, 8, 8, PT_DOUBLE, 0x6001}},
      {0x60010006, 0, false, {kFieldCurrency, 8, 8, PT_CURRENCY, 0x6001}},
      {0x60010007, 0, false, {kFieldNumber, 8, 8, PT_APPTIME, 0x6001}},
      {0x6001000B, 0, false, {kFieldBoolean, 2, 2, PT_BOOLEAN, 0x6001}},
      {0x60010014, 0, false, {kFieldNumber, 8, 8, PT_I8, 0x6001}},
      {0x6001001E, 0, false, {kFieldString, 254, 254, PT_STRING8, 0x6001}},
      {0x6001001E, 255, false, {kFieldMemo, 10, 10, PT_STRING8, 0x6001}},
      // An unknown width code keeps the tag but cannot be read.
      {0x6001001E, 7, false, {kFieldNone, 0, 0, PT_STRING8, 0x6001}},
      {0x60010040, 0, false, {kFieldDate, 8, 4, PT_SYSTIME, 0x6001}},
      {0x60010040, 0, true, {kFieldString, 8, 22, PT_SYSTIME, 0x6001}},
      {0x60011002, 0, false, {kFieldMemo, 10, 10, PT_MV_I2, 0x6001}},
      {0x60011003, 0, false, {kFieldMemo, 10, 10, PT_MV_LONG, 0x6001}},
      {0x60011004, 0, false, {kFieldMemo, 10, 10, PT_MV_R4, 0x6001}},
      {0x60011005, 0, false, {kFieldMemo, 10, 10, PT_MV_DOUBLE, 0x6001}},
      {0x60011006, 0, false, {kFieldMemo, 10, 10, PT_MV_CURRENCY, 0x6001}},
      {0x60011007, 0, false, {kFieldMemo, 10, 10, PT_MV_APPTIME, 0x6001}},
      {0x60011014, 0, false, {kFieldMemo, 10, 10, PT_MV_I8, 0x6001}},
      {0x6001101E, 0, false, {kFieldMemo, 10, 10, PT_MV_STRING8, 0x6001}},
      {0x60011040, 0, true, {kFieldMemo, 10, 10, PT_MV_SYSTIME, 0x6001}},
      // Everything else cannot be read and forgets its property.
      {0x60010102, 0, false, {kFieldNone, 0, 0, 0, 0}},
      {0x6001001F, 0, false, {kFieldNone, 0, 0, 0, 0}},
      {0x6001000A, 0, false, {kFieldNone, 0, 0, 0, 0}},
      {0x60011102, 0, false, {kFieldNone, 0, 0, 0, 0}},
      {0x60011048, 0, false, {kFieldNone, 0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << c.tag << " width code " << std::dec << c.widthCode);
    // The defaulted comparison of FieldShape covers all five members, so one wrong member fails
    // the case.
    EXPECT_EQ(MapFieldType(c.tag, c.widthCode, c.datesAsText), c.shape);
  }
}

TEST(FieldCatalogueTest, AddressBookFieldsAreSortedWithCertificateLast) {
  FieldList fields = BuildAddressBookFields(false);
  ASSERT_EQ(fields.size(), 51u);
  EXPECT_EQ(fields.front().name, "Account");
  EXPECT_EQ(fields.back().name, "User Certificate");
  // A field that cannot be read is still listed: the certificate counts among the 51 but carries
  // an empty shape.
  EXPECT_EQ(fields.back().shape, (FieldShape{kFieldNone, 0, 0, 0, 0}));
  // Strictly less, so the loop proves the order and also that no two address-book names are equal
  // without regard to case.
  for (size_t i = 1; i < fields.size(); ++i)
    EXPECT_LT(lstrcmpiA(fields[i - 1].name.c_str(), fields[i].name.c_str()), 0) << fields[i].name;

  // "Comment" is the one long text; it gets no index entry, every other field gets one.
  const CatalogueField* comment = Find(fields, "Comment");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->shape, (FieldShape{kFieldMemo, 10, 10, PT_STRING8, 0x3004}));
  // 51 fields less the one memo leaves 50. The certificate, of type none, is among those 50.
  EXPECT_EQ(std::count_if(fields.begin(), fields.end(),
                          [](const CatalogueField& f) { return f.shape.fieldType != kFieldMemo; }),
            50);

  const CatalogueField* mail = Find(fields, "Send Rich-Text Format");
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail->shape, (FieldShape{kFieldBoolean, 2, 2, PT_BOOLEAN, 0x3A40}));
}

// The option changes only the type and length of a time, from an engine date of size 4 to a string
// of size 22. The width stays 8 bytes either way, and the long text is the same in both runs.
TEST(FieldCatalogueTest, MessageFieldsFollowTheDateOption) {
  struct Case {
    bool datesAsText;
    FieldShape received;
  };
  const Case kCases[] = {
      {false, {kFieldDate, 8, 4, PT_SYSTIME, 0x0E06}},
      {true, {kFieldString, 8, 22, PT_SYSTIME, 0x0E06}},
  };
  for (const Case& c : kCases) {
    FieldList fields;
    AddCatalogueRows(fields, MessageCatalogue(), c.datesAsText);
    ASSERT_EQ(fields.size(), 23u);
    // AddCatalogueRows keeps the order of the table and does not sort, so the first and last names
    // here are those of the table's first and last field rows.
    EXPECT_EQ(fields.front().name, "Attachment");
    EXPECT_EQ(fields.back().name, "Message Creation Time");
    const CatalogueField* received = Find(fields, "Received");
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->shape, c.received);
    const CatalogueField* body = Find(fields, "Item Text");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->shape, (FieldShape{kFieldMemo, 10, 10, PT_STRING8, 0x1000}));
  }
}

TEST(FieldCatalogueTest, RowsWithoutIdentifierAreSkipped) {
  // The second row's tag is PT_LONG alone, which is identifier 0 with a type that is not 0: it is
  // skipped and the walk goes on to "Size". The fourth row's tag is 0 as a whole, which ends the
  // walk before the fifth row.
  const CatalogueRow rows[] = {
      {0x0037001E, "Subject", 0, nullptr},       {PT_LONG, "Unresolved", 0, nullptr},
      {0x0E080003, "Size", 0, nullptr},          {0, nullptr, 0, nullptr},
      {0x0E070003, "After the end", 0, nullptr},
  };
  FieldList fields;
  AddCatalogueRows(fields, rows, false);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "Subject");
  EXPECT_EQ(fields[1].name, "Size");
}

TEST(FieldCatalogueTest, DocumentSummaryTableNamesItsProperties) {
  std::span<const CatalogueRow> rows = DocumentSummaryCatalogue();
  // 31 fields and the ending row, which the span includes.
  ASSERT_EQ(rows.size(), 32u);
  EXPECT_STREQ(rows[0].name, "Application Name");
  // Builds a string to compare the characters and not the pointers. The cast makes the units match
  // those of the u"" literal.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(rows[0].propertyName)), u"AppName");
  // Only the type is compared, because the identifier half of a document-summary tag is rewritten
  // whenever a folder's names are resolved and so depends on which tests ran before.
  EXPECT_EQ(PROP_TYPE(rows[8].propTag), PT_MV_STRING8);  // "Document Parts"
  EXPECT_STREQ(rows[30].name, "Number of Words");
  EXPECT_EQ(rows[31].propTag, 0u);
}

// ---- Folder tables over the provider ------------------------------------------------------------

// The number of messages in a folder's normal or associated contents.
ULONG CountMessagesOf(LPMAPIFOLDER folder, ULONG flags) {
  MapiPtr<IMAPITable> table;
  ULONG count = 0;
  // The function returns a value, so it cannot use the ASSERT macros. A folder whose table does
  // not open records a failure and counts as 0.
  EXPECT_EQ(folder->GetContentsTable(flags, table.put()), S_OK);
  if (table) {
    EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
  }
  return count;
}

class FolderFieldsTest : public testing_store::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // folder would be made under a root that may not be there.
    if (HasFatalFailure()) return;
    folder = MakeFolder(root.get(), "Inbox");
  }

  // Gives a message of the folder the document properties "Author" and "Keywords", which makes
  // the store know their names.
  void AddDocumentProperties() {
    MapiPtr<IMessage> message;
    ASSERT_EQ(folder->CreateMessage(nullptr, 0, message.put()), S_OK);
    // Both names point to this one GUID, so it has to live until GetIDsFromNames has returned.
    GUID set = PS_PUBLIC_STRINGS;
    // The empty braces would set the numeric member of the Kind union. With MNID_STRING the name
    // pointer is the one that is read, so it is assigned separately below.
    MAPINAMEID author{&set, MNID_STRING, {}}, keywords{&set, MNID_STRING, {}};
    author.Kind.lpwstrName = const_cast<LPWSTR>(reinterpret_cast<const WCHAR*>(u"Author"));
    keywords.Kind.lpwstrName = const_cast<LPWSTR>(reinterpret_cast<const WCHAR*>(u"Keywords"));
    LPMAPINAMEID names[] = {&author, &keywords};
    LPSPropTagArray raw = nullptr;
    // MAPI_CREATE makes the store assign identifiers to names it has not seen. Without it an
    // unknown name gets no identifier, and the later builds would find nothing to offer.
    ASSERT_EQ(message->GetIDsFromNames(2, names, MAPI_CREATE, &raw), S_OK);
    MapiBuffer<SPropTagArray, BoundMapiFree> tags(raw);
    // The store picks these identifiers at run time, so they are kept for the tests to compare
    // with instead of fixed numbers.
    authorId = static_cast<uint16_t>(PROP_ID(tags->aulPropTag[0]));
    keywordsId = static_cast<uint16_t>(PROP_ID(tags->aulPropTag[1]));
    char name[] = "Ann", word[] = "report";
    LPSTR words[] = {word};
    SPropValue props[2] = {};
    // The tags returned for names carry no usable type, so each tag is put together again from the
    // identifier and the type of the value being set.
    props[0].ulPropTag = PROP_TAG(PT_STRING8, authorId);
    props[0].Value.lpszA = name;
    props[1].ulPropTag = PROP_TAG(PT_MV_STRING8, keywordsId);
    props[1].Value.MVszA = {1, words};
    ASSERT_EQ(message->SetProps(2, props, nullptr), S_OK);
    // Saving keeps the message in the folder. The tests that call this method count on exactly one
    // normal message afterwards.
    ASSERT_EQ(message->SaveChanges(0), S_OK);
  }

  // Equal neighbours are allowed here, unlike in the address-book test, because a folder's list
  // may hold the same name twice.
  void ExpectSorted(const FieldList& fields) {
    for (size_t i = 1; i < fields.size(); ++i)
      EXPECT_LE(lstrcmpiA(fields[i - 1].name.c_str(), fields[i].name.c_str()), 0) << fields[i].name;
  }

  MapiPtr<IMAPIFolder> folder;
  // Both identifiers stay 0 until AddDocumentProperties has run.
  uint16_t authorId = 0;
  uint16_t keywordsId = 0;
};

TEST_F(FolderFieldsTest, StoreWithoutDocumentNamesOffersTheMessageFields) {
  MakeMessage(folder.get(), "Visible");
  // One normal and one associated message, so that a probe left behind in either kind of contents
  // would raise a count from 1 to 2.
  MakeMessage(folder.get(), "Hidden", nullptr, MAPI_ASSOCIATED);
  FieldList fields = BuildFolderFields(folder.get(), {}, false);
  // None of the document-summary names is known to this store, so all 31 rows get identifier 0 and
  // are skipped, which leaves the 23 message fields.
  EXPECT_EQ(fields.size(), 23u);
  ExpectSorted(fields);
  EXPECT_EQ(Find(fields, "Author"), nullptr);
  // The probe message is gone again: the folder holds what it held.
  EXPECT_EQ(CountMessages(folder.get(), 0), 1u);
  EXPECT_EQ(CountMessages(folder.get(), MAPI_ASSOCIATED), 1u);
}

TEST_F(FolderFieldsTest, DocumentPropertiesKnownToTheStoreBecomeFields) {
  AddDocumentProperties();
  FieldList fields = BuildFolderFields(folder.get(), {}, false);
  // 23 message fields plus "Author" and "Keywords". The other 29 document-summary rows stay
  // without an identifier.
  EXPECT_EQ(fields.size(), 25u);
  ExpectSorted(fields);
  const CatalogueField* author = Find(fields, "Author");
  ASSERT_NE(author, nullptr);
  EXPECT_EQ(author->shape, (FieldShape{kFieldString, 254, 254, PT_STRING8, authorId}));
  const CatalogueField* keywords = Find(fields, "Keywords");
  ASSERT_NE(keywords, nullptr);
  EXPECT_EQ(keywords->shape, (FieldShape{kFieldMemo, 10, 10, PT_MV_STRING8, keywordsId}));
  EXPECT_EQ(CountMessages(folder.get(), 0), 1u);
  EXPECT_EQ(CountMessages(folder.get(), MAPI_ASSOCIATED), 0u);
}

TEST_F(FolderFieldsTest, NamesAreResolvedWithoutAProbeMessage) {
  // Has to come before the faults are set, since it creates a message itself.
  AddDocumentProperties();
  // No new message may be made: the names are asked of the first message, then of the folder.
  for (bool withFirstMessage : {true, false}) {
    SCOPED_TRACE(withFirstMessage ? "first message" : "folder itself");
    // Clears the faults and call counts of the setup or the previous round, so that call number 1
    // below is the first one the build makes.
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall("IMAPIFolder::CreateMessage", 1, MAPI_E_NO_ACCESS, QV_FAULT_FROM),
              S_OK);
    if (!withFirstMessage) {
      // With OpenEntry failing as well, no existing message can be opened, and the folder is the
      // only object left to ask.
      ASSERT_EQ(QvFaultFailCall("IMAPIFolder::OpenEntry", 1, MAPI_E_NO_ACCESS, QV_FAULT_FROM),
                S_OK);
    }
    FieldList fields = BuildFolderFields(folder.get(), {}, true);
    EXPECT_EQ(fields.size(), 25u);
    ASSERT_NE(Find(fields, "Author"), nullptr);
    // The identifier must be the one the store assigned earlier, whichever object was asked for
    // it.
    EXPECT_EQ(Find(fields, "Author")->shape.mapiId, authorId);
    EXPECT_EQ(Find(fields, "Received")->shape,
              (FieldShape{kFieldString, 8, 22, PT_SYSTIME, 0x0E06}));
  }
  QvFaultReset();
  EXPECT_EQ(CountMessages(folder.get(), 0), 1u);
}

TEST_F(FolderFieldsTest, UnansweredNamesClearTheEarlierFolder) {
  AddDocumentProperties();
  // This build leaves the identifiers of "Author" and "Keywords" in the process-wide table, which
  // is the state the second build has to clear.
  ASSERT_EQ(BuildFolderFields(folder.get(), {}, false).size(), 25u);
  // The next folder's store cannot say which names it knows: the identifiers found for the first
  // folder must not be offered for it.
  MapiPtr<IMAPIFolder> other = MakeFolder(root.get(), "Other");
  QvFaultReset();
  ASSERT_EQ(QvFaultFailCall("IMessage::GetIDsFromNames", 1, MAPI_E_CALL_FAILED, QV_FAULT_ONCE),
            S_OK);
  FieldList fields = BuildFolderFields(other.get(), {}, false);
  EXPECT_EQ(QvFaultCallCount("IMessage::GetIDsFromNames"), 1u);
  // Both folders are in the same store, which knows the two names, so a successful answer would
  // give 25 fields. 23 shows that the failed answer cleared the old identifiers.
  EXPECT_EQ(fields.size(), 23u);
  EXPECT_EQ(Find(fields, "Author"), nullptr);
  EXPECT_EQ(CountMessages(other.get(), 0), 0u);
}

// Whichever MAPI call of the field-list build fails, the build still ends with the message fields
// (and the document fields when their names could be asked), and no probe message stays behind.
TEST_F(FolderFieldsTest, AFailureAtAnyCallLeavesNoProbeBehind) {
  AddDocumentProperties();
  QvFaultReset();
  ASSERT_EQ(BuildFolderFields(folder.get(), {}, false).size(), 25u);
  // The run without faults tells how many MAPI calls one build makes. Each of them is then failed
  // in its own run.
  const ULONG calls = QvFaultCallCount("*");
  ASSERT_GT(calls, 0u);
  for (ULONG n = 1; n <= calls; ++n) {
    SCOPED_TRACE(testing::Message() << "failing call " << n << " of " << calls);
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall("*", n, MAPI_E_CALL_FAILED, QV_FAULT_ONCE), S_OK);
    const size_t count = BuildFolderFields(folder.get(), {}, false).size();
    // Faults are switched off before counting, because the counting makes MAPI calls of its own.
    QvFaultReset();
    // All the names are asked in one go, so the document fields come together or not at all. 24
    // would mean a partly resolved table.
    EXPECT_TRUE(count == 23u || count == 25u) << count;
    EXPECT_EQ(CountMessages(folder.get(), 0), 1u);
    EXPECT_EQ(CountMessages(folder.get(), MAPI_ASSOCIATED), 0u);
  }
}

// The same for every allocation of MAPI memory: a name list that cannot be built asks nothing, so
// at worst the document fields go; the message fields always stay.
TEST_F(FolderFieldsTest, AFailedAllocationKeepsTheMessageFields) {
  AddDocumentProperties();
  QvFaultReset();
  ASSERT_EQ(BuildFolderFields(folder.get(), {}, false).size(), 25u);
  // Allocations are numbered across both functions, so the sum is the last number that can fail.
  const ULONG allocations =
      QvFaultCallCount("MAPIAllocateBuffer") + QvFaultCallCount("MAPIAllocateMore");
  ASSERT_GE(allocations, 31u);  // one per document-summary name at least
  for (ULONG n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(testing::Message() << "failing allocation " << n << " of " << allocations);
    QvFaultReset();
    ASSERT_EQ(QvFaultFailAllocations(n, QV_FAULT_ONCE), S_OK);
    const size_t count = BuildFolderFields(folder.get(), {}, false).size();
    QvFaultReset();
    EXPECT_TRUE(count == 23u || count == 25u) << count;
    EXPECT_EQ(CountMessages(folder.get(), 0), 1u);
  }
}

// A folder with a form of its own, a personal form, and a message that carries every form
// property, so that the store knows their names.  Two folder-form fields share the display name
// "City"; "Unused" is a personal-form field the store has never seen.
class FormFieldsTest : public testing_store::DescribedStoreFixture {
 protected:
  // Of the five form fields described here four can be collected: the message carries the three
  // trip properties and "Mood", but not "NeverStored".
  const char* Description() const override {
    return R"({
      "version": 1,
      "stores": [{"name": "Personal Folders", "default": true, "folders": [
        {"name": "Trips",
         "forms": [{"messageClass": "IPM.Note.Trip", "displayName": "Trip", "fields": [
           {"set": "PS_PUBLIC_STRINGS", "name": "TripCity", "type": "PT_STRING8", "displayName": "City"},
           {"set": "PS_PUBLIC_STRINGS", "name": "TripTown", "type": "PT_STRING8", "displayName": "City"},
           {"set": "PS_PUBLIC_STRINGS", "name": "TripCost", "type": "PT_CURRENCY", "displayName": "Cost"}]}],
         "messages": [{"properties": {"PR_SUBJECT_A": "Oslo"}, "named": [
           {"set": "PS_PUBLIC_STRINGS", "name": "TripCity", "type": "PT_STRING8", "value": "Oslo"},
           {"set": "PS_PUBLIC_STRINGS", "name": "TripTown", "type": "PT_STRING8", "value": "Oslo"},
           {"set": "PS_PUBLIC_STRINGS", "name": "TripCost", "type": "PT_CURRENCY", "value": 12345},
           {"set": "PS_PUBLIC_STRINGS", "name": "Mood", "type": "PT_LONG", "value": 3}]}]}]}],
      "forms": [{"messageClass": "IPM.Note.Personal", "displayName": "Personal", "fields": [
        {"set": "PS_PUBLIC_STRINGS", "name": "Mood", "type": "PT_LONG", "displayName": "Mood"},
        {"set": "PS_PUBLIC_STRINGS", "name": "NeverStored", "type": "PT_LONG", "displayName": "Unused"}]}]
    })";
  }

  void SetUp() override {
    DescribedStoreFixture::SetUp();
    if (HasFatalFailure()) return;
    // From here on root is the "Trips" folder and no longer the folder the base fixture opened, so
    // the tests pass root where they mean the folder with the form.
    ASSERT_EQ(OpenSubfolderByName(store.get(), root, "Trips"), S_OK);
  }
};

TEST_F(FormFieldsTest, PersonalThenFolderFormFields) {
  std::vector<FormField> forms;
  ASSERT_EQ(CollectFormFields(formManager.get(), root.get(), forms), S_OK);
  ASSERT_EQ(forms.size(), 4u);
  EXPECT_EQ(forms[0].name, "Mood");
  EXPECT_EQ(PROP_TYPE(forms[0].propTag), PT_LONG);
  // Identifiers of named properties start at this value, so a lower one would mean that the name
  // was not resolved.
  EXPECT_GE(PROP_ID(forms[0].propTag), MAPI_NAMED_PROP_FIRST);
  EXPECT_EQ(forms[1].name, "City");
  EXPECT_EQ(forms[2].name, "City");
  // The two "City" fields differ only in their identifier, which is what tells them apart once
  // they are in a list.
  EXPECT_NE(PROP_ID(forms[1].propTag), PROP_ID(forms[2].propTag));
  EXPECT_EQ(forms[3].name, "Cost");
  EXPECT_EQ(PROP_TYPE(forms[3].propTag), PT_CURRENCY);

  // Counted before the build and compared after it, so the test does not depend on how many
  // messages the described folder starts with.
  const ULONG normal = CountMessagesOf(root.get(), 0),
              associated = CountMessagesOf(root.get(), MAPI_ASSOCIATED);
  FieldList fields = BuildFolderFields(root.get(), forms, false);
  // The four form fields are added to the 23 message fields without merging equal names. The store
  // knows none of the document-summary names, so these add nothing.
  EXPECT_EQ(fields.size(), 23u + 4u);
  EXPECT_EQ(std::count_if(fields.begin(), fields.end(),
                          [](const CatalogueField& f) { return f.name == "City"; }),
            2);
  const CatalogueField* cost = Find(fields, "Cost");
  ASSERT_NE(cost, nullptr);
  EXPECT_EQ(cost->shape, (FieldShape{kFieldCurrency, 8, 8, PT_CURRENCY,
                                     static_cast<uint16_t>(PROP_ID(forms[3].propTag))}));
  EXPECT_EQ(Find(fields, "Unused"), nullptr);
  EXPECT_EQ(CountMessagesOf(root.get(), 0), normal);
  EXPECT_EQ(CountMessagesOf(root.get(), MAPI_ASSOCIATED), associated);

  // Without a form manager only the catalogue's own fields remain.
  forms.clear();
  // A null form manager is a success with nothing collected. The list was cleared first because
  // the function appends.
  ASSERT_EQ(CollectFormFields(nullptr, root.get(), forms), S_OK);
  EXPECT_TRUE(forms.empty());
  EXPECT_EQ(BuildFolderFields(root.get(), forms, false).size(), 23u);
}

// A registry MAPI does not keep adds nothing and the other still does; every other failure is
// returned and leaves the list as it was, also when the personal registry was read already.
TEST_F(FormFieldsTest, AFailedRegistryIsReportedNeverDropped) {
  // The call number counts from 1: for opening a container or reading its property set, 1 is the
  // personal registry and 2 the folder's.
  struct Case {
    const char* method;
    ULONG call;
    HRESULT hr;
    HRESULT result;
    std::vector<std::string> names;  // the fields collected after the one already listed
  };
  // Only MAPI_E_NO_SUPPORT on opening counts as an absent registry. In the last case the personal
  // names are already resolved when the second lookup fails, and still "Mood" must not appear in
  // the list.
  const Case kCases[] = {
      {"IMAPIFormMgr::OpenFormContainer", 1, MAPI_E_NO_SUPPORT, S_OK, {"City", "City", "Cost"}},
      {"IMAPIFormMgr::OpenFormContainer", 2, MAPI_E_NO_SUPPORT, S_OK, {"Mood"}},
      {"IMAPIFormMgr::OpenFormContainer", 1, MAPI_E_NO_ACCESS, MAPI_E_NO_ACCESS, {}},
      {"IMAPIFormMgr::OpenFormContainer", 2, MAPI_E_NO_ACCESS, MAPI_E_NO_ACCESS, {}},
      {"IMAPIFormContainer::CalcFormPropSet", 1, MAPI_E_CALL_FAILED, MAPI_E_CALL_FAILED, {}},
      {"IMAPIFormContainer::CalcFormPropSet", 2, MAPI_E_DISK_ERROR, MAPI_E_DISK_ERROR, {}},
      {"IMAPIFolder::GetIDsFromNames", 2, MAPI_E_CALL_FAILED, MAPI_E_CALL_FAILED, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.method << " call " << c.call << " fails with " << std::hex << c.hr);
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall(c.method, c.call, c.hr, QV_FAULT_ONCE), S_OK);
    // The list starts with one field, so that a failure which emptied it would be noticed as well
    // as one that left some fields added.
    std::vector<FormField> forms = {{PROP_TAG(PT_LONG, 0x8123), "Listed"}};
    EXPECT_EQ(CollectFormFields(formManager.get(), root.get(), forms), c.result);
    // Shows that the build reached the call that was to fail, so the result really comes from that
    // fault.
    EXPECT_GE(QvFaultCallCount(c.method), c.call);
    std::vector<std::string> names;
    for (const FormField& form : forms) names.push_back(form.name);
    std::vector<std::string> expected = {"Listed"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(names, expected);
  }
}

// Memory failing at each allocation in turn: each run collects every field or none, and says so.
TEST_F(FormFieldsTest, EveryFailingAllocationIsReported) {
  bool through = false;
  // The number of allocations is not known beforehand, so n grows until a run no longer reaches
  // the failing one. The limit of 200 keeps the loop from running on for ever.
  for (ULONG n = 1; n < 200 && !through; ++n) {
    SCOPED_TRACE("failing allocation " + std::to_string(n));
    QvFaultReset();
    ASSERT_EQ(QvFaultFailAllocations(n, QV_FAULT_ONCE), S_OK);
    std::vector<FormField> forms;
    const HRESULT hr = CollectFormFields(formManager.get(), root.get(), forms);
    // A failed allocation is counted too. If a run needs 10 allocations, n = 10 still fails with a
    // count of 10, and n = 11 is the first run that gets through, as 10 < 11.
    through = QvFaultCallCount("MAPIAllocateBuffer") + QvFaultCallCount("MAPIAllocateMore") < n;
    if (through) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(forms.size(), 4u);
    } else {
      EXPECT_EQ(hr, MAPI_E_NOT_ENOUGH_MEMORY);
      // Fields gathered before the failure must not be handed out, even when the personal registry
      // was already complete.
      EXPECT_TRUE(forms.empty());
    }
  }
  // Fails if the loop stopped at its limit, in which case some allocations would never have been
  // tried.
  EXPECT_TRUE(through);
}

}  // namespace
