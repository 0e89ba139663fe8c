/*
 * Translates property tags, property types and property-set GUIDs to and from text by scanning
 * three constant tables, one per kind. Both directions read the same rows: text is matched against
 * every row, while a number yields the first row that carries it, so row order decides what is
 * written. Tags and sets without a row fall back to a fixed-width hexadecimal form which the
 * matching reader accepts, so they survive a round trip; types have no such fallback. There is no
 * mutable state, and returned views point at string literals, so they stay valid for the whole
 * run.
 */
#include "description/property_names.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "mapi/mapi_guids.h"

namespace qv::store {
namespace {

// A tag may fill several rows, but a name must fill only one: TagFromText stops at the first equal
// name, so a second row with that name would never be reached.
struct TagNameRow {
  const char* name;  // canonical name first; aliases follow with the same tag
  // Property id in the high 16 bits, type in the low 16: 0x0037001E is id 0x0037 with type 0x001E
  // (PT_STRING8). Lookups compare the whole number, so the Unicode form 0x0037001F finds no row
  // and is written in hexadecimal.
  ULONG tag;
};

// Properties of messages, recipients, attachments, folders, stores and address-book entries that
// descriptions commonly carry.  The first row of a tag is its canonical name.
constexpr TagNameRow kTagNames[] = {
    // Messages.
    {"PR_MESSAGE_CLASS_A", 0x001A001E},
    {"PR_MESSAGE_CLASS", 0x001A001E},
    {"PR_SUBJECT_A", 0x0037001E},
    {"PR_SUBJECT", 0x0037001E},
    {"PR_SUBJECT_PREFIX_A", 0x003D001E},
    {"PR_NORMALIZED_SUBJECT_A", 0x0E1D001E},
    {"PR_BODY_A", 0x1000001E},
    {"PR_BODY", 0x1000001E},
    {"PR_IMPORTANCE", 0x00170003},
    {"PR_PRIORITY", 0x00260003},
    {"PR_SENSITIVITY", 0x00360003},
    {"PR_CLIENT_SUBMIT_TIME", 0x00390040},
    {"PR_MESSAGE_DELIVERY_TIME", 0x0E060040},
    {"PR_CREATION_TIME", 0x30070040},
    {"PR_LAST_MODIFICATION_TIME", 0x30080040},
    {"PR_CONVERSATION_TOPIC_A", 0x0070001E},
    {"PR_CONVERSATION_TOPIC", 0x0070001E},
    {"PR_CONVERSATION_INDEX", 0x00710102},
    {"PR_SENT_REPRESENTING_NAME_A", 0x0042001E},
    {"PR_SENT_REPRESENTING_NAME", 0x0042001E},
    {"PR_SENT_REPRESENTING_ADDRTYPE_A", 0x0064001E},
    {"PR_SENT_REPRESENTING_EMAIL_ADDRESS_A", 0x0065001E},
    {"PR_SENT_REPRESENTING_SEARCH_KEY", 0x003B0102},
    {"PR_SENT_REPRESENTING_ENTRYID", 0x00410102},
    {"PR_RECEIVED_BY_NAME_A", 0x0040001E},
    {"PR_RECEIVED_BY_ADDRTYPE_A", 0x0075001E},
    {"PR_RECEIVED_BY_EMAIL_ADDRESS_A", 0x0076001E},
    {"PR_SENDER_NAME_A", 0x0C1A001E},
    {"PR_SENDER_ADDRTYPE_A", 0x0C1E001E},
    {"PR_SENDER_EMAIL_ADDRESS_A", 0x0C1F001E},
    {"PR_SENDER_SEARCH_KEY", 0x0C1D0102},
    {"PR_SENDER_ENTRYID", 0x0C190102},
    {"PR_MESSAGE_TO_ME", 0x0057000B},
    {"PR_MESSAGE_CC_ME", 0x0058000B},
    {"PR_MESSAGE_RECIP_ME", 0x0059000B},
    {"PR_DISPLAY_TO_A", 0x0E04001E},
    {"PR_DISPLAY_CC_A", 0x0E03001E},
    {"PR_DISPLAY_BCC_A", 0x0E02001E},
    {"PR_MESSAGE_FLAGS", 0x0E070003},
    {"PR_MESSAGE_SIZE", 0x0E080003},
    {"PR_HASATTACH", 0x0E1B000B},
    {"PR_INTERNET_MESSAGE_ID_A", 0x1035001E},
    {"PR_TRANSPORT_MESSAGE_HEADERS_A", 0x007D001E},
    {"PR_ICON_INDEX", 0x10800003},
    // Recipients.
    {"PR_RECIPIENT_TYPE", 0x0C150003},
    {"PR_RESPONSIBILITY", 0x0E0F000B},
    {"PR_ROWID", 0x30000003},
    // Attachments.
    {"PR_ATTACH_NUM", 0x0E210003},
    {"PR_ATTACH_SIZE", 0x0E200003},
    {"PR_ATTACH_DATA_BIN", 0x37010102},
    {"PR_ATTACH_ENCODING", 0x37020102},
    {"PR_ATTACH_EXTENSION_A", 0x3703001E},
    {"PR_ATTACH_FILENAME_A", 0x3704001E},
    {"PR_ATTACH_METHOD", 0x37050003},
    {"PR_ATTACH_LONG_FILENAME_A", 0x3707001E},
    {"PR_ATTACH_PATHNAME_A", 0x3708001E},
    {"PR_RENDERING_POSITION", 0x370B0003},
    {"PR_ATTACH_MIME_TAG_A", 0x370E001E},
    // Objects in general.
    {"PR_ENTRYID", 0x0FFF0102},
    {"PR_RECORD_KEY", 0x0FF90102},
    {"PR_STORE_RECORD_KEY", 0x0FFA0102},
    {"PR_STORE_ENTRYID", 0x0FFB0102},
    {"PR_PARENT_ENTRYID", 0x0E090102},
    {"PR_INSTANCE_KEY", 0x0FF60102},
    {"PR_OBJECT_TYPE", 0x0FFE0003},
    {"PR_ACCESS", 0x0FF40003},
    {"PR_ACCESS_LEVEL", 0x0FF70003},
    {"PR_SEARCH_KEY", 0x300B0102},
    {"PR_DISPLAY_NAME_A", 0x3001001E},
    {"PR_DISPLAY_NAME", 0x3001001E},
    {"PR_ADDRTYPE_A", 0x3002001E},
    {"PR_ADDRTYPE", 0x3002001E},
    {"PR_EMAIL_ADDRESS_A", 0x3003001E},
    {"PR_EMAIL_ADDRESS", 0x3003001E},
    {"PR_COMMENT_A", 0x3004001E},
    {"PR_COMMENT", 0x3004001E},
    {"PR_DEPTH", 0x30050003},
    {"PR_PROVIDER_DISPLAY_A", 0x3006001E},
    {"PR_RESOURCE_FLAGS", 0x30090003},
    {"PR_PROVIDER_UID", 0x300C0102},
    {"PR_RESOURCE_TYPE", 0x3E030003},
    // Folders and stores.
    {"PR_CONTENT_COUNT", 0x36020003},
    {"PR_CONTENT_UNREAD", 0x36030003},
    {"PR_SUBFOLDERS", 0x360A000B},
    {"PR_FOLDER_TYPE", 0x36010003},
    {"PR_CONTAINER_CLASS_A", 0x3613001E},
    {"PR_CONTAINER_FLAGS", 0x36000003},
    {"PR_DEFAULT_STORE", 0x3400000B},
    {"PR_MDB_PROVIDER", 0x34140102},
    {"PR_STORE_SUPPORT_MASK", 0x340D0003},
    {"PR_VALID_FOLDER_MASK", 0x35DF0003},
    {"PR_IPM_SUBTREE_ENTRYID", 0x35E00102},
    {"PR_IPM_OUTBOX_ENTRYID", 0x35E20102},
    {"PR_IPM_WASTEBASKET_ENTRYID", 0x35E30102},
    {"PR_IPM_SENTMAIL_ENTRYID", 0x35E40102},
    {"PR_VIEWS_ENTRYID", 0x35E50102},
    {"PR_COMMON_VIEWS_ENTRYID", 0x35E60102},
    {"PR_FINDER_ENTRYID", 0x35E70102},
    {"PR_DEF_CREATE_DL", 0x36110102},
    {"PR_DEF_CREATE_MAILUSER", 0x36120102},
    // Address-book entries.
    {"PR_DISPLAY_TYPE", 0x39000003},
    {"PR_ACCOUNT_A", 0x3A00001E},
    {"PR_CALLBACK_TELEPHONE_NUMBER_A", 0x3A02001E},
    {"PR_CONVERSION_PROHIBITED", 0x3A03000B},
    {"PR_DISCLOSE_RECIPIENTS", 0x3A04000B},
    {"PR_GENERATION_A", 0x3A05001E},
    {"PR_GIVEN_NAME_A", 0x3A06001E},
    {"PR_GOVERNMENT_ID_NUMBER_A", 0x3A07001E},
    {"PR_BUSINESS_TELEPHONE_NUMBER_A", 0x3A08001E},
    {"PR_OFFICE_TELEPHONE_NUMBER_A", 0x3A08001E},
    {"PR_HOME_TELEPHONE_NUMBER_A", 0x3A09001E},
    {"PR_INITIALS_A", 0x3A0A001E},
    {"PR_KEYWORD_A", 0x3A0B001E},
    {"PR_LANGUAGE_A", 0x3A0C001E},
    {"PR_LOCATION_A", 0x3A0D001E},
    {"PR_MAIL_PERMISSION", 0x3A0E000B},
    {"PR_MHS_COMMON_NAME_A", 0x3A0F001E},
    {"PR_ORGANIZATIONAL_ID_NUMBER_A", 0x3A10001E},
    {"PR_SURNAME_A", 0x3A11001E},
    {"PR_ORIGINAL_ENTRYID", 0x3A120102},
    {"PR_ORIGINAL_DISPLAY_NAME_A", 0x3A13001E},
    {"PR_ORIGINAL_SEARCH_KEY", 0x3A140102},
    {"PR_POSTAL_ADDRESS_A", 0x3A15001E},
    {"PR_COMPANY_NAME_A", 0x3A16001E},
    {"PR_TITLE_A", 0x3A17001E},
    {"PR_DEPARTMENT_NAME_A", 0x3A18001E},
    {"PR_OFFICE_LOCATION_A", 0x3A19001E},
    {"PR_PRIMARY_TELEPHONE_NUMBER_A", 0x3A1A001E},
    {"PR_BUSINESS2_TELEPHONE_NUMBER_A", 0x3A1B001E},
    {"PR_MOBILE_TELEPHONE_NUMBER_A", 0x3A1C001E},
    {"PR_RADIO_TELEPHONE_NUMBER_A", 0x3A1D001E},
    {"PR_CAR_TELEPHONE_NUMBER_A", 0x3A1E001E},
    {"PR_OTHER_TELEPHONE_NUMBER_A", 0x3A1F001E},
    {"PR_TRANSMITABLE_DISPLAY_NAME_A", 0x3A20001E},
    {"PR_PAGER_TELEPHONE_NUMBER_A", 0x3A21001E},
    {"PR_USER_CERTIFICATE", 0x3A220102},
    {"PR_PRIMARY_FAX_NUMBER_A", 0x3A23001E},
    {"PR_BUSINESS_FAX_NUMBER_A", 0x3A24001E},
    {"PR_HOME_FAX_NUMBER_A", 0x3A25001E},
    {"PR_COUNTRY_A", 0x3A26001E},
    {"PR_LOCALITY_A", 0x3A27001E},
    {"PR_STATE_OR_PROVINCE_A", 0x3A28001E},
    {"PR_STREET_ADDRESS_A", 0x3A29001E},
    {"PR_POSTAL_CODE_A", 0x3A2A001E},
    {"PR_POST_OFFICE_BOX_A", 0x3A2B001E},
    {"PR_TELEX_NUMBER_A", 0x3A2C001E},
    {"PR_ISDN_NUMBER_A", 0x3A2D001E},
    {"PR_ASSISTANT_TELEPHONE_NUMBER_A", 0x3A2E001E},
    {"PR_HOME2_TELEPHONE_NUMBER_A", 0x3A2F001E},
    {"PR_ASSISTANT_A", 0x3A30001E},
    {"PR_SEND_RICH_INFO", 0x3A40000B},
};

// `type` is the bare type without a property id, so callers must pass PROP_TYPE(tag) and not the
// tag itself.
struct TypeNameRow {
  const char* name;
  ULONG type;
};

// Besides naming types, this table decides what IsStorableType accepts. A new row therefore admits
// a type everywhere that test is used, and the conversions to and from SPropValue have to handle
// it too. PT_BOOLEAN has no multi-valued partner here.
constexpr TypeNameRow kTypeNames[] = {
    {"PT_I2", PT_I2},
    {"PT_LONG", PT_LONG},
    {"PT_R4", PT_R4},
    {"PT_DOUBLE", PT_DOUBLE},
    {"PT_CURRENCY", PT_CURRENCY},
    {"PT_APPTIME", PT_APPTIME},
    {"PT_BOOLEAN", PT_BOOLEAN},
    {"PT_I8", PT_I8},
    {"PT_STRING8", PT_STRING8},
    {"PT_UNICODE", PT_UNICODE},
    {"PT_SYSTIME", PT_SYSTIME},
    {"PT_CLSID", PT_CLSID},
    {"PT_BINARY", PT_BINARY},
    {"PT_MV_I2", PT_MV_I2},
    {"PT_MV_LONG", PT_MV_LONG},
    {"PT_MV_R4", PT_MV_R4},
    {"PT_MV_DOUBLE", PT_MV_DOUBLE},
    {"PT_MV_CURRENCY", PT_MV_CURRENCY},
    {"PT_MV_APPTIME", PT_MV_APPTIME},
    {"PT_MV_I8", PT_MV_I8},
    {"PT_MV_STRING8", PT_MV_STRING8},
    {"PT_MV_UNICODE", PT_MV_UNICODE},
    {"PT_MV_SYSTIME", PT_MV_SYSTIME},
    {"PT_MV_CLSID", PT_MV_CLSID},
    {"PT_MV_BINARY", PT_MV_BINARY},
};

struct SetNameRow {
  const char* name;
  GUID set;
};

// A set listed here is written by name. Its GUID form is still accepted on reading, so such a text
// comes back as the name when it is written again.
constexpr SetNameRow kSetNames[] = {
    {"PS_PUBLIC_STRINGS", PS_PUBLIC_STRINGS},
    {"PS_MAPI", PS_MAPI},
};

// Gives -1 for a character that is no digit, since 0 is a valid result. Signs and spaces are
// refused as well, which a library number parser might skip or accept.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly `digits` hexadecimal digits from `text` at `pos`.
bool ReadHex(std::string_view text, size_t pos, size_t digits, uint64_t* out) {
  // Comes before any indexing, so a short text fails instead of being read past its end. On every
  // failure *out keeps its former value.
  if (pos + digits > text.size()) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int d = HexDigit(text[pos + i]);
    if (d < 0) return false;
    // Earlier digits move up one place: "1A" gives 1, then 1 * 16 + 10 = 26. Callers ask for at
    // most 8 digits, which 64 bits hold easily.
    value = value * 16 + static_cast<uint64_t>(d);
  }
  *out = value;
  return true;
}

}  // namespace

