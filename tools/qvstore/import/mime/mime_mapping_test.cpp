// The MIME mapping against small messages written for each rule: decoded headers in several
// charsets, broken charsets made valid UTF-8, missing Date and Message-ID, HTML-only bodies,
// nested multiparts with RFC 2231 names, recipients, importance and sensitivity, header state,
// signed messages, and the inputs that are refused.
#include "mime/mime_mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv::qvstore::import {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Maps text that must be accepted. A refusal is recorded with its reason but does not stop the
// test, because ASSERT macros cannot be used in a function that returns a value.
ImportedMessage Map(const std::string& text) {
  ImportedMessage m;
  std::string why;
  EXPECT_EQ(MapMimeMessage(text, &m, &why), MimeResult::kOk) << why;
  return m;
}

// 2024-03-01T12:30:00Z in FILETIME ticks.
constexpr int64_t kMarchFirst = 133537698000000000;

// The subject joins three encoded words in three charsets. The blanks between adjacent encoded
// words are not part of the text, so the expected string has no gaps.
TEST(MimeMappingTest, EncodedWordsInSeveralCharsetsDecodeToUtf8) {
  const ImportedMessage m =
      Map("From: =?UTF-8?B?Wm/DqyDDhW5nc3Ryw7Zt?= <zoe@example.org>\n"
          "To: =?ISO-8859-1?Q?J=F6rg?= <joerg@example.org>\n"
          "Subject: =?ISO-8859-1?Q?Caf=E9?= =?KOI8-R?B?8NLJ18XU?= =?Shift_JIS?B?k/qWew==?=\n"
          "Date: Fri, 01 Mar 2024 13:30:00 +0100\n"
          "Message-ID: <one@example.org>\n"
          "\n"
          "Body\n");
  EXPECT_EQ(m.subject, "Caf\u00e9\u041f\u0440\u0438\u0432\u0435\u0442\u65e5\u672c");
  ASSERT_TRUE(m.from.has_value());
  EXPECT_EQ(m.from->name, "Zo\u00eb \u00c5ngstr\u00f6m");
  EXPECT_EQ(m.from->address, "zoe@example.org");
  ASSERT_EQ(m.recipients.size(), 1u);
  EXPECT_EQ(m.recipients[0].who.name, "J\u00f6rg");
  // The header says 13:30 at +0100, so this also proves that the offset is applied: the constant
  // is 12:30 UTC.
  EXPECT_EQ(m.date, kMarchFirst);
  EXPECT_EQ(m.messageId, "<one@example.org>");
  EXPECT_EQ(m.body, "Body\n");
  EXPECT_EQ(m.messageClass, "IPM.Note");
}

// The exact replacement text is left open here, because it depends on how the charset fails. What
// must hold is that the result is valid and the readable letters survive.
TEST(MimeMappingTest, BrokenCharsetsGiveValidUtf8) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"unknown body charset",
       "From: a@example.org\nSubject: s\nContent-Type: text/plain; "
       "charset=x-no-such-set\n\ncaf\xe9\n"},
      {"body charset that lies",
       "From: a@example.org\nSubject: s\nContent-Type: text/plain; charset=utf-8\n\ncaf\xe9 "
       "\xff\xfe\n"},
      {"unknown charset in an encoded word",
       "From: a@example.org\nSubject: =?x-no-such-set?Q?caf=E9?=\n\nbody\n"},
      {"raw 8-bit header", "From: a@example.org\nSubject: caf\xe9\n\nbody\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportedMessage m = Map(c.text);
    // ValidUtf8 leaves valid text unchanged, so equality with its own output is the validity
    // check.
    EXPECT_EQ(ValidUtf8(m.subject), m.subject);
    ASSERT_TRUE(m.body.has_value());
    EXPECT_EQ(ValidUtf8(*m.body), *m.body);
    // Guards against passing by returning empty strings.
    EXPECT_THAT(m.subject + *m.body, HasSubstr("caf"));
  }
  // 8-bit header text without a charset: UTF-8 when it is, else Windows-1252.
  EXPECT_EQ(Map("From: a@example.org\nSubject: caf\xc3\xa9\n\nbody\n").subject, "caf\u00e9");
  // 0x93 and 0x94 are curly quotes in Windows-1252 but control characters in ISO-8859-1, so this
  // tells the two fallbacks apart. The literal is split because "caf" would otherwise be read as
  // more hex digits of the escape.
  EXPECT_EQ(Map("From: a@example.org\nSubject: \x93"
                "caf\xe9\x94\n\nbody\n")
                .subject,
            "\u201ccaf\u00e9\u201d");
}

