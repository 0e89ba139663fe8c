// The .reg text format reader (see registry_file.h for the format).
//
// Sections: the roots and UTF-16 input; the line parser (sections, names, data); the whole text.
#include "registry_file.h"

#include <cstdlib>
#include <optional>

#include "win/registry.h"

namespace qv::win {
namespace {

// Both headers lead to the same parsing rules; the encoding is told from the byte order mark, not
// from the header.
constexpr std::string_view kHeaders[] = {"REGEDIT4", "Windows Registry Editor Version 5.00"};

struct Root {
  std::string_view written;  // as in a section name, upper case
  std::string_view folded;   // the folded path it stands for
};
// The folded paths must agree with those RootPath in registry.cpp gives, or keys read under a root
// could not be found through it.
constexpr Root kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "hkey_local_machine"},
    {"HKEY_CURRENT_USER", "hkey_current_user"},
    {"HKEY_CLASSES_ROOT", "hkey_local_machine\\software\\classes"},
    {"HKEY_USERS", "hkey_users"},
};

std::string Utf8FromUtf16le(std::string_view bytes) {
  std::string out;
  // Steps by two bytes and drops an odd last byte. The casts to unsigned char keep bytes from 0x80
  // up from being sign-extended.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t unit = static_cast<unsigned char>(bytes[i]) |
                    (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    uint32_t code = unit;
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      uint32_t low = static_cast<unsigned char>(bytes[i + 2]) |
                     (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 3])) << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        // A surrogate pair makes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. A surrogate without its partner falls through and is encoded as it stands, in
        // three bytes.
        code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      // For example, 0xE9 becomes C3 A9: the top bits 3 go into the first byte and the low six
      // bits 0x29 into the second.
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// Takes off spaces and tabs but not a carriage return. The result is a view into the input, so it
// must not outlive it.
std::string_view Trim(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

// A parse error's message; the caller knows its line.
struct Fault {
  std::string message;
};

// Fills *keys from logical lines given in file order. A section line sets current_, and the value
// lines after it go to that key; parsing is meant to stop at the first fault.
class Parser {
 public:
  explicit Parser(RegistryKeys* keys) : keys_(keys) {
    for (const Root& root : kRoots) {
      // The root whose path lies below another is left out here, as its parts need their written
      // spelling, given below.
      if (root.folded.find('\\') == std::string_view::npos) Ensure(std::string(root.folded));
    }
    // HKEY_CLASSES_ROOT's key, its parts named as Windows writes them.
    Ensure("hkey_local_machine\\software", "SOFTWARE");
    Ensure("hkey_local_machine\\software\\classes", "Classes");
  }

  // Handles one logical line; answers a fault or nothing.
  std::optional<Fault> Line(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') return std::nullopt;
    if (line[0] == '[') return Section(line);
    if (current_.empty()) return Fault{"a value outside any [key] section"};
    return Value(line);
  }

 private:
  // Makes the key at folded path `path` and its ancestors, recording subkeys in file order.
  RegistryKey& Ensure(const std::string& path, std::string_view written_last = {}) {
    auto found = keys_->find(path);
    // A key that exists returns here, so it is listed once among its parent's subkeys, under the
    // spelling that came first.
    if (found != keys_->end()) return found->second;
    // This reference is held while the recursion below may insert more keys, so RegistryKeys must
    // be a container whose references survive insertion.
    RegistryKey& key = (*keys_)[path];
    size_t slash = path.rfind('\\');
    if (slash != std::string::npos) {
      RegistryKey& parent = Ensure(path.substr(0, slash));
      parent.subkeys.emplace_back(written_last.empty() ? path.substr(slash + 1)
                                                       : std::string(written_last));
    }
    return key;
  }

  std::optional<Fault> Section(std::string_view line) {
    if (line.back() != ']') return Fault{"a section line must end with ']'"};
    std::string_view name = line.substr(1, line.size() - 2);
    if (!name.empty() && name[0] == '-') return Fault{"removing keys ([-...]) is not supported"};
    size_t slash = name.find('\\');
    std::string root_name = FoldName(name.substr(0, slash));
    const Root* root = nullptr;
    for (const Root& candidate : kRoots) {
      if (FoldName(candidate.written) == root_name) root = &candidate;
    }
    if (root == nullptr)
      return Fault{"unknown root key '" + std::string(name.substr(0, slash)) + "'"};
    std::string path(root->folded);
    Ensure(path);
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    // Keys are made from the top down so that each gets its written name.
    // [HKEY_CLASSES_ROOT\.rpt\Shell] adds .rpt and then Shell below the classes path; left to
    // Ensure's recursion, .rpt would be listed under its folded name.
    while (!rest.empty()) {
      size_t next = rest.find('\\');
      std::string_view part = rest.substr(0, next);
      if (part.empty()) return Fault{"an empty key name in '" + std::string(name) + "'"};
      path += '\\';
      path += FoldName(part);
      Ensure(path, part);
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    // Set last, once the whole name has been accepted.
    current_ = path;
    return std::nullopt;
  }

  // Reads a quoted text at the start of `text` (after its opening quote); *used receives the
  // bytes taken including the closing quote.
  static std::optional<Fault> Quoted(std::string_view text, std::string* out, size_t* used) {
    // Starts at 1 to pass the opening quote.
    for (size_t i = 1; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') {
        *used = i + 1;
        return std::nullopt;
      }
      if (c == '\\') {
        if (i + 1 >= text.size()) break;
        // Stepping over the escaped character keeps an escaped quote from ending the text: "a\"b"
        // yields a"b with *used at 6. A backslash at the very end counts as a missing closing
        // quote.
        char escaped = text[++i];
        if (escaped != '\\' && escaped != '"') {
          return Fault{std::string("unknown escape '\\") + escaped + "' (only \\\\ and \\\")"};
        }
        *out += escaped;
        continue;
      }
      *out += c;
    }
    return Fault{"a text without its closing quote"};
  }

  static std::optional<Fault> HexBytes(std::string_view list, std::string* out) {
    list = Trim(list);
    // An empty list is valid and gives a value of zero bytes.
    if (list.empty()) return std::nullopt;
    size_t start = 0;
    // The <= lets a trailing comma be seen: for "01," start reaches 3, the size, and the empty
    // item is then refused.
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      std::string_view item =
          Trim(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
      if (item.size() != 2 || !isxdigit(static_cast<unsigned char>(item[0])) ||
          !isxdigit(static_cast<unsigned char>(item[1]))) {
        return Fault{"'" + std::string(item) + "' is not a hexadecimal byte"};
      }
      *out += static_cast<char>(std::strtoul(std::string(item).c_str(), nullptr, 16));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    return std::nullopt;
  }

  std::optional<Fault> Value(std::string_view line) {
    RegistryValue value;
    size_t used = 0;
    if (line[0] == '@') {
      // The default value keeps an empty name, which is how a lookup finds it.
      used = 1;
    } else if (line[0] == '"') {
      if (auto fault = Quoted(line, &value.name, &used)) return fault;
    } else {
      return Fault{"a value line must start with \"name\" or @"};
    }
    std::string_view rest = Trim(line.substr(used));
    if (rest.empty() || rest[0] != '=') return Fault{"'=' expected after the value name"};
    std::string_view data = Trim(rest.substr(1));
    if (!data.empty() && data[0] == '"') {
      value.type = REG_SZ;
      if (auto fault = Quoted(data, &value.data, &used)) return fault;
      if (!Trim(data.substr(used)).empty()) return Fault{"text after the closing quote"};
      // A text's stored data includes its terminating NUL, so "abc" has a size of 4.
      value.data += '\0';
    } else if (data.substr(0, 6) == "dword:") {
      std::string digits(Trim(data.substr(6)));
      // At most 8 digits, so the number fits in 32 bits.
      if (digits.empty() || digits.size() > 8 ||
          digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return Fault{"dword: needs 1 to 8 hexadecimal digits"};
      }
      uint32_t number = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
      value.type = REG_DWORD;
      // Stored in the machine's own byte order, so a caller can read the bytes straight into a
      // DWORD.
      value.data.assign(reinterpret_cast<const char*>(&number), sizeof number);
    } else if (data.substr(0, 4) == "hex:" || data.substr(0, 4) == "hex(") {
      size_t colon = data.find(':');
      value.type = REG_BINARY;
      if (data[3] == '(') {
        // For "hex(2):" the colon is at 6, so this takes two characters, "2)", and strtoul below
        // stops at the bracket. Without a colon it is empty and is refused. The type is
        // hexadecimal, so hex(a) means 10.
        std::string type(data.substr(4, colon == std::string_view::npos ? 0 : colon - 4));
        if (colon == std::string_view::npos || type.size() < 2 || type.back() != ')' ||
            type.find_first_not_of("0123456789abcdefABCDEF)") != std::string::npos) {
          return Fault{"hex(t): needs a hexadecimal type in brackets"};
        }
        value.type = static_cast<DWORD>(std::strtoul(type.c_str(), nullptr, 16));
      }
      if (auto fault = HexBytes(data.substr(colon + 1), &value.data)) return fault;
    } else if (data == "-") {
      return Fault{"removing values (=-) is not supported"};
    } else {
      return Fault{"unknown value data: \"text\", dword:, hex: or hex(t): expected"};
    }
    RegistryKey& key = (*keys_)[current_];
    std::string folded = FoldName(value.name);
    for (RegistryValue& existing : key.values) {
      if (FoldName(existing.name) == folded) {
        // A repeated name, whatever its case, takes over the earlier value's place in the order,
        // with the new spelling, type and data.
        existing = std::move(value);
        return std::nullopt;
      }
    }
    key.values.push_back(std::move(value));
    return std::nullopt;
  }

  RegistryKeys* keys_;
  std::string current_;  // folded path of the current section
};

}  // namespace

// Folds ASCII letters alone. Bytes of UTF-8 sequences pass unchanged, so accented letters that
// differ in case stay different names. Parsing and lookup must both use this function, or stored
// paths would not match.
std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return folded;
}

