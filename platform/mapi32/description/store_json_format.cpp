#include "description/store_json_format.h"

#include <cstdio>

#include "mapi/mapi_tags.h"

namespace qv::store::json_format {
namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysFrom1601To1970 = 134'774;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

unsigned DaysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Reads `count` decimal digits at `pos`.
bool Digits(std::string_view text, size_t pos, size_t count, int* out) {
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

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

constexpr ULONG kComputedEverywhere[] = {
    PR_ENTRYID,      PR_RECORD_KEY,  PR_STORE_RECORD_KEY, PR_STORE_ENTRYID, PR_PARENT_ENTRYID,
    PR_INSTANCE_KEY, PR_OBJECT_TYPE, PR_ACCESS,           PR_ACCESS_LEVEL,
};
constexpr ULONG kComputedOnFolders[] = {
    PR_DISPLAY_NAME_A, PR_FOLDER_TYPE, PR_CONTENT_COUNT,  PR_CONTENT_UNREAD,        PR_ASSOC_CONTENT_COUNT,
    PR_SUBFOLDERS,     PR_DEPTH,       PR_CREATION_TIME,  PR_LAST_MODIFICATION_TIME, PR_DISPLAY_TYPE,
};
constexpr ULONG kComputedOnMessages[] = {PR_MESSAGE_SIZE,  PR_HASATTACH,      PR_DISPLAY_TO_A,
                                         PR_DISPLAY_CC_A,  PR_DISPLAY_BCC_A,  PR_MESSAGE_TO_ME,
                                         PR_MESSAGE_CC_ME};
constexpr ULONG kComputedOnRecipients[] = {PR_ROWID};
constexpr ULONG kComputedOnAttachments[] = {PR_ATTACH_NUM, PR_ATTACH_SIZE};
constexpr ULONG kComputedOnEntries[] = {PR_SEARCH_KEY, PR_DEPTH};
constexpr ULONG kComputedOnContainers[] = {PR_DISPLAY_NAME_A, PR_DEPTH, PR_CONTAINER_FLAGS};

template <size_t N>
bool Contains(const ULONG (&tags)[N], ULONG tag) {
  for (ULONG t : tags) {
    if (PROP_ID(t) == PROP_ID(tag)) return true;
  }
  return false;
}

}  // namespace

bool IsComputedProperty(ObjectKind kind, ULONG tag) {
  if (Contains(kComputedEverywhere, tag)) return true;
  switch (kind) {
    case ObjectKind::kFolder: return Contains(kComputedOnFolders, tag);
    case ObjectKind::kMessage: return Contains(kComputedOnMessages, tag);
    case ObjectKind::kRecipient: return Contains(kComputedOnRecipients, tag);
    case ObjectKind::kAttachment: return Contains(kComputedOnAttachments, tag);
    case ObjectKind::kEntry: return Contains(kComputedOnEntries, tag);
    case ObjectKind::kContainer: return Contains(kComputedOnContainers, tag);
  }
  return false;
}

std::optional<int64_t> TicksFromTimeText(std::string_view text) {
  int year, month, day, hour, minute, second;
  if (!Digits(text, 0, 4, &year) || text.size() < 19 || text[4] != '-' ||
      !Digits(text, 5, 2, &month) || text[7] != '-' || !Digits(text, 8, 2, &day) ||
      text[10] != 'T' || !Digits(text, 11, 2, &hour) || text[13] != ':' ||
      !Digits(text, 14, 2, &minute) || text[16] != ':' || !Digits(text, 17, 2, &second)) {
    return std::nullopt;
  }
  if (year < 1601 || month < 1 || month > 12 || day < 1 ||
      static_cast<unsigned>(day) > DaysInMonth(year, static_cast<unsigned>(month)) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  size_t pos = 19;
  int64_t fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int64_t scale = kTicksPerSecond;
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (++digits > 7) return std::nullopt;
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
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const int64_t seconds = (days + kDaysFrom1601To1970) * kSecondsPerDay + hour * 3600 +
                          minute * 60 + second - offsetSeconds;
  if (seconds < 0) return std::nullopt;
  return seconds * kTicksPerSecond + fraction;
}

std::string TimeTextFromTicks(int64_t ticks) {
  if (ticks < 0) ticks = 0;
  const int64_t seconds = ticks / kTicksPerSecond;
  const int64_t fraction = ticks % kTicksPerSecond;
  const int64_t days = seconds / kSecondsPerDay - kDaysFrom1601To1970;
  const int64_t secondOfDay = seconds % kSecondsPerDay;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02d",
                static_cast<long long>(year), month, day, static_cast<int>(secondOfDay / 3600),
                static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
  std::string text = buffer;
  if (fraction != 0) {
    std::snprintf(buffer, sizeof buffer, ".%07lld", static_cast<long long>(fraction));
    std::string digits = buffer;
    while (digits.back() == '0') digits.pop_back();
    text += digits;
  }
  return text + "Z";
}

std::optional<std::string> BytesFromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int d[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        d[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;  // a digit after padding
      d[k] = Base64Digit(c);
      if (d[k] < 0) return std::nullopt;
    }
    const uint32_t group = static_cast<uint32_t>(d[0] << 18 | d[1] << 12 | d[2] << 6 | d[3]);
    bytes += static_cast<char>(group >> 16);
    if (padding < 2) bytes += static_cast<char>(group >> 8 & 0xFF);
    if (padding < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return bytes;
}

std::string Base64FromBytes(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (n > 1) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (n > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += kBase64Alphabet[group >> 18 & 63];
    text += kBase64Alphabet[group >> 12 & 63];
    text += n > 1 ? kBase64Alphabet[group >> 6 & 63] : '=';
    text += n > 2 ? kBase64Alphabet[group & 63] : '=';
  }
  return text;
}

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
    if (i + extra >= bytes.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = cp << 6 | (next & 0x3F);
    }
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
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
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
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