// Neither gap is a reason to refuse. The digest is still there to identify such a message.
TEST(MimeMappingTest, MissingDateAndMessageIdAreLeftEmpty) {
  const std::string text = "From: a@example.org\nSubject: no date\n\nbody\n";
  const ImportedMessage m = Map(text);
  EXPECT_FALSE(m.date.has_value());
  EXPECT_EQ(m.messageId, "");
  // Ties the digest to the raw input, headers included; one more byte at the end must change it.
  EXPECT_EQ(m.digest, ContentDigest(text));
  EXPECT_EQ(m.digest.size(), 16u);
  EXPECT_NE(m.digest, ContentDigest(text + "x"));
  // A Date the parser cannot read is as good as none.
  EXPECT_FALSE(Map("From: a@example.org\nDate: sometime soon\n\nbody\n").date.has_value());
}

// The input is ISO-8859-1, so the test covers charset conversion first and tag removal second.
TEST(MimeMappingTest, OnlyHtmlGivesThePlainBodyFromIt) {
  const ImportedMessage m =
      Map("From: a@example.org\nSubject: html\nContent-Type: text/html; charset=iso-8859-1\n\n"
          "<html><head><style>p {color: red}</style></head><body><p>Gr\xfc\xdf"
          "e &amp; <b>more</b></p><p>Line&nbsp;two &#8364;</p></body></html>\n");
  ASSERT_TRUE(m.html.has_value());
  // The stored HTML changes only in charset: its tags and references stay, and "&amp;" is decoded
  // just in the plain body.
  EXPECT_THAT(*m.html, HasSubstr("<p>Gr\u00fc\u00dfe &amp;"));
  // The no-break space comes through as U+00A0 and is not folded into an ordinary blank, and the
  // content of the style element is gone.
  EXPECT_EQ(m.body, "Gr\u00fc\u00dfe & more\nLine\u00a0two \u20ac");
}

// An alternative part inside a mixed one, followed by three attachments that each carry their name
// in a different way: an RFC 2231 value, an RFC 2231 value in pieces, and an encoded word in the
// name parameter.
TEST(MimeMappingTest, NestedMultipartsGiveBodiesAndNamedAttachments) {
  const ImportedMessage m =
      Map("From: a@example.org\nSubject: nested\nMIME-Version: 1.0\n"
          "Content-Type: multipart/mixed; boundary=outer\n\n"
          "--outer\nContent-Type: multipart/alternative; boundary=inner\n\n"
          "--inner\nContent-Type: text/plain; charset=utf-8\n\nplain text\n"
          "--inner\nContent-Type: text/html; charset=utf-8\n\n<p>html text</p>\n"
          "--inner--\n"
          "--outer\nContent-Type: application/pdf\nContent-Transfer-Encoding: base64\n"
          "Content-Disposition: attachment; filename*=UTF-8''%E2%82%AC%20Bericht.pdf\n\n"
          "JVBERi0xLjQK\n"
          "--outer\nContent-Type: text/plain; charset=iso-8859-1\n"
          "Content-Disposition: attachment;\n filename*0*=iso-8859-1''%C4rger;\n filename*1=\" und "
          "mehr.txt\"\n\n"
          "abc\n"
          "--outer\nContent-Type: image/PNG; "
          "name=\"=?UTF-8?Q?bild=C3=A9.png?=\"\nContent-Transfer-Encoding: base64\n\n"
          "iVBORw0KGgo=\n"
          "--outer--\n");
  // The line break before a boundary line belongs to the boundary, so the body has no final
  // newline here, unlike that of a message with a single part.
  EXPECT_EQ(m.body, "plain text");
  EXPECT_EQ(m.html, "<p>html text</p>");
  ASSERT_EQ(m.attachments.size(), 3u);
  EXPECT_EQ(m.attachments[0].fileName, "\u20ac Bericht.pdf");
  EXPECT_EQ(m.attachments[0].mimeType, "application/pdf");
  EXPECT_EQ(m.attachments[0].data, "%PDF-1.4\n");
  // The first piece is percent-encoded in ISO-8859-1, where C4 is "Ä"; the second is a plain
  // quoted string. They are joined in the order of their numbers.
  EXPECT_EQ(m.attachments[1].fileName, "\u00c4rger und mehr.txt");
  EXPECT_EQ(m.attachments[1].mimeType, "text/plain");
  // A text/plain part, but a named one, so it does not compete for the body.
  EXPECT_EQ(m.attachments[1].data, "abc");
  // This part has no Content-Disposition; the name parameter alone makes it an attachment.
  EXPECT_EQ(m.attachments[2].fileName, "bild\u00e9.png");
  EXPECT_EQ(m.attachments[2].mimeType, "image/png");
  // Twelve base64 characters with one pad character decode to eight bytes.
  EXPECT_EQ(m.attachments[2].data.size(), 8u);
}

