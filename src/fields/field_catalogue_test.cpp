#include "fields/field_catalogue.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

namespace {

const CatalogueField* Find(const FieldList& fields, const std::string& name) {
  auto it = std::find_if(fields.begin(), fields.end(), [&](const CatalogueField& f) { return f.name == name; });
  return it == fields.end() ? nullptr : &*it;
}

TEST(FieldCatalogueTest, TypeMapping) {
  struct Case {
    ULONG tag;
    ULONG widthCode;
    bool datesAsText;
    FieldShape shape;
  };
  const Case kCases[] = {
      {0x60010002, 0, false, {fieldInt16, 2, 2, PT_I2, 0x6001}},
      {0x60010003, 0, false, {fieldInt32, 4, 4, PT_LONG, 0x6001}},
      {0x60010004, 0, false, {fieldNumber, 4, 8, PT_R4, 0x6001}},
      {0x60010005, 0, false, {fieldNumber, 8, 8, PT_DOUBLE, 0x6001}},
      {0x60010006, 0, false, {fieldCurrency, 8, 8, PT_CURRENCY, 0x6001}},
      {0x60010007, 0, false, {fieldNumber, 8, 8, PT_APPTIME, 0x6001}},
      {0x6001000B, 0, false, {fieldBoolean, 2, 2, PT_BOOLEAN, 0x6001}},
      {0x60010014, 0, false, {fieldNumber, 8, 8, PT_I8, 0x6001}},
      {0x6001001E, 0, false, {fieldString, 254, 254, PT_STRING8, 0x6001}},
      {0x6001001E, 255, false, {fieldMemo, 10, 10, PT_STRING8, 0x6001}},
      // An unknown width code keeps the tag but cannot be read.
      {0x6001001E, 7, false, {fieldNone, 0, 0, PT_STRING8, 0x6001}},
      {0x60010040, 0, false, {fieldDate, 8, 4, PT_SYSTIME, 0x6001}},
      {0x60010040, 0, true, {fieldString, 8, 22, PT_SYSTIME, 0x6001}},
      {0x60011002, 0, false, {fieldMemo, 10, 10, PT_MV_I2, 0x6001}},
      {0x60011003, 0, false, {fieldMemo, 10, 10, PT_MV_LONG, 0x6001}},
      {0x60011004, 0, false, {fieldMemo, 10, 10, PT_MV_R4, 0x6001}},
      {0x60011005, 0, false, {fieldMemo, 10, 10, PT_MV_DOUBLE, 0x6001}},
      {0x60011006, 0, false, {fieldMemo, 10, 10, PT_MV_CURRENCY, 0x6001}},
      {0x60011007, 0, false, {fieldMemo, 10, 10, PT_MV_APPTIME, 0x6001}},
      {0x60011014, 0, false, {fieldMemo, 10, 10, PT_MV_I8, 0x6001}},
      {0x6001101E, 0, false, {fieldMemo, 10, 10, PT_MV_STRING8, 0x6001}},
      {0x60011040, 0, true, {fieldMemo, 10, 10, PT_MV_SYSTIME, 0x6001}},
      // Everything else cannot be read and forgets its property.
      {0x60010102, 0, false, {fieldNone, 0, 0, 0, 0}},
      {0x6001001F, 0, false, {fieldNone, 0, 0, 0, 0}},
      {0x6001000A, 0, false, {fieldNone, 0, 0, 0, 0}},
      {0x60011102, 0, false, {fieldNone, 0, 0, 0, 0}},
      {0x60011048, 0, false, {fieldNone, 0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.tag << " width code " << std::dec << c.widthCode);
    EXPECT_EQ(MapFieldType(c.tag, c.widthCode, c.datesAsText), c.shape);
  }
}

TEST(FieldCatalogueTest, AddressBookFieldsAreSortedWithCertificateLast) {
  FieldList fields = BuildAddressBookFields(false);
  ASSERT_EQ(fields.size(), 51u);
  EXPECT_EQ(fields.front().name, "Account");
  EXPECT_EQ(fields.back().name, "User Certificate");
  EXPECT_EQ(fields.back().shape, (FieldShape{fieldNone, 0, 0, 0, 0}));
  for (size_t i = 1; i < fields.size(); ++i)
    EXPECT_LT(lstrcmpiA(fields[i - 1].name.c_str(), fields[i].name.c_str()), 0) << fields[i].name;

  // "Comment" is the one long text; it gets no index entry, every other field gets one.
  const CatalogueField* comment = Find(fields, "Comment");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->shape, (FieldShape{fieldMemo, 10, 10, PT_STRING8, 0x3004}));
  EXPECT_EQ(std::count_if(fields.begin(), fields.end(), [](const CatalogueField& f) { return f.shape.fieldType != fieldMemo; }),
            50);

  const CatalogueField* mail = Find(fields, "Send Rich-Text Format");
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail->shape, (FieldShape{fieldBoolean, 2, 2, PT_BOOLEAN, 0x3A40}));
}

TEST(FieldCatalogueTest, MessageFieldsFollowTheDateOption) {
  struct Case {
    bool datesAsText;
    FieldShape received;
  };
  const Case kCases[] = {
      {false, {fieldDate, 8, 4, PT_SYSTIME, 0x0E06}},
      {true, {fieldString, 8, 22, PT_SYSTIME, 0x0E06}},
  };
  for (const Case& c : kCases) {
    FieldList fields;
    AddCatalogueRows(fields, MessageCatalogue(), c.datesAsText);
    ASSERT_EQ(fields.size(), 23u);
    EXPECT_EQ(fields.front().name, "Attachment");
    EXPECT_EQ(fields.back().name, "Message Creation Time");
    const CatalogueField* received = Find(fields, "Received");
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->shape, c.received);
    const CatalogueField* body = Find(fields, "Item Text");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->shape, (FieldShape{fieldMemo, 10, 10, PT_STRING8, 0x1000}));
  }
}

TEST(FieldCatalogueTest, RowsWithoutIdentifierAreSkipped) {
  const CatalogueRow rows[] = {
      {0x0037001E, "Subject", 0, nullptr},
      {PT_LONG, "Unresolved", 0, nullptr},
      {0x0E080003, "Size", 0, nullptr},
      {0, nullptr, 0, nullptr},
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
  ASSERT_EQ(rows.size(), 32u);
  EXPECT_STREQ(rows[0].name, "Application Name");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(rows[0].propertyName)), u"AppName");
  EXPECT_EQ(PROP_TYPE(rows[8].propTag), PT_MV_STRING8);  // "Document Parts"
  EXPECT_STREQ(rows[30].name, "Number of Words");
  EXPECT_EQ(rows[31].propTag, 0u);
}

}  // namespace
