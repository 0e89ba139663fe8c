// Sections: logical lines; content lines and values; records.
#include "vcard/vcard_reader.h"

#include <glib.h>

#include <cctype>
#include <memory>
#include <set>
#include <vector>

#include "ascii_case.h"
#include "mime/mime_mapping.h"

namespace qv::qvstore::import {
namespace {

// Turns the text of a vCard file into contacts handed one by one to a sink. ReadVcards loads the
// file, LogicalLines undoes folding, and ParseProperty cuts each line inside a record into a
// Property, whose value stays encoded until Card::Add runs DecodedValue on it and splits it with
// Components. A Card gathers the fields of one record together with its first problem, and Finish
// gives out both, so a damaged record costs one entry and not the whole file. Trim, Unquoted and
// SplitOutsideQuotes return views into their argument, which must outlive the result.
std::string Upper(std::string_view text) {
  std::string out(text);
  // std::toupper is defined only for EOF and unsigned char values, so a UTF-8 byte held in a
  // negative char must be cast first.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// ---- Logical lines ------------------------------------------------------------------------------

struct Line {
  size_t number = 0;  // of its first physical line, from 1
  std::string text;
};

// Whether a content line's value is quoted-printable (its name and parameters say so).
bool IsQuotedPrintable(std::string_view line) {
  // Only the part before the first colon is searched, so a value that merely mentions the encoding
  // does not count.
  const size_t colon = line.find(':');
  return Upper(line.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
}

// The physical lines (LF or CRLF) joined into logical ones: a line starting with a space or a tab
// continues the one before without that character; a quoted-printable line ending in "=" (a soft
// line break) continues with the next line whole.
std::vector<Line> LogicalLines(std::string_view text) {
  std::vector<Line> lines;
  size_t number = 0;
  bool softBreak = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view physical = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!physical.empty() && physical.back() == '\r') physical.remove_suffix(1);
    // softBreak is set only after a line was stored, so lines.back() exists here. This test comes
    // before the one for folding because the next line is taken whole: its leading space belongs
    // to the value.
    if (softBreak) {
      lines.back().text.pop_back();  // the "="
      lines.back().text.append(physical);
    } else if (!lines.empty() && !physical.empty() &&
               (physical.front() == ' ' || physical.front() == '\t')) {
      // One character goes and the rest stays: "FN:Ann Marie" followed by "  Lee" (two spaces)
      // gives "FN:Ann Marie Lee".
      lines.back().text.append(physical.substr(1));
    } else {
      lines.push_back({number, std::string(physical)});
    }
    const std::string& last = lines.back().text;
    // Judged on the joined line, which still starts with the name and parameters, so a value may
    // run over many soft breaks. The check of the encoding matters for base64: a PHOTO ending in
    // "==" would otherwise swallow the line after it.
    softBreak = !last.empty() && last.back() == '=' && IsQuotedPrintable(last);
  }
  return lines;
}

// ---- Content lines and values -------------------------------------------------------------------

struct Property {
  std::string name;               // upper case, without its group
  std::set<std::string> types;    // TYPE values and bare parameters, lower case
  std::string charset, encoding;  // as given; encoding upper case
  // 101 lies just past the valid range 1 to 100, so a property with any stated preference beats
  // one without.
  int pref = 101;                 // 1 is the most preferred; 101 none given
  std::string value;              // as written, before decoding
};

// Splits at `separator` outside double quotes.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view text, char separator) {
  // The result has at least one part, even for empty text; ParseProperty relies on that when it
  // takes head[0]. The quotes stay in the parts: a;"b;c";d gives a, "b;c" and d.
  std::vector<std::string_view> parts;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == separator && !quoted) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string_view Unquoted(std::string_view text) {
  text = Trim(text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  return text;
}

// False when the line is no content line (no colon after a name).
bool ParseProperty(std::string_view line, Property* out) {
  bool quoted = false;
  size_t colon = std::string_view::npos;
  // The first colon outside quotes ends the parameters; a quoted parameter value may hold colons
  // of its own.
  for (size_t i = 0; i < line.size() && colon == std::string_view::npos; ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) colon = i;
  }
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::vector<std::string_view> head = SplitOutsideQuotes(line.substr(0, colon), ';');
  std::string_view name = Trim(head[0]);
  // A group prefix is dropped: "item1.EMAIL" becomes "EMAIL". A line with a group and nothing
  // after the dot is no property.
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
  if (name.empty()) return false;
  *out = Property();
  out->name = Upper(name);
  for (size_t i = 1; i < head.size(); ++i) {
    // A parameter without "=" counts as a TYPE value, so "TEL;HOME:" gives the same type as
    // "TEL;TYPE=HOME:".
    const size_t equals = head[i].find('=');
    const std::string key =
        equals == std::string_view::npos ? "TYPE" : Upper(Trim(head[i].substr(0, equals)));
    const std::string_view values =
        equals == std::string_view::npos ? head[i] : head[i].substr(equals + 1);
    // A list may be given unquoted (a,b), quoted ("a,b") or quoted item by item ("a","b").
    std::vector<std::string_view> items;
    // Two passes cover all three forms: the outer split keeps "cell,voice" in one piece, Unquoted
    // takes off its quotes, and the inner split then gives cell and voice.
    for (std::string_view item : SplitOutsideQuotes(values, ',')) {
      for (std::string_view v : SplitOutsideQuotes(Unquoted(item), ',')) items.push_back(v);
    }
    for (std::string_view v : items) {
      v = Trim(v);
      if (key == "TYPE") {
        // A bare QUOTED-PRINTABLE or BASE64 is an encoding (older writers).
        const std::string upper = Upper(v);
        if (upper == "QUOTED-PRINTABLE" || upper == "BASE64") {
          out->encoding = upper;
        } else {
          out->types.insert(AsciiLower(v));
        }
      } else if (key == "CHARSET") {
        out->charset = std::string(v);
      } else if (key == "ENCODING") {
        out->encoding = Upper(v);
      } else if (key == "PREF") {
        const int pref = std::atoi(std::string(v).c_str());
        // Text that is no number becomes 0 in atoi and is ignored like any value out of range,
        // leaving 101.
        if (pref >= 1 && pref <= 100) out->pref = pref;
      }
    }
  }
  // TYPE=pref ranks as PREF=1. This waits until all parameters are read, so their order does not
  // matter.
  if (out->types.count("pref") != 0 && out->pref > 1) out->pref = 1;
  // Later colons belong to the value, as in "tel:+44-20-7946-0000".
  out->value = std::string(line.substr(colon + 1));
  return true;
}

std::string DecodeQuotedPrintable(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    // Both digits are checked before std::stoi, which throws when it finds no number. An "="
    // without two hex digits after it is copied as it stands.
    if (in[i] == '=' && i + 2 < in.size() && std::isxdigit(static_cast<unsigned char>(in[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
      // "=E9" becomes the single byte 0xE9, which is not valid UTF-8 alone; DecodedValue converts
      // it afterwards.
      out += static_cast<char>(std::stoi(std::string(in.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// The value's bytes as UTF-8: quoted-printable undone, then converted from its charset (text in
// a charset that is unknown or lies keeps its valid UTF-8, with U+FFFD for the rest).
std::string DecodedValue(const Property& p) {
  std::string bytes = p.encoding == "QUOTED-PRINTABLE" ? DecodeQuotedPrintable(p.value) : p.value;
  const std::string charset = Upper(p.charset);
  // Text with no charset, or one named as UTF-8 or US-ASCII, needs no conversion and goes straight
  // to ValidUtf8.
  if (!charset.empty() && charset != "UTF-8" && charset != "US-ASCII") {
    gsize written = 0;
    gchar* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                                 p.charset.c_str(), nullptr, &written, nullptr);
    // g_convert returns null when it fails; the bytes then stay as they were and ValidUtf8 deals
    // with them. Its result belongs to the caller and is released with g_free.
    if (converted != nullptr) {
      bytes.assign(converted, written);
      g_free(converted);
    }
  }
  return ValidUtf8(bytes);
}

// The components of a structured value (split at unescaped ";"), each unescaped.
std::vector<std::string> Components(std::string_view value) {
  // Starts with one empty component, so parts.back() is valid from the start and an empty value
  // gives one empty string.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      if (next == 'n' || next == 'N') {
        parts.back() += '\n';
      } else if (next == '\\' || next == ',' || next == ';' || next == ':') {
        parts.back() += next;
      } else {
        // An unknown escape keeps its backslash. A lone backslash at the very end is copied by the
        // last branch.
        parts.back() += c;
        parts.back() += next;
      }
    } else if (c == ';') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// For free text an unescaped ";" is no separator, so the components are joined again with it:
// "a;b" stays "a;b".
std::string Text(std::string_view value) {
  std::string text;
  for (const auto& part : Components(value)) {
    if (!text.empty()) text += ';';
    text += part;
  }
  return std::string(Trim(text));
}

// Writers may leave out trailing components, so an index past the end reads as empty: "N:Lee" has
// no given name.
std::string Part(const std::vector<std::string>& parts, size_t i) {
  return i < parts.size() ? std::string(Trim(parts[i])) : std::string();
}

// ---- Records ------------------------------------------------------------------------------------

// One record being read: the chosen properties and the first problem.
class Card {
 public:
  // For the single-valued fields the first non-empty value wins, EMAIL and ADR go by preference,
  // and notes are joined line by line. Names not listed here, such as PHOTO, are ignored. Reading
  // goes on after a problem was recorded.
  void Add(const Property& p) {
    const std::string value = DecodedValue(p);
    ImportedContact& c = contact_;
    if (p.name == "VERSION") {
      const std::string version(Trim(value));
      if (version != "2.1" && version != "3.0" && version != "4.0" && problem_.empty()) {
        problem_ = "vCard version \"" + version + "\" is not read (3.0 and 4.0 are)";
      }
    } else if (p.name == "FN") {
      if (c.displayName.empty()) c.displayName = Text(value);
    } else if (p.name == "N") {
      const auto parts = Components(value);
      if (c.surname.empty()) c.surname = Part(parts, 0);
      if (c.givenName.empty()) c.givenName = Part(parts, 1);
    } else if (p.name == "EMAIL") {
      // The smallest pref wins and a tie keeps the earlier address. An empty address neither
      // replaces one nor uses up a preference.
      if (p.pref < emailPref_ && !Text(value).empty()) {
        c.email = Text(value);
        emailPref_ = p.pref;
      }
    } else if (p.name == "TEL") {
      AddPhone(p, Text(value));
    } else if (p.name == "ORG") {
      const auto parts = Components(value);
      if (c.company.empty()) c.company = Part(parts, 0);
      if (c.department.empty()) c.department = Part(parts, 1);
    } else if (p.name == "TITLE") {
      if (c.title.empty()) c.title = Text(value);
    } else if (p.name == "ADR") {
      if (p.pref < addressPref_) {
        SetAddress(Components(value));
        addressPref_ = p.pref;
      }
    } else if (p.name == "NOTE") {
      if (!c.comment.empty()) c.comment += '\n';
      c.comment += Text(value);
    }
  }

  void Fail(const std::string& problem) {
    // The first problem stays, since later ones are often its consequence.
    if (problem_.empty()) problem_ = problem;
  }

  // Moves the contact out, so a Card is finished once; ReadVcards drops or replaces it right
  // after.
  SourceContact Finish(const std::string& where) {
    SourceContact out;
    out.where = where;
    // Must run before the check below, as it can fill an empty name from other fields, such as N
    // or the e-mail address.
    CompleteDisplayName(&contact_);
    if (problem_.empty() && contact_.displayName.empty())
      problem_ = "no name and no e-mail address";
    out.problem = problem_;
    out.contact = std::move(contact_);
    return out;
  }

 private:
  // The tests run from the most specific type to the least: "home,fax" has to meet the fax test
  // before the home test to land in homeFax. A fax that is not marked home counts as a business
  // fax.
  void AddPhone(const Property& p, std::string number) {
    if (number.rfind("tel:", 0) == 0) number.erase(0, 4);
    if (number.empty()) return;
    const auto has = [&p](const char* type) { return p.types.count(type) != 0; };
    ImportedContact& c = contact_;
    std::string* slot;
    if (has("cell") || has("mobile")) {
      slot = &c.mobilePhone;
    } else if (has("pager")) {
      slot = &c.pager;
    } else if (has("fax")) {
      slot = has("home") ? &c.homeFax : &c.businessFax;
    } else if (has("home")) {
      slot = &c.homePhone;
    } else if (has("work")) {
      slot = &c.businessPhone;
    } else {
      // The first number without a known type becomes the primary phone and the second the other
      // phone; a third finds its slot taken and is dropped.
      slot = c.primaryPhone.empty() ? &c.primaryPhone : &c.otherPhone;
    }
    if (slot->empty()) *slot = std::move(number);
  }

  // ADR: post office box; extended address; street; locality; region; postal code; country.
  void SetAddress(const std::vector<std::string>& parts) {
    ImportedContact& c = contact_;
    c.postOfficeBox = Part(parts, 0);
    c.street = Part(parts, 1);
    // Extended address and street share one field, with a line break only when both are present:
    // "Suite 5" and "1 Main St" become two lines.
    if (!c.street.empty() && !Part(parts, 2).empty()) c.street += '\n';
    c.street += Part(parts, 2);
    c.locality = Part(parts, 3);
    c.region = Part(parts, 4);
    c.postalCode = Part(parts, 5);
    c.country = Part(parts, 6);
    // A more preferred ADR may come later and replace the earlier one, so the composed address is
    // built afresh.
    c.postalAddress.clear();
    for (const std::string& line :
         {c.postOfficeBox, c.street, c.locality, c.region, c.postalCode, c.country}) {
      if (line.empty()) continue;
      if (!c.postalAddress.empty()) c.postalAddress += '\n';
      c.postalAddress += line;
    }
  }

  ImportedContact contact_;
  std::string problem_;
  int emailPref_ = 102;  // of the address chosen; 102: none yet
  int addressPref_ = 102;
};

}  // namespace

// Writes *why only when it returns kRefused, and refuses only before the first call of the sink,
// so a refused file has handed on nothing. Once the sink returns false it is not called again and
// the result is kStopped.
ReadResult ReadVcards(const std::filesystem::path& path, const ContactSink& sink,
                      std::string* why) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) {
    *why = "cannot be read";
    return ReadResult::kRefused;
  }
  if (bytes.find('\0') != std::string::npos) {
    *why = "not a vCard file (it holds NUL bytes)";
    return ReadResult::kRefused;
  }
  const std::string file = path.string();
  const auto at = [&file](size_t line) { return file + ": line " + std::to_string(line); };
  std::unique_ptr<Card> card;
  size_t cardLine = 0;
  bool seenCard = false;
  bool outside = false;  // in a stretch of text outside records, reported once
  for (const Line& line : LogicalLines(bytes)) {
    // Upper-cased and trimmed only for comparing; "begin:vcard " opens a record too, while
    // properties are parsed from the line as written.
    const std::string keyword = Upper(Trim(line.text));
    if (keyword == "BEGIN:VCARD") {
      // A BEGIN inside an open record closes that one with a problem and starts a new one, so a
      // missing END costs one record only.
      if (card) {
        card->Fail("no END:VCARD before the BEGIN:VCARD of line " + std::to_string(line.number));
        if (!sink(card->Finish(at(cardLine)))) return ReadResult::kStopped;
      }
      card = std::make_unique<Card>();
      cardLine = line.number;
      seenCard = true;
      outside = false;
      continue;
    }
    if (!card) {
      if (keyword.empty()) continue;
      if (!seenCard) {
        *why = "not a vCard file (line " + std::to_string(line.number) + " is no BEGIN:VCARD)";
        return ReadResult::kRefused;
      }
      // Only the first line of such a stretch becomes an entry; the next BEGIN:VCARD ends the
      // stretch.
      if (!outside) {
        SourceContact stray;
        stray.where = at(line.number);
        stray.problem = "text outside a vCard";
        if (!sink(stray)) return ReadResult::kStopped;
      }
      outside = true;
      continue;
    }
    if (keyword == "END:VCARD") {
      if (!sink(card->Finish(at(cardLine)))) return ReadResult::kStopped;
      card.reset();
      continue;
    }
    if (keyword.empty()) continue;
    Property property;
    if (!ParseProperty(line.text, &property)) {
      card->Fail("line " + std::to_string(line.number) + " is no property line");
    } else if (property.name == "BEGIN" || property.name == "END") {
      card->Fail("line " + std::to_string(line.number) + ": " + std::string(Trim(line.text)) +
                 " inside a vCard");
    } else {
      card->Add(property);
    }
  }
  if (card) {
    card->Fail("the file ends inside the vCard (no END:VCARD)");
    if (!sink(card->Finish(at(cardLine)))) return ReadResult::kStopped;
  }
  if (!seenCard) {
    *why = "not a vCard file (no BEGIN:VCARD)";
    return ReadResult::kRefused;
  }
  return ReadResult::kDone;
}

}  // namespace qv::qvstore::import