// The quoted comma in "Lee, Ann" must not split the address, and the two members of the Team group
// must appear as ordinary To recipients.
TEST(MimeMappingTest, RecipientsKeepTheirTypesAndGroupsAreOpened) {
  const ImportedMessage m =
      Map("From: \"Lee, Ann\" <ann@example.org>\n"
          "To: bob@example.org, Team: cara@example.org, \"Dev\" <dev@example.org>;\n"
          "Cc: =?UTF-8?Q?El=C3=A9na?= <elena@example.org>\n"
          "Bcc: farid@example.org\n"
          "Subject: s\n\nbody\n");
  ASSERT_TRUE(m.from.has_value());
  EXPECT_EQ(m.from->name, "Lee, Ann");
  struct Expected {
    const char* name;
    const char* address;
    long type;
  };
  // An address without a display name is expected to repeat itself as the name.
  const Expected expected[] = {{"bob@example.org", "bob@example.org", 1},
                               {"cara@example.org", "cara@example.org", 1},
                               {"Dev", "dev@example.org", 1},
                               {"El\u00e9na", "elena@example.org", 2},
                               {"farid@example.org", "farid@example.org", 3}};
  // Stops the test on a wrong count, because the loop below indexes recipients by position.
  ASSERT_EQ(m.recipients.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.recipients[i].who.name, expected[i].name);
    EXPECT_EQ(m.recipients[i].who.address, expected[i].address);
    EXPECT_EQ(m.recipients[i].type, expected[i].type);
  }
}

