// Strings: the l-string functions, case conversion and wsprintfA.
#include <cstring>
#include <string>

#include "qv/utf8_cut.h"
#include "win/kernel.h"

namespace qv::win {
namespace {

// Works on the byte value alone, whatever the locale, so bytes of 0x80 and above pass unchanged
// and a UTF-8 sequence stays intact.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

// CharLowerA and CharUpperA: a pointer whose high bits are 0 carries one character in its low byte
// and answers the converted character the same way; otherwise the text is converted in place.
LPSTR ConvertCase(LPSTR text, char (*convert)(char)) {
  // A null pointer also lands here: its low byte is 0, which no conversion changes, so null comes
  // back.
  if (IS_INTRESOURCE(text)) {
    auto c = static_cast<char>(reinterpret_cast<ULONG_PTR>(text));
    // The step through unsigned char keeps a byte such as 0xFC from being sign-extended where char
    // is signed, which would set the high bits of the answer.
    return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<unsigned char>(convert(c))));
  }
  for (char* p = text; *p; ++p) *p = convert(*p);
  return text;
}

// The most a wsprintfA call writes, with the NUL.
constexpr size_t kFormatLimit = 1024;

// Builds the output of one wsprintfA call.
class Formatter {
 public:
  void Append(const char* text, size_t length) { out_.append(text, length); }
  void Pad(size_t count, char fill) { out_.append(count, fill); }

  // Puts `body` into a field of `width`, left-aligned or right-aligned; zero padding goes after
  // any sign or "0x" prefix.
  void Field(const std::string& prefix, const std::string& body, size_t width, bool left,
             bool zero) {
    size_t length = prefix.size() + body.size();
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge
    // count. Text longer than the field is kept whole.
    size_t padding = width > length ? width - length : 0;
    // Left alignment wins when both flags are given, since zeros added on the right would change
    // the number.
    if (left) {
      out_ += prefix;
      out_ += body;
      Pad(padding, ' ');
    } else if (zero) {
      // "%05d" of -42 has the prefix "-" and the body "42", 3 bytes in all, so 2 zeros go between
      // them: "-0042".
      out_ += prefix;
      Pad(padding, '0');
      out_ += body;
    } else {
      Pad(padding, ' ');
      out_ += prefix;
      out_ += body;
    }
  }

  const std::string& text() const { return out_; }

 private:
  std::string out_;
};

// Digits are produced lowest first and read back through reverse iterators. A 32-bit value needs
// at most 10 digits in base 10 and 8 in base 16, so the buffer suffices for both.
std::string Digits(uint32_t value, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buffer[16];
  size_t n = 0;
  // The body runs before the test so that 0 gives "0" and not an empty text.
  do {
    buffer[n++] = digits[value % base];
    value /= base;
  } while (value != 0);
  return std::string(std::make_reverse_iterator(buffer + n), std::make_reverse_iterator(buffer));
}

std::string Format(const char* format, va_list arguments) {
  Formatter out;
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      const char* next = std::strchr(p, '%');
      size_t length = next ? static_cast<size_t>(next - p) : std::strlen(p);
      out.Append(p, length);
      p += length;
      continue;
    }
    // Remembers the percent sign, so that an unfinished or unknown conversion can be copied
    // together with its flags and width.
    const char* start = p++;
    bool left = false, zero = false, alternate = false;
    for (;; ++p) {
      if (*p == '-')
        left = true;
      else if (*p == '0')
        zero = true;
      else if (*p == '#')
        alternate = true;
      else
        break;
    }
    size_t width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + static_cast<size_t>(*p++ - '0');
    bool has_precision = false;
    size_t precision = 0;
    if (*p == '.') {
      has_precision = true;
      ++p;
      while (*p >= '0' && *p <= '9') precision = precision * 10 + static_cast<size_t>(*p++ - '0');
    }
    // Padding beyond the output limit would be cut off anyway, so the clamp changes no result and
    // bounds the memory one field can take.
    width = std::min(width, kFormatLimit);
    // "l" and "h" change nothing here: an int and a Windows long are both 32 bits.
    while (*p == 'l' || *p == 'h') ++p;
    switch (*p) {
      case 's': {
        const char* text = va_arg(arguments, const char*);
        if (text == nullptr) text = "(null)";
        size_t length = has_precision ? strnlen(text, precision) : std::strlen(text);
        // The precision counts bytes and may fall inside a UTF-8 sequence, so the length is
        // adjusted before the text is padded.
        length = Utf8CutLength(text, std::strlen(text), length);
        out.Field("", std::string(text, length), width, left, false);
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(arguments, int));
        out.Field("", std::string(1, c), width, left, false);
        break;
      }
      case 'd':
      case 'i': {
        int32_t value = va_arg(arguments, int32_t);
        // Negating in unsigned arithmetic also works for INT32_MIN, whose magnitude does not fit
        // an int32_t: 0 - 0x80000000 is 0x80000000, printed as 2147483648.
        uint32_t magnitude =
            value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        out.Field(value < 0 ? "-" : "", Digits(magnitude, 10, false), width, left, zero);
        break;
      }
      case 'u':
        out.Field("", Digits(va_arg(arguments, uint32_t), 10, false), width, left, zero);
        break;
      case 'x':
      case 'X': {
        bool upper = *p == 'X';
        uint32_t value = va_arg(arguments, uint32_t);
        // Zero gets no prefix even with "#", so "%#x" of 0 is "0".
        std::string prefix = alternate && value != 0 ? (upper ? "0X" : "0x") : "";
        out.Field(prefix, Digits(value, 16, upper), width, left, zero);
        break;
      }
      case '%':
        out.Append("%", 1);
        break;
      case '\0':
        out.Append(start, static_cast<size_t>(p - start));
        // Goes back to the loop's test, which sees the NUL and ends; the increment below would
        // step past the end of the format.
        continue;
      default:
        // An unknown conversion is copied as it stands, as Windows does.
        out.Append(start, static_cast<size_t>(p + 1 - start));
        break;
    }
    ++p;
  }
  return out.text();
}

}  // namespace
}  // namespace qv::win

