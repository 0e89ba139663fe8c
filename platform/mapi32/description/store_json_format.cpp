/*
 * Turns single property values into the text forms of a description and back, and decides which
 * properties a description leaves out. Times are exchanged as UTC text and tick counts, and binary
 * data as base64. The parsers answer nullopt for malformed input and do not repair it. The text
 * helpers tell whether bytes can stand as readable text and make control characters visible. The
 * functions keep no state between calls, so they can be used in any order.
 */
#include "description/store_json_format.h"

#include <sodium.h>

#include <cstdio>

#include "mapi/mapi_tags.h"
#include "qv/calendar.h"

namespace qv::store::json_format {
namespace {

// Reads `count` decimal digits at `pos`.
bool Digits(std::string_view text, size_t pos, size_t count, int* out) {
  // The length is checked before any character is read, so callers may pass a position near or
  // past the end. *out is written only on success.
  if (pos + count > text.size()) return false;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *out = value;
  return true;
}

// These lists name what the store works out itself or what the description expresses in another
// way, such as a folder's name. Adding a tag here makes the dumper leave that property out.
constexpr ULONG kComputedEverywhere[] = {
    PR_ENTRYID,      PR_RECORD_KEY,  PR_STORE_RECORD_KEY, PR_STORE_ENTRYID, PR_PARENT_ENTRYID,
    PR_INSTANCE_KEY, PR_OBJECT_TYPE, PR_ACCESS,           PR_ACCESS_LEVEL,
};
constexpr ULONG kComputedOnFolders[] = {
    PR_DISPLAY_NAME_A,         PR_FOLDER_TYPE,  PR_CONTENT_COUNT, PR_CONTENT_UNREAD,
    PR_ASSOC_CONTENT_COUNT,    PR_SUBFOLDERS,   PR_DEPTH,         PR_CREATION_TIME,
    PR_LAST_MODIFICATION_TIME, PR_DISPLAY_TYPE,
};
constexpr ULONG kComputedOnMessages[] = {PR_MESSAGE_SIZE, PR_HASATTACH,     PR_DISPLAY_TO_A,
                                         PR_DISPLAY_CC_A, PR_DISPLAY_BCC_A, PR_MESSAGE_TO_ME,
                                         PR_MESSAGE_CC_ME};
constexpr ULONG kComputedOnRecipients[] = {PR_ROWID};
constexpr ULONG kComputedOnAttachments[] = {PR_ATTACH_NUM, PR_ATTACH_SIZE};
constexpr ULONG kComputedOnEntries[] = {PR_SEARCH_KEY, PR_DEPTH};
constexpr ULONG kComputedOnContainers[] = {PR_DISPLAY_NAME_A, PR_DEPTH, PR_CONTAINER_FLAGS};

template <size_t N>
bool Contains(const ULONG (&tags)[N], ULONG tag) {
  for (ULONG t : tags) {
    // Only the identifier counts, so the 8-bit and the Unicode variant of a string property both
    // match an entry listed with the _A tag.
    if (PROP_ID(t) == PROP_ID(tag)) return true;
  }
  return false;
}

}  // namespace

bool IsComputedProperty(ObjectKind kind, ULONG tag) {
  if (Contains(kComputedEverywhere, tag)) return true;
  switch (kind) {
    case ObjectKind::kFolder:
      return Contains(kComputedOnFolders, tag);
    case ObjectKind::kMessage:
      return Contains(kComputedOnMessages, tag);
    case ObjectKind::kRecipient:
      return Contains(kComputedOnRecipients, tag);
    case ObjectKind::kAttachment:
      return Contains(kComputedOnAttachments, tag);
    case ObjectKind::kEntry:
      return Contains(kComputedOnEntries, tag);
    case ObjectKind::kContainer:
      return Contains(kComputedOnContainers, tag);
  }
  return false;
}

std::optional<int64_t> TicksFromTimeText(std::string_view text) {
  int year, month, day, hour, minute, second;
  // The order of the tests matters: the length test stands before the first direct index, and ||
  // stops at the first failure, so text[4] to text[16] are read only when 19 characters exist.
  if (!Digits(text, 0, 4, &year) || text.size() < 19 || text[4] != '-' ||
      !Digits(text, 5, 2, &month) || text[7] != '-' || !Digits(text, 8, 2, &day) ||
      text[10] != 'T' || !Digits(text, 11, 2, &hour) || text[13] != ':' ||
      !Digits(text, 14, 2, &minute) || text[16] != ':' || !Digits(text, 17, 2, &second)) {
    return std::nullopt;
  }
  // Ticks count from the start of 1601, so earlier years have no value.
  if (year < 1601) return std::nullopt;
  calendar::CivilTime civil;
  civil.date = {year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
  civil.hour = static_cast<unsigned>(hour);
  civil.minute = static_cast<unsigned>(minute);
  civil.second = static_cast<unsigned>(second);
  const std::optional<int64_t> ticks = calendar::TicksFromCivilTime(civil);
  if (!ticks) return std::nullopt;
  size_t pos = 19;
  int64_t fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int64_t scale = calendar::kTicksPerSecond;
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (++digits > 7) return std::nullopt;
      // Each digit is worth a tenth of the one before. With ten million ticks to a second, ".25"
      // gives 2 * 1,000,000 + 5 * 100,000 = 2,500,000. An eighth digit would be finer than one
      // tick and is refused.
      scale /= 10;
      fraction += (text[pos] - '0') * scale;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
  }
  int64_t offsetSeconds = 0;
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '+' ? 1 : -1;
    int offsetHours, offsetMinutes;
    if (!Digits(text, pos + 1, 2, &offsetHours) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !Digits(text, pos + 4, 2, &offsetMinutes) || offsetHours > 14 || offsetMinutes > 59) {
      return std::nullopt;
    }
    offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // The offset is subtracted to reach UTC: 12:00:00+02:00 has an offset of 7200 seconds and
  // becomes 10:00:00Z. Near the start of 1601 this can go below zero, which the next line refuses.
  const int64_t utc = *ticks + fraction - offsetSeconds * calendar::kTicksPerSecond;
  if (utc < 0) return std::nullopt;
  return utc;
}

std::string TimeTextFromTicks(int64_t ticks) {
  if (ticks < 0) ticks = 0;
  const calendar::CivilTime civil = calendar::CivilTimeFromTicks(ticks);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02u:%02u:%02u", civil.date.year,
                civil.date.month, civil.date.day, civil.hour, civil.minute, civil.second);
  std::string text = buffer;
  if (civil.fraction != 0) {
    // Seven digits with leading zeros keep the place value. A fraction of 2,500,000 gives
    // ".2500000", cut to ".25"; since the fraction is not zero, the trimming stops at a digit
    // before it reaches the point.
    std::snprintf(buffer, sizeof buffer, ".%07lld", static_cast<long long>(civil.fraction));
    std::string digits = buffer;
    while (digits.back() == '0') digits.pop_back();
    text += digits;
  }
  return text + "Z";
}

std::optional<std::string> BytesFromBase64(std::string_view text) {
  // Four characters hold at most three bytes, so this is an upper limit. "QQ==" reserves three
  // bytes and decodes to one, and the resize below cuts the rest.
  std::string bytes(text.size() / 4 * 3, '\0');
  size_t length = 0;
  if (text.size() % 4 != 0 ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string Base64FromBytes(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

// Accepts well-formed UTF-8 whose only control characters below 0x20 are tab, line feed and
// carriage return. Empty input counts as plain text.
bool IsPlainText(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      if (c == 0x7F) return false;
      ++i;
      continue;
    }
    size_t extra;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the last byte of the sequence, so a character cut off at the end
    // is refused before its missing bytes are read.
    if (i + extra >= bytes.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
      // 0x20AC.
      cp = cp << 6 | (next & 0x3F);
    }
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values beyond Unicode. C0 80 decodes to 0, below the
    // minimum of 0x80 for two bytes.
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string QuoteControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        // The backslash itself is doubled, so a literal backslash followed by "n" stays distinct
        // from an escaped line feed.
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u%04X", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace qv::store::json_format