// The rows cover a word or a digit as the source, the out-of-range 9, Importance winning over
// X-Priority, and an unknown sensitivity falling back to 0.
TEST(MimeMappingTest, ImportancePriorityAndSensitivity) {
  struct Case {
    const char* headers;
    long importance, priority, sensitivity;
  };
  const Case cases[] = {
      {"", 1, 0, 0},
      {"Importance: High\n", 2, 1, 0},
      {"Importance: low\n", 0, -1, 0},
      {"X-Priority: 1 (Highest)\n", 2, 1, 0},
      {"X-Priority: 2\n", 2, 1, 0},
      {"X-Priority: 3 (Normal)\n", 1, 0, 0},
      {"X-Priority: 5 (Lowest)\n", 0, -1, 0},
      {"X-Priority: 9\n", 1, 0, 0},
      {"Importance: normal\nX-Priority: 1\n", 1, 0, 0},
      {"Sensitivity: Personal\n", 1, 0, 1},
      {"Sensitivity: private\n", 1, 0, 2},
      {"Sensitivity: Company-Confidential\n", 1, 0, 3},
      {"Sensitivity: secret\n", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    // The row's lines go between From and the empty line that ends the headers, so each one must
    // end in a newline; the empty row tests the defaults.
    const ImportedMessage m = Map(std::string("From: a@example.org\n") + c.headers + "\nbody\n");
    EXPECT_EQ(m.importance, c.importance);
    EXPECT_EQ(m.priority, c.priority);
    EXPECT_EQ(m.sensitivity, c.sensitivity);
  }
}

// Three situations: no state headers at all, a read message, and one marked O, which has state but
// is still unread.
TEST(MimeMappingTest, StatusHeadersGiveTheState) {
  EXPECT_FALSE(Map("From: a@example.org\n\nbody\n").headerFlags.has_value());
  const ImportedMessage m = Map("From: a@example.org\nStatus: RO\nX-Status: AF\n\nbody\n");
  ASSERT_TRUE(m.headerFlags.has_value());
  EXPECT_TRUE(m.headerFlags->seen);
  EXPECT_TRUE(m.headerFlags->replied);
  EXPECT_TRUE(m.headerFlags->flagged);
  EXPECT_FALSE(m.headerFlags->draft);
  EXPECT_FALSE(m.headerFlags->trashed);
  const ImportedMessage unread = Map("From: a@example.org\nStatus: O\nX-Status: DT\n\nbody\n");
  // The flags must exist even though seen is false; this is what sets a known unread message apart
  // from one without state.
  ASSERT_TRUE(unread.headerFlags.has_value());
  EXPECT_FALSE(unread.headerFlags->seen);
  EXPECT_TRUE(unread.headerFlags->trashed);
  EXPECT_TRUE(unread.headerFlags->draft);
}

// The class changes to S/MIME while the signed text stays readable as the body.
TEST(MimeMappingTest, ThreadHeadersAreKeptAndSignedMessagesAreSmime) {
  const ImportedMessage m =
      Map("From: a@example.org\nMessage-ID: <c@example.org>\nIn-Reply-To: <b@example.org>\n"
          "References: <a@example.org>\n <b@example.org>\n"
          "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=b\n\n"
          "--b\nContent-Type: text/plain\n\nsigned text\n"
          "--b\nContent-Type: application/pkcs7-signature; name=smime.p7s\n\nxyz\n--b--\n");
  EXPECT_EQ(m.messageClass, "IPM.Note.SMIME");
  EXPECT_EQ(m.inReplyTo, "<b@example.org>");
  // The header is folded over two lines; the line break goes and its leading blank stays as the
  // separator between the ids.
  EXPECT_EQ(m.references, "<a@example.org> <b@example.org>");
  EXPECT_EQ(m.body, "signed text");
}

// One input for each way to be refused: control bytes in the header block, no header lines,
// nothing at all, and a multipart without its closing boundary. The reason is matched by a
// fragment, so wording and byte offsets may change.
TEST(MimeMappingTest, InputThatIsNoMessageIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    const char* why;
  };
  // The binary row gives its length, 12, because a string built from a plain literal would end at
  // the first NUL.
  const Case cases[] = {
      {"binary data",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\0\0",
                   12) +
           "From: x\n",
       "binary"},
      {"plain text without headers", "Just some notes\nwritten down.\n", "no mail headers"},
      {"empty", "", "no mail headers"},
      {"multipart cut off",
       "From: a@example.org\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: "
       "text/plain\n\nhalf",
       "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedMessage m;
    std::string why;
    EXPECT_EQ(MapMimeMessage(c.text, &m, &why), MimeResult::kRefused);
    EXPECT_THAT(why, HasSubstr(c.why));
  }
}

// Pins down one U+FFFD for each bad byte, not one for each bad sequence: the three bytes of an
// encoded surrogate give three. Valid sequences of two, three and four bytes must pass through
// unchanged.
TEST(MimeMappingTest, ValidUtf8ReplacesEveryBadSequence) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\u00e9\u20ac\U0001F600", "\u00e9\u20ac\U0001F600"},
      {"a\xe9"
       "b",
       "a\ufffd"
       "b"},
      {"\xc0\xaf", "\ufffd\ufffd"},                      // overlong "/"
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},            // a surrogate
      {"\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},  // past U+10FFFF
      {"\xe2\x82", "\ufffd\ufffd"},                      // cut off
  };
  for (const Case& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.out);
}

}  // namespace
}  // namespace qv::qvstore::import