// The first row wins: 0x3A08001E gives PR_BUSINESS_TELEPHONE_NUMBER_A, although
// PR_OFFICE_TELEPHONE_NUMBER_A has the same tag. Moving an alias above its canonical row would
// change what dumps contain.
std::string_view TagName(ULONG tag) {
  for (const auto& row : kTagNames) {
    if (row.tag == tag) return row.name;
  }
  return {};
}

std::optional<ULONG> TagFromText(std::string_view text) {
  // The length must be exact: "0x37001E" is not padded with zeros but falls through to the names,
  // where it matches nothing.
  if (text.size() == 10 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint64_t value = 0;
    // A text of this shape is settled here and never tried as a name, so "0x0037001G" is refused
    // at once.
    if (!ReadHex(text, 2, 8, &value)) return std::nullopt;
    return static_cast<ULONG>(value);
  }
  // Names compare exactly, including case; "pr_subject" is unknown.
  for (const auto& row : kTagNames) {
    if (text == row.name) return row.tag;
  }
  return std::nullopt;
}

std::string TagText(ULONG tag) {
  const std::string_view name = TagName(tag);
  if (!name.empty()) return std::string(name);
  // Ten characters and the terminating zero.
  char buffer[11];
  // The zero padding keeps the text at the ten characters TagFromText insists on: 0x0037001F
  // becomes "0x0037001F", not "0x37001F".
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(tag));
  return buffer;
}