// On success line_number and message are left untouched; on failure they are set and *keys is
// empty, with even the roots gone.
bool ParseRegistryText(std::string_view text, RegistryKeys* keys, int* line_number,
                       std::string* message) {
  keys->clear();
  std::string converted;
  if (text.substr(0, 2) == "\xFF\xFE") {
    // The text becomes a view of converted, which is why that string is declared outside this
    // block.
    converted = Utf8FromUtf16le(text.substr(2));
    text = converted;
  } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }
  auto fail = [&](int line, std::string what) {
    keys->clear();
    *line_number = line;
    *message = std::move(what);
    return false;
  };
  // Names are handed out as C strings, which a NUL would cut short. This also catches UTF-16
  // without its byte order mark, where plain letters carry a zero byte. The line is 1 plus the
  // newlines before the NUL.
  if (text.find('\0') != std::string_view::npos) {
    int line = 1;
    for (char c : text.substr(0, text.find('\0'))) line += c == '\n';
    return fail(line, "a NUL byte in the file");
  }
  Parser parser(keys);
  bool header_seen = false;
  int number = 0;
  size_t position = 0;
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(position, end - position);
    position = end + 1;
    ++number;
    // Kept because joining lines below moves number on; a fault is reported at the line where the
    // entry began.
    int first_line = number;
    std::string logical(raw);
    if (!logical.empty() && logical.back() == '\r') logical.pop_back();
    // A hex list goes on after a final backslash.
    while (!logical.empty() && logical.back() == '\\' &&
           logical.find("=hex") != std::string::npos && position < text.size()) {
      logical.pop_back();
      end = text.find('\n', position);
      if (end == std::string_view::npos) end = text.size();
      std::string next(Trim(text.substr(position, end - position)));
      if (!next.empty() && next.back() == '\r') next.pop_back();
      logical += next;
      position = end + 1;
      ++number;
    }
    if (!header_seen) {
      std::string_view trimmed = Trim(logical);
      // Blank lines may come before the header, but a comment there is refused as a wrong first
      // line.
      if (trimmed.empty()) continue;
      bool known = false;
      for (std::string_view header : kHeaders) known = known || trimmed == header;
      if (!known) {
        return fail(first_line,
                    "the first line must be \"REGEDIT4\" or \"Windows Registry Editor "
                    "Version 5.00\"");
      }
      header_seen = true;
      continue;
    }
    if (auto fault = parser.Line(logical)) return fail(first_line, fault->message);
  }
  // Reached by a text that is empty or holds nothing but blank lines.
  if (!header_seen) return fail(1, "an empty file: the header line is missing");
  return true;
}

}  // namespace qv::win
