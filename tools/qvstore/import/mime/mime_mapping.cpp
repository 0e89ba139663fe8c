// Sections: GMime holders and start-up; text and header helpers; addresses; parts (bodies and
// attachments); the message.
#include "mime/mime_mapping.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "ascii_case.h"
#include "mime/html_text.h"

namespace qv::qvstore::import {
namespace {

// ---- GMime holders and start-up -----------------------------------------------------------------

struct GObjectUnref {
  // Drops one reference, so a GPtr may hold only a reference this code owns, such as the result of
  // a GMime constructor. Pointers that GMime merely lends, like a part's content or a message's
  // top part, stay raw.
  void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

// Has to run before any other GMime call, so MapMimeMessage calls it first.
void StartGMime() {
  // GMime keeps process-wide tables; once is enough and it is never shut down.
  static const bool started = [] {
    // A function-local static is initialised by one thread while others wait, so concurrent first
    // calls still run g_mime_init once.
    g_mime_init();
    return true;
  }();
  (void)started;
}

// What the parser reported about one message; the first serious problem refuses it.
struct ParseProblems {
  // Empty means that nothing serious was reported; MapMimeMessage tests exactly that after
  // parsing.
  std::string first;
};

// GMime calls this while the message is being constructed; data is the ParseProblems that
// MapMimeMessage registered with the parser options.
void OnParserWarning(gint64 offset, GMimeParserWarning code, const gchar* item, gpointer data) {
  auto* problems = static_cast<ParseProblems*>(data);
  const char* what = nullptr;
  switch (code) {
    case GMIME_WARN_TRUNCATED_MESSAGE:
      what = "the message is truncated";
      break;
    case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY:
      what = "a multipart has no boundary";
      break;
    case GMIME_CRIT_NESTING_OVERFLOW:
      what = "the MIME parts are nested too deeply";
      break;
    case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT:
      what = "a MIME part has neither headers nor content";
      break;
    default:
      return;  // the rest are repaired well by the parser and lose nothing
  }
  // One broken spot can set off further warnings, so the earliest report is kept as the reason.
  if (!problems->first.empty()) return;
  problems->first = std::string(what) + " (at byte " + std::to_string(offset) + ")";
  // The item is passed through ValidUtf8 so that the reason stays valid UTF-8 whatever bytes it
  // quotes.
  if (item != nullptr && *item != '\0') problems->first += ": " + ValidUtf8(item);
}

// ---- Text and header helpers --------------------------------------------------------------------

std::string Trim(std::string_view text) {
  // The range is half open. Blank text moves begin up to end and gives an empty string. The casts
  // matter because isspace is undefined for negative char values.
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

// A header's value, unfolded and decoded; empty when absent.
std::string Header(GMimeObject* object, const char* name) {
  const char* value = g_mime_object_get_header(object, name);
  if (value == nullptr) return {};
  std::string unfolded;
  // Unfolding drops the line break but keeps the blank that starts the continuation line, with a
  // tab turned into a space: "<a>\n\t<b>" becomes "<a> <b>". Without that blank the two ids would
  // run together.
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p == '\r' || *p == '\n') continue;
    unfolded.push_back(*p == '\t' ? ' ' : *p);
  }
  return ValidUtf8(Trim(unfolded));
}

// 1970-01-01 in FILETIME ticks (100 ns since 1601-01-01).
constexpr int64_t kUnixEpochTicks = 116444736000000000;

// A recognised Importance value wins over X-Priority. Any other value, or none, falls through to
// X-Priority, and without a usable digit there the result is 1, normal.
long ImportanceOf(GMimeObject* object) {
  const std::string importance = AsciiLower(Header(object, "Importance"));
  if (importance == "high") return 2;
  if (importance == "low") return 0;
  if (importance == "normal") return 1;
  // X-Priority: "1 (Highest)" .. "5 (Lowest)".
  const std::string priority = Header(object, "X-Priority");
  // Looks at the first character alone, since writers add words after the digit. "9" is out of
  // range and leaves the default.
  if (!priority.empty() && priority[0] >= '1' && priority[0] <= '5') {
    const int level = priority[0] - '0';
    // Five levels fold into three: 1 and 2 give 2 (high), 3 gives 1 (normal), 4 and 5 give 0
    // (low).
    return level <= 2 ? 2 : level == 3 ? 1 : 0;
  }
  return 1;
}

// Compares the whole value, trimmed and in lower case. Absent or unknown words, such as "secret",
// give 0.
long SensitivityOf(GMimeObject* object) {
  const std::string sensitivity = AsciiLower(Header(object, "Sensitivity"));
  if (sensitivity == "personal") return 1;
  if (sensitivity == "private") return 2;
  if (sensitivity == "company-confidential") return 3;
  return 0;
}

// Status: R (read), O (seen by a mail reader, still unread); X-Status: A (answered),
// F (flagged), D (deleted), T (draft).
std::optional<MailFlags> HeaderFlagsOf(GMimeObject* object) {
  const std::string status = Header(object, "Status");
  const std::string extra = Header(object, "X-Status");
  // Keeps "no state known" apart from "known to be unread": "Status: O" alone returns flags with
  // seen false, while a message with neither header returns nullopt.
  if (status.empty() && extra.empty()) return std::nullopt;
  MailFlags flags;
  flags.seen = status.find('R') != std::string::npos;
  flags.replied = extra.find('A') != std::string::npos;
  flags.flagged = extra.find('F') != std::string::npos;
  flags.trashed = extra.find('D') != std::string::npos;
  flags.draft = extra.find('T') != std::string::npos;
  return flags;
}

// ---- Addresses ----------------------------------------------------------------------------------

void AppendAddresses(InternetAddressList* list, std::vector<ImportedAddress>* out) {
  // A null list adds nothing, so callers can pass what GMime returns without testing it.
  if (list == nullptr) return;
  const int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      // Members of a group take its place in the order of the list; the group's own name is not
      // kept.
      AppendAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
      continue;
    }
    if (!INTERNET_ADDRESS_IS_MAILBOX(address)) continue;
    ImportedAddress a;
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    a.address = ValidUtf8(addr != nullptr ? addr : "");
    const char* name = internet_address_get_name(address);
    a.name = ValidUtf8(Trim(name != nullptr ? name : ""));
    // After this the name is empty only when the address is too, so the test below drops just the
    // entries that have neither. A name without an address is kept.
    if (a.name.empty()) a.name = a.address;
    if (!a.address.empty() || !a.name.empty()) out->push_back(std::move(a));
  }
}

