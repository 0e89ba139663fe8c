// The LDIF reader on small files: every mapped attribute, base64 values, folded lines and
// comments, records that are no person's entries or are damaged, with their lines, and files
// that are no LDIF.
#include "ldif/ldif_reader.h"

#include <fstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "contact_reader_testing.h"

namespace qv::qvstore::import {
namespace {

using ::testing::HasSubstr;

using contact_testing::Read;

Read ReadText(const std::string& text) {
  return contact_testing::ReadContactText(ReadLdif, "people.ldif", text);
}

// Two records in one text, since the second varies what the first fixes: it ends its lines in CRLF
// and spells "objectclass" in lower case. The "jpegPhoto:<" line gives its value as a URL; it must
// neither damage the record nor end up in a field checked here.
TEST(LdifReaderTest, PersonEntriesMapEveryAttributeWithBase64FoldingAndComments) {
  // "Zoë Ärger" and a description with a line break, in base64.
  const Read r = ReadText(
      "version: 1\n"
      "# exported address book\n"
      "#  a folded comment line\n"
      "\n"
      "dn: cn=Zo\xC3\xAB \xC3\x84rger,mail=zoe@example.org\n"  // 5
      "objectClass: top\n"
      "objectClass: person\n"
      "objectClass: organizationalPerson\n"
      "objectClass: inetOrgPerson\n"
      "cn:: Wm/DqyDDhHJnZXI=\n"
      "sn: \xC3\x84rger\n"
      "givenName: Zo\xC3\xAB\n"
      "mail: zoe@example.org\n"
      "telephoneNumber: +49 30 1234\n"
      "mobile: +49 170 5678\n"
      "o: Beispiel GmbH\n"
      "title: Head of\n"
      "  Testing\n"
      "description:: Rmlyc3QgbGluZQpzZWNvbmQgbGluZQ==\n"
      "jpegPhoto:< file:///tmp/photo.jpg\n"
      "\r\n"
      "dn: cn=Plain\r\n"  // 22
      "objectclass: inetOrgPerson\r\n"
      "cn: Plain Person\r\n"
      "mail: plain@example.org\r\n");
  // Both checks must stop the test when they fail, because the lines below index records[0] and
  // records[1].
  ASSERT_EQ(r.result, ReadResult::kDone) << r.why;
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0].where, ": line 5");
  EXPECT_EQ(r.records[0].problem, "");
  const ImportedContact& c = r.records[0].contact;
  EXPECT_EQ(c.displayName, "Zo\xC3\xAB \xC3\x84rger");
  EXPECT_EQ(c.surname, "\xC3\x84rger");
  EXPECT_EQ(c.givenName, "Zo\xC3\xAB");
  EXPECT_EQ(c.email, "zoe@example.org");
  EXPECT_EQ(c.businessPhone, "+49 30 1234");
  EXPECT_EQ(c.mobilePhone, "+49 170 5678");
  EXPECT_EQ(c.company, "Beispiel GmbH");
  // Unfolding drops the line break and one space. The continuation "  Testing" has two, so the
  // second one stays and parts the words.
  EXPECT_EQ(c.title, "Head of Testing");
  EXPECT_EQ(c.comment, "First line\nsecond line");
  // The folded title takes two lines of the count, 17 and 18. A reader that counted unfolded lines
  // would answer 21 here.
  EXPECT_EQ(r.records[1].where, ": line 22");
  EXPECT_EQ(r.records[1].contact.displayName, "Plain Person");
  EXPECT_EQ(r.records[1].contact.email, "plain@example.org");
}

// One text holds every kind of bad record, with a good one last, which shows that a problem ends
// its record but not the reading.
TEST(LdifReaderTest, RecordsThatAreNoPersonsOrAreDamagedAreHandedOnWithTheirLines) {
  const Read r = ReadText(
      "dn: ou=people\n"  // 1
      "objectClass: organizationalUnit\n"
      "ou: people\n"
      "\n"
      "dn: cn=Bad Base64\n"  // 5
      "objectClass: inetOrgPerson\n"
      "cn:: ###notbase64\n"
      "\n"
      "dn: cn=No Colon\n"  // 9
      "objectClass: inetOrgPerson\n"
      "cn: No Colon\n"
      "garbage line\n"
      "\n"
      "dn: cn=Change\n"  // 14
      "changetype: delete\n"
      "\n"
      "cn: Lost dn\n"  // 17
      "mail: lost@example.org\n"
      "\n"
      "dn: cn=Nameless\n"  // 20
      "objectClass: person\n"
      "\n"
      "dn: cn=Good\n"  // 23
      "objectClass: person\n"
      "cn: Good\n");
  ASSERT_EQ(r.result, ReadResult::kDone) << r.why;
  struct Expected {
    std::string where, problem;
  };
  const Expected expected[] = {
      {": line 1", "not a person's entry (objectClass organizationalUnit)"},
      {": line 5", "line 7: the base64 value of \"cn\" is broken"},
      {": line 9", "line 12 is no attribute line"},
      {": line 14", "a change record (changetype: delete)"},
      {": line 17", "does not start with \"dn:\""},
      {": line 20", "no name and no e-mail address"},
      {": line 23", ""},
  };
  ASSERT_EQ(r.records.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(r.records[i].where, expected[i].where) << i;
    // An empty string is a substring of every text, so HasSubstr would pass for the good record
    // whatever its problem; it needs the exact comparison.
    if (expected[i].problem.empty()) {
      EXPECT_EQ(r.records[i].problem, "") << i;
    } else {
      EXPECT_THAT(r.records[i].problem, HasSubstr(expected[i].problem)) << i;
    }
  }
  EXPECT_EQ(r.records.back().contact.displayName, "Good");
}

TEST(LdifReaderTest, FilesThatAreNoLdifAreRefusedWhole) {
  // The first text needs its explicit length: built from the bare literal, the string would end
  // before the NUL, at "dn: cn=A". The last one starts like LDIF and is still refused, because it
  // holds no record.
  contact_testing::ExpectRefusedWhole(ReadLdif, "people.ldif",
                                      {
                                          {std::string("dn: cn=A\0\ncn: A\n", 17), "NUL"},
                                          {"BEGIN:VCARD\nFN:A\nEND:VCARD\n", "line 1"},
                                          {"version: 1\n# nothing else\n", "no record"},
                                      });
}

}  // namespace
}  // namespace qv::qvstore::import