// The comparison covers all bits, so a multi-valued type that also carries the MV_INSTANCE flag
// finds no row.
std::string_view TypeName(ULONG type) {
  for (const auto& row : kTypeNames) {
    if (row.type == type) return row.name;
  }
  return {};
}

// Unlike tags, a type can be given by name only; a hexadecimal number is refused.
std::optional<ULONG> TypeFromName(std::string_view name) {
  for (const auto& row : kTypeNames) {
    if (name == row.name) return row.type;
  }
  return std::nullopt;
}

bool IsStorableType(ULONG type) { return !TypeName(type).empty(); }

std::string GuidText(const GUID& guid) {
  // The text takes 38 characters and a terminating zero.
  char buffer[40];
  // Data1 to Data3 are printed as numbers, Data4 byte by byte in memory order, its first two bytes
  // before the last dash. A GUID ending in C000-000000000046 has Data4 = C0 00 00 00 00 00 00 46.
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return buffer;
}

std::optional<GUID> GuidFromText(std::string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' ||
      text[14] != '-' || text[19] != '-' || text[24] != '-') {
    return std::nullopt;
  }
  GUID guid{};
  uint64_t value = 0;
  // With the brace at 0 and the dashes at 9, 14 and 19, the numeric groups start at 1, 10 and 15.
  // The shape test above has fixed the length, so these reads stay inside the text. Digits of
  // either case are accepted, though GuidText writes upper case.
  if (!ReadHex(text, 1, 8, &value)) return std::nullopt;
  guid.Data1 = static_cast<DWORD>(value);
  if (!ReadHex(text, 10, 4, &value)) return std::nullopt;
  guid.Data2 = static_cast<WORD>(value);
  if (!ReadHex(text, 15, 4, &value)) return std::nullopt;
  guid.Data3 = static_cast<WORD>(value);
  // Start of each two-digit byte of Data4: two before the dash at 24, six after it, the last
  // ending just before the closing brace at 37.
  constexpr size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytePositions[i], 2, &value)) return std::nullopt;
    guid.Data4[i] = static_cast<BYTE>(value);
  }
  return guid;
}

// Names are tried first; none begins with a brace, so a name and a GUID text cannot be confused.
std::optional<GUID> PropertySetFromText(std::string_view text) {
  for (const auto& row : kSetNames) {
    if (text == row.name) return row.set;
  }
  return GuidFromText(text);
}

// The inverse of PropertySetFromText: reading the result gives the same GUID, whether it was
// written as a name or in braces.
std::string PropertySetText(const GUID& set) {
  for (const auto& row : kSetNames) {
    if (row.set == set) return row.name;
  }
  return GuidText(set);
}

}  // namespace qv::store