// ---- Parts --------------------------------------------------------------------------------------

std::string Decoded(GMimePart* part) {
  // The content object is borrowed from the part and must not be unreferenced here.
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return {};
  GPtr<GMimeStream> stream(g_mime_stream_mem_new());
  // Writing the wrapper to a stream undoes the transfer encoding, so base64 "JVBERi0xLjQK" arrives
  // as "%PDF-1.4\n". A failed write gives empty data, not a refusal.
  if (g_mime_data_wrapper_write_to_stream(content, stream.get()) < 0) return {};
  // The array belongs to the stream, so its bytes are copied out before the stream is released on
  // return.
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// GMime converts a text part from its declared charset. When that gives nothing, the decoded bytes
// are used as they are. Both ways end in ValidUtf8, so the result is valid UTF-8 even if the
// charset was unknown or wrong.
std::string TextOf(GMimePart* part) {
  if (GMIME_IS_TEXT_PART(part)) {
    GText text(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
    if (text) return ValidUtf8(text.get());
  }
  return ValidUtf8(Decoded(part));
}

struct PartWalk {
  // Borrowed from the caller of MapMimeMessage; the walk fills in the bodies, the attachments and
  // the message class.
  ImportedMessage* message;
  int depth = 0;
};

void Walk(GMimeObject* object, PartWalk* walk);

// Sorts one leaf part. The first unnamed text/plain part becomes the body and the first unnamed
// text/html part the HTML. Everything else, further text parts included, becomes an attachment, so
// no leaf is dropped.
void TakeLeaf(GMimePart* part, PartWalk* walk) {
  GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(part));
  const char* filename = g_mime_part_get_filename(part);
  const bool named = filename != nullptr && *filename != '\0';
  // A file name is enough to make an attachment, even without a Content-Disposition header;
  // otherwise a named text file could be taken for the body.
  const bool attachment = g_mime_part_is_attachment(part) || named;
  ImportedMessage* m = walk->message;
  // Tests whether a body was set, not whether it has text: an empty first plain part still takes
  // the place, and a later one becomes an attachment.
  if (!attachment && g_mime_content_type_is_type(type, "text", "plain") && !m->body) {
    m->body = TextOf(part);
    return;
  }
  if (!attachment && g_mime_content_type_is_type(type, "text", "html") && !m->html) {
    m->html = TextOf(part);
    return;
  }
  ImportedAttachment a;
  a.fileName = named ? ValidUtf8(filename) : std::string();
  GText mime(g_mime_content_type_get_mime_type(type));
  a.mimeType = AsciiLower(mime ? mime.get() : "application/octet-stream");
  a.data = Decoded(part);
  m->attachments.push_back(std::move(a));
}

// Visits the tree depth first in document order, which is what makes "first" in TakeLeaf mean
// first in the message. Nesting that the parser reports as too deep is refused before the walk
// begins.
void Walk(GMimeObject* object, PartWalk* walk) {
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    // Only the class changes here. The children are still walked, so the signed text becomes the
    // body and the signature an attachment.
    if (GMIME_IS_MULTIPART_SIGNED(object) || GMIME_IS_MULTIPART_ENCRYPTED(object)) {
      walk->message->messageClass = "IPM.Note.SMIME";
    }
    const int n = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < n; ++i) Walk(g_mime_multipart_get_part(multipart, i), walk);
    return;
  }
  // An embedded message is neither a multipart nor a GMimePart, so without this branch it would be
  // lost. Not descending into it keeps its text and attachments from mixing with those of the
  // outer message.
  if (GMIME_IS_MESSAGE_PART(object)) {
    // A forwarded message is kept whole, as an attachment of type message/rfc822.
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    ImportedAttachment a;
    a.mimeType = "message/rfc822";
    if (inner != nullptr) {
      GText text(g_mime_object_to_string(GMIME_OBJECT(inner), nullptr));
      if (text) a.data = text.get();
      const char* subject = g_mime_message_get_subject(inner);
      a.fileName = ValidUtf8(subject != nullptr && *subject != '\0' ? subject : "message") + ".eml";
    }
    walk->message->attachments.push_back(std::move(a));
    return;
  }
  // No return here: the object is also a GMimePart, and TakeLeaf must still keep its data.
  if (GMIME_IS_APPLICATION_PKCS7_MIME(object)) walk->message->messageClass = "IPM.Note.SMIME";
  if (GMIME_IS_PART(object)) TakeLeaf(GMIME_PART(object), walk);
}

