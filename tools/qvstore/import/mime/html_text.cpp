/*
 * Turns HTML into plain text in one pass, without building a tree. Tags are dropped, some of them
 * leaving a line break, runs of blank space shrink to one space, and character references are
 * decoded straight into the output, so a decoded "&lt;" is never taken for a tag. Other bytes are
 * copied unchanged while references are written as UTF-8, so the input should be UTF-8 already.
 */
#include "mime/html_text.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace qv::qvstore::import {
namespace {

// `word` must be in lower case, since only the text is lowered. `at` may equal the text's size but
// not pass it, or the subtraction wraps around.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

void AppendUtf8(uint32_t c, std::string* out) {
  // Zero, surrogates and values past the Unicode range have no valid form here and become U+FFFD.
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes the character reference at html[at] == '&'; answers the bytes it took (0: not one).
size_t Reference(std::string_view html, size_t at, std::string* out) {
  const size_t end = html.find(';', at);
  // At most nine characters may stand between "&" and ";". This keeps a plain "&" from pairing
  // with a semicolon far behind it.
  if (end == std::string_view::npos || end - at > 10) return 0;
  const std::string name(html.substr(at + 1, end - at - 1));
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    char* stop = nullptr;
    const unsigned long c = std::strtoul(name.c_str() + (hex ? 2 : 1), &stop, hex ? 16 : 10);
    // Digits must reach up to the ";": "&#12a;" stops at the "a" and stays as written.
    if (stop == nullptr || *stop != '\0') return 0;
    AppendUtf8(static_cast<uint32_t>(c), out);
    return end - at + 1;
  }
  struct Named {
    const char* name;
    uint32_t c;
  };
  static constexpr Named kNamed[] = {{"amp", '&'},      {"lt", '<'},       {"gt", '>'},
                                     {"quot", '"'},     {"apos", '\''},    {"nbsp", 0xA0},
                                     {"copy", 0xA9},    {"reg", 0xAE},     {"euro", 0x20AC},
                                     {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026}};
  for (const Named& n : kNamed) {
    if (name == n.name) {
      AppendUtf8(n.c, out);
      return end - at + 1;
    }
  }
  return 0;
}

}  // namespace

std::string HtmlToText(std::string_view html) {
  std::string out;
  bool space = false;  // blank space seen since the last character written
  auto breakLine = [&out, &space] {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Never writes a line break at the start or a second one in a row: "<p>a</p><p>b</p>" becomes
    // "a\nb".
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    space = false;
  };
  size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      for (std::string_view hidden : {"script", "style", "head"}) {
        if (StartsWithNoCase(html, i + 1, hidden)) {
          const std::string close = "</" + std::string(hidden);
          size_t end = i;
          while ((end = html.find("</", end + 1)) != std::string_view::npos &&
                 !StartsWithNoCase(html, end, close)) {
          }
          // Stops at the closing tag, which the code below then drops like any other. Without one,
          // the rest of the input is hidden.
          i = end == std::string_view::npos ? html.size() : end;
          break;
        }
      }
      if (i >= html.size()) break;
      const bool block = StartsWithNoCase(html, i, "<br") || StartsWithNoCase(html, i, "<p") ||
                         StartsWithNoCase(html, i, "</p") || StartsWithNoCase(html, i, "<div") ||
                         StartsWithNoCase(html, i, "</div") || StartsWithNoCase(html, i, "<li") ||
                         StartsWithNoCase(html, i, "<tr") || StartsWithNoCase(html, i, "</h");
      const size_t end = html.find('>', i);
      i = end == std::string_view::npos ? html.size() : end + 1;
      if (block) breakLine();
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      space = true;
      ++i;
      continue;
    }
    // The space is written only once a character follows, so none starts a line.
    if (space && !out.empty() && out.back() != '\n') out.push_back(' ');
    space = false;
    if (c == '&') {
      if (const size_t taken = Reference(html, i, &out); taken > 0) {
        i += taken;
        continue;
      }
    }
    // An "&" that begins no known reference also ends up here and is kept as it is.
    out.push_back(c);
    ++i;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace qv::qvstore::import