extern "C" {

int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) noexcept {
  // Null sorts before any string, even an empty one, and two nulls are equal.
  if (lpString1 == nullptr || lpString2 == nullptr) {
    return lpString1 == lpString2 ? 0 : (lpString1 == nullptr ? -1 : 1);
  }
  for (;; ++lpString1, ++lpString2) {
    // Comparing as unsigned char puts bytes of 0x80 and above after ASCII, whether or not char is
    // signed.
    auto a = static_cast<unsigned char>(qv::win::LowerAscii(*lpString1));
    auto b = static_cast<unsigned char>(qv::win::LowerAscii(*lpString2));
    if (a != b) return a < b ? -1 : 1;
    if (a == '\0') return 0;
  }
}

int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2) noexcept {
  if (lpString1 == nullptr || lpString2 == nullptr) {
    return lpString1 == lpString2 ? 0 : (lpString1 == nullptr ? -1 : 1);
  }
  int result = std::strcmp(lpString1, lpString2);
  // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1, the values
  // lstrcmpiA answers.
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int WINAPI lstrlenA(LPCSTR lpString) noexcept {
  return lpString ? static_cast<int>(std::strlen(lpString)) : 0;
}

LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) noexcept {
  // With no room even for a NUL, the destination is left as it was.
  if (lpString1 == nullptr || iMaxLength <= 0) return lpString1;
  const char* source = lpString2 ? lpString2 : "";
  size_t limit = static_cast<size_t>(iMaxLength) - 1;
  // Up to iMaxLength source bytes are measured, one more than fits beside the NUL, so a longer
  // source can be told from one that just fits. Nothing beyond them is read.
  qv::win::CopyUtf8Cut(lpString1, static_cast<size_t>(iMaxLength), source,
                       strnlen(source, limit + 1));
  return lpString1;
}

LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2) noexcept {
  if (lpString1 == nullptr) return nullptr;
  return std::strcpy(lpString1, lpString2 ? lpString2 : "");
}

LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2) noexcept {
  if (lpString1 == nullptr) return nullptr;
  return std::strcat(lpString1, lpString2 ? lpString2 : "");
}

LPSTR WINAPI CharLowerA(LPSTR lpsz) noexcept {
  return qv::win::ConvertCase(lpsz, qv::win::LowerAscii);
}

LPSTR WINAPI CharUpperA(LPSTR lpsz) noexcept {
  return qv::win::ConvertCase(lpsz, qv::win::UpperAscii);
}

int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist) noexcept {
  if (lpOut == nullptr) return -1;
  if (lpFmt == nullptr) {
    lpOut[0] = '\0';
    return 0;
  }
  va_list copy;
  // Format uses up the copy, so the caller's list still stands at its first argument.
  va_copy(copy, arglist);
  std::string text;
  // An exception leaving a noexcept function would end the program. A failed allocation gives an
  // empty text instead.
  try {
    text = qv::win::Format(lpFmt, copy);
  } catch (...) {
    text.clear();
  }
  va_end(copy);
  // The caller passes no buffer size, so lpOut must have room for kFormatLimit bytes: up to 1023
  // of text and the NUL.
  return static_cast<int>(
      qv::win::CopyUtf8Cut(lpOut, qv::win::kFormatLimit, text.data(), text.size()));
}

int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) noexcept {
  va_list arguments;
  va_start(arguments, lpFmt);
  int result = wvsprintfA(lpOut, lpFmt, arguments);
  va_end(arguments);
  return result;
}

}  // extern "C"