// Whether the header block (up to the first empty line) has a NUL or other control bytes that no
// mail header carries: what tells a binary file from a message.
bool HeadersLookBinary(std::string_view bytes) {
  size_t end = bytes.find("\n\n");
  if (end == std::string_view::npos) end = std::min(bytes.size(), size_t{64 * 1024});
  for (size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // DEL and bytes from 0x80 up pass, because raw 8-bit headers are accepted later. An ELF file
    // is caught by the 0x02 after its letters, not by its leading 0x7F.
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return true;
  }
  return false;
}

}  // namespace

// ---- The message --------------------------------------------------------------------------------

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3,
    // 11110xxx 4. Zero marks a byte that cannot start a sequence, such as a stray continuation
    // byte.
    size_t length = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 0;
    // The length is checked against the end first, so the reads of following bytes stay inside the
    // text.
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (valid && length > 1) {
      // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
      const unsigned char d = static_cast<unsigned char>(text[i + 1]);
      // The second byte decides these cases. E0 with less than A0 would encode a value below
      // U+0800, which fits in two bytes; F0 with less than 90 likewise one below U+10000. ED with
      // A0 or more is a surrogate.
      valid = !(c == 0xC0 || c == 0xC1 || (c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) ||
                (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90) || c > 0xF4);
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      // Moves on by one byte only, so good text after a bad lead byte survives: "a\xE9" followed
      // by "b" keeps the "b". A cut-off E2 82 gives two replacement characters.
      ++i;
    }
  }
  return out;
}

// The first 16 raw bytes of the SHA-256, not hex. It covers every byte given, so two copies that
// differ in a single header have different digests.
std::string ContentDigest(std::string_view bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  // The explicit length makes NUL bytes in the message count as content.
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  return std::string(reinterpret_cast<const char*>(digest), 16);
}

