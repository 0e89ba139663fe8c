// The vCard reader on small files of both versions: every mapped field, folding, quoted-printable
// with a charset, preferences, damaged records with their lines, and files that are no vCards.
#include "vcard/vcard_reader.h"

#include <fstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "contact_reader_testing.h"

namespace qv::qvstore::import {
namespace {

using ::testing::HasSubstr;

using contact_testing::Read;

// Runs ReadVcards on text given in the test, through the shared contact_testing helpers, and
// compares the entries that reach the sink. Two tests check the fields of sound records, one
// checks how damaged records and sound ones follow each other, and the last checks files that give
// no entries at all. The places expected in them count lines of the literal text, so adding or
// removing a line there shifts every later number.
Read ReadText(const std::string& text) {
  return contact_testing::ReadContactText(ReadVcards, "cards.vcf", text);
}

TEST(VcardReaderTest, Version3MapsEveryFieldWithFoldingQuotedPrintableAndCharset) {
  // The CRLF line ends matter here, as the other tests use a bare LF. The second physical line of
  // FN starts with two spaces, one for the fold and one for the name. PHOTO ends in "=" without
  // being quoted-printable, so END:VCARD must still be seen after it.
  const Read r = ReadText(
      "BEGIN:VCARD\r\n"
      "VERSION:3.0\r\n"
      "FN:Ann Marie\r\n"
      "  Lee\r\n"
      "N:Lee;Ann;Marie;Dr.;\r\n"
      "EMAIL;TYPE=INTERNET:ann@home.example\r\n"
      "EMAIL;TYPE=INTERNET,pref:Ann.Lee@Work.Example\r\n"
      "TEL;TYPE=WORK,VOICE:+1 555 0100\r\n"
      "TEL;TYPE=HOME:+1 555 0101\r\n"
      "TEL;TYPE=CELL:+1 555 0102\r\n"
      "TEL;TYPE=FAX,WORK:+1 555 0103\r\n"
      "TEL:+1 555 0104\r\n"
      "ORG:Example Corp;Research\r\n"
      "TITLE:Chief\\, Research\r\n"
      "ADR;TYPE=WORK:;Suite 5;1 Main St;Springfield;IL;62701;USA\r\n"
      "NOTE;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Caf=E9 owner=\r\n"
      " since 1999\\nsecond line\r\n"
      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQ==\r\n"
      "END:VCARD\r\n");
  ASSERT_EQ(r.result, ReadResult::kDone) << r.why;
  ASSERT_EQ(r.records.size(), 1u);
  // Only the end of the place is compared; the reader itself puts the file's path in front of it.
  EXPECT_EQ(r.records[0].where, ": line 1");
  EXPECT_EQ(r.records[0].problem, "");
  const ImportedContact& c = r.records[0].contact;
  EXPECT_EQ(c.displayName, "Ann Marie Lee");
  EXPECT_EQ(c.surname, "Lee");
  EXPECT_EQ(c.givenName, "Ann");
  EXPECT_EQ(c.email, "Ann.Lee@Work.Example");  // the preferred one
  EXPECT_EQ(c.businessPhone, "+1 555 0100");
  EXPECT_EQ(c.homePhone, "+1 555 0101");
  EXPECT_EQ(c.mobilePhone, "+1 555 0102");
  EXPECT_EQ(c.businessFax, "+1 555 0103");
  // This TEL has no type, so it takes the primary slot.
  EXPECT_EQ(c.primaryPhone, "+1 555 0104");
  EXPECT_EQ(c.company, "Example Corp");
  EXPECT_EQ(c.department, "Research");
  EXPECT_EQ(c.title, "Chief, Research");
  // Built from the second and third components of ADR; the first, the post office box, is empty
  // here and leaves no blank line in postalAddress.
  EXPECT_EQ(c.street, "Suite 5\n1 Main St");
  EXPECT_EQ(c.locality, "Springfield");
  EXPECT_EQ(c.region, "IL");
  EXPECT_EQ(c.postalCode, "62701");
  EXPECT_EQ(c.country, "USA");
  EXPECT_EQ(c.postalAddress, "Suite 5\n1 Main St\nSpringfield\nIL\n62701\nUSA");
  // Four steps show in this value: =E9 decoded, ISO-8859-1 converted to the two bytes C3 A9, the
  // soft break joined with the space of the next line kept, and the escaped n turned into a line
  // break.
  EXPECT_EQ(c.comment, "Caf\xC3\xA9 owner since 1999\nsecond line");
}

TEST(VcardReaderTest, Version4TakesPrefParametersQuotedTypesGroupsAndTelUris) {
  const Read r = ReadText(
      "BEGIN:VCARD\n"
      "VERSION:4.0\n"
      "N:Stone;Bob;;;\n"
      "item1.EMAIL;PREF=2:bob@old.example\n"
      "EMAIL;TYPE=work;PREF=1:bob@stone.example\n"
      "TEL;VALUE=uri;TYPE=\"cell,voice\":tel:+44-20-7946-0000\n"
      "TEL;TYPE=home,fax:+44-20-7946-0001\n"
      "NOTE:Z\xC3\xBCrich office\n"
      "END:VCARD\n"
      "BEGIN:VCARD\n"
      "VERSION:4.0\n"
      "EMAIL:only@address.example\n"
      "END:VCARD\n");
  ASSERT_EQ(r.result, ReadResult::kDone) << r.why;
  ASSERT_EQ(r.records.size(), 2u);
  const ImportedContact& bob = r.records[0].contact;
  EXPECT_EQ(bob.displayName, "Bob Stone");  // no FN: from N
  // PREF=1 wins although PREF=2 comes first in the file.
  EXPECT_EQ(bob.email, "bob@stone.example");
  EXPECT_EQ(bob.mobilePhone, "+44-20-7946-0000");
  // With both home and fax given, the number goes to the home fax and not to the home phone.
  EXPECT_EQ(bob.homeFax, "+44-20-7946-0001");
  EXPECT_EQ(bob.comment, "Z\xC3\xBCrich office");
  EXPECT_EQ(r.records[1].where, ": line 10");
  EXPECT_EQ(r.records[1].contact.displayName, "only@address.example");
  EXPECT_EQ(r.records[1].problem, "");
}

TEST(VcardReaderTest, DamagedRecordsAreHandedOnWithTheirLinesAndTheRestIsRead) {
  const Read r = ReadText(
      "BEGIN:VCARD\n"  // 1
      "VERSION:3.0\n"
      "FN:Good One\n"
      "END:VCARD\n"
      "BEGIN:VCARD\n"  // 5
      "VERSION:3.0\n"
      "this line has no colon\n"
      "FN:Broken\n"
      "END:VCARD\n"
      "BEGIN:VCARD\n"  // 10
      "VERSION:5.0\n"
      "FN:Future\n"
      "END:VCARD\n"
      "BEGIN:VCARD\n"  // 14
      "VERSION:3.0\n"
      "TEL:+1 555 0199\n"
      "END:VCARD\n"
      "stray text\n"   // 18
      "BEGIN:VCARD\n"  // 19
      "VERSION:3.0\n"
      "FN:Good Two\n"
      "END:VCARD\n"
      "BEGIN:VCARD\n"  // 23
      "FN:Cut off\n");
  ASSERT_EQ(r.result, ReadResult::kDone) << r.why;
  // For a damaged entry only a part of the problem text is compared, and the name is left empty
  // because it is not looked at.
  struct Expected {
    std::string where, name, problem;
  };
  const Expected expected[] = {
      {": line 1", "Good One", ""},
      {": line 5", "", "line 7 is no property line"},
      {": line 10", "", "version \"5.0\""},
      {": line 14", "", "no name and no e-mail address"},
      {": line 18", "", "text outside a vCard"},
      {": line 19", "Good Two", ""},
      {": line 23", "", "no END:VCARD"},
  };
  // Asserted before the loop, which indexes both lists by the same i.
  ASSERT_EQ(r.records.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(r.records[i].where, expected[i].where) << i;
    if (expected[i].problem.empty()) {
      EXPECT_EQ(r.records[i].problem, "") << i;
      EXPECT_EQ(r.records[i].contact.displayName, expected[i].name) << i;
    } else {
      EXPECT_THAT(r.records[i].problem, HasSubstr(expected[i].problem)) << i;
    }
  }
}

TEST(VcardReaderTest, FilesThatAreNoVcardsAreRefusedWhole) {
  // The three inputs reach the three refusals of content in turn: a NUL byte inside a record, a
  // first line that is no BEGIN:VCARD, and a file of blank lines only. The first is built with an
  // explicit length because a plain C string would end at its NUL.
  contact_testing::ExpectRefusedWhole(
      ReadVcards, "cards.vcf",
      {
          {std::string("BEGIN:VCARD\nFN:A\0B\nEND:VCARD\n", 27), "NUL"},
          {"From someone@example.com Mon Jan 1 00:00:00 2024\nSubject: hi\n", "line 1"},
          {"\n\n", "no BEGIN:VCARD"},
      });
}

}  // namespace
}  // namespace qv::qvstore::import