// Cheap checks refuse first, then the parser's verdict; only after that are headers and parts
// mapped.
MimeResult MapMimeMessage(std::string_view bytes, ImportedMessage* out, std::string* why) {
  StartGMime();
  *out = ImportedMessage{};
  if (HeadersLookBinary(bytes)) {
    *why = "binary data in the headers: not a mail message";
    return MimeResult::kRefused;
  }
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  ParseProblems problems;
  GMimeParserOptions* options = g_mime_parser_options_new();
  // Headers in 8 bits without a declared charset are mostly one of these.
  const char* fallback[] = {"utf-8", "windows-1252", nullptr};
  // The order matters. UTF-8 is strict and fails on text that is not UTF-8, whereas Windows-1252
  // accepts nearly any byte; put first, it would turn the two bytes of a UTF-8 "é" into two
  // characters.
  g_mime_parser_options_set_fallback_charsets(options, fallback);
  // The callback gets the address of problems, which therefore has to stay alive while the parser
  // runs.
  g_mime_parser_options_set_warning_callback(options, OnParserWarning, &problems);
  GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
  g_mime_parser_options_free(options);
  if (!message) {
    *why = "no mail headers";
    return MimeResult::kRefused;
  }
  // GMime may still build a message from damaged input, so a non-null result alone does not mean
  // success.
  if (!problems.first.empty()) {
    *why = problems.first;
    return MimeResult::kRefused;
  }
  GMimeObject* object = GMIME_OBJECT(message.get());
  // A message has at least one of the headers every mail writer puts; text that is not mail
  // may still parse as a header block.
  bool mailHeader = false;
  for (const char* name : {"From", "Date", "Subject", "Message-ID", "To", "Received"}) {
    // Presence is enough; a header with an empty value counts.
    if (g_mime_object_get_header(object, name) != nullptr) mailHeader = true;
  }
  if (!mailHeader) {
    *why = "no mail headers (From, Date, Subject, Message-ID, To or Received)";
    return MimeResult::kRefused;
  }

  const char* subject = g_mime_message_get_subject(message.get());
  out->subject = ValidUtf8(subject != nullptr ? subject : "");
  std::vector<ImportedAddress> from;
  AppendAddresses(g_mime_message_get_from(message.get()), &from);
  // Sender stands in only when From yields no address. Of several authors the first is kept.
  if (from.empty()) AppendAddresses(g_mime_message_get_sender(message.get()), &from);
  if (!from.empty()) out->from = from.front();
  struct Kind {
    GMimeAddressType type;
    long recipientType;
  };
  // Recipients come out grouped as To, Cc, Bcc, whatever the order of the headers.
  for (const Kind kind : {Kind{GMIME_ADDRESS_TYPE_TO, 1}, Kind{GMIME_ADDRESS_TYPE_CC, 2},
                          Kind{GMIME_ADDRESS_TYPE_BCC, 3}}) {
    std::vector<ImportedAddress> list;
    AppendAddresses(g_mime_message_get_addresses(message.get(), kind.type), &list);
    for (auto& a : list) out->recipients.push_back({std::move(a), kind.recipientType});
  }
  if (GDateTime* date = g_mime_message_get_date(message.get()); date != nullptr) {
    // The Unix time is in whole UTC seconds, so the zone offset is already applied. 13:30 +0100 on
    // 2024-03-01 is 1709296200 s, which gives 133537698000000000 ticks.
    out->date = kUnixEpochTicks + g_date_time_to_unix(date) * 10'000'000;
  }
  out->importance = ImportanceOf(object);
  // Derived from importance alone: 2 gives 1, 1 gives 0, 0 gives -1.
  out->priority = out->importance == 2 ? 1 : out->importance == 0 ? -1 : 0;
  out->sensitivity = SensitivityOf(object);
  const char* id = g_mime_message_get_message_id(message.get());
  // GMime returns the id without its angle brackets; they are put back to match the stored form.
  if (id != nullptr && *id != '\0') out->messageId = "<" + ValidUtf8(id) + ">";
  out->inReplyTo = Header(object, "In-Reply-To");
  out->references = Header(object, "References");
  out->headerFlags = HeaderFlagsOf(object);

  PartWalk walk{out};
  if (GMimeObject* top = g_mime_message_get_mime_part(message.get()); top != nullptr)
    Walk(top, &walk);
  // Has to wait until the walk is over, since a plain part may come after the HTML one.
  if (!out->body && out->html) out->body = HtmlToText(*out->html);
  out->size = bytes.size();
  // Taken over the input bytes, not the mapped fields, so changes to the mapping leave it alone.
  out->digest = ContentDigest(bytes);
  return MimeResult::kOk;
}

}  // namespace qv::qvstore::import
