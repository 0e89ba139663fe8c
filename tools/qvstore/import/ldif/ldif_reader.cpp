// Sections: lines and values; records.
#include "ldif/ldif_reader.h"

#include <glib.h>

#include <cctype>
#include <vector>

#include "ascii_case.h"
#include "mime/mime_mapping.h"

namespace qv::qvstore::import {
namespace {

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// ---- Lines and values ---------------------------------------------------------------------------

struct Line {
  size_t number = 0;  // of its first physical line, from 1; 0 for the blank line ending a record
  std::string text;
};

// The physical lines (LF or CRLF) joined into logical ones: a line starting with one space
// continues the one before without it.  Comment lines (and their continuations) are left out;
// blank lines stay, as record ends.
std::vector<Line> LogicalLines(std::string_view text) {
  std::vector<Line> lines;
  size_t number = 0;
  bool inComment = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view physical = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!physical.empty() && physical.back() == '\r') physical.remove_suffix(1);
    if (!physical.empty() && physical.front() == ' ') {
      if (!inComment && !lines.empty() && !lines.back().text.empty()) {
        lines.back().text.append(physical.substr(1));
      }
      continue;
    }
    inComment = !physical.empty() && physical.front() == '#';
    if (!inComment) lines.push_back({number, std::string(physical)});
  }
  return lines;
}

// Strict base64 (whitespace between groups allowed); false when the text is not base64.
bool DecodeBase64(std::string_view text, std::string* out) {
  std::string clean;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=')
      return false;
    clean += c;
  }
  if (clean.size() % 4 != 0) return false;
  const size_t padding = clean.find('=');
  if (padding != std::string::npos &&
      (padding < clean.size() - 2 || clean.find_first_not_of('=', padding) != std::string::npos)) {
    return false;
  }
  gsize length = 0;
  guchar* bytes = g_base64_decode(clean.c_str(), &length);
  out->assign(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return true;
}

struct Attribute {
  std::string name;   // lower case, without options
  std::string value;  // decoded; UTF-8
};

// False with *problem set when the line is no attribute line or its value cannot be decoded.
// A value given by URL (":<") is not fetched: *name is empty then and the line is passed over.
bool ParseAttribute(const Line& line, Attribute* out, std::string* problem) {
  const size_t colon = line.text.find(':');
  if (colon == std::string::npos || colon == 0) {
    *problem = "line " + std::to_string(line.number) + " is no attribute line";
    return false;
  }
  std::string_view name = std::string_view(line.text).substr(0, colon);
  name = name.substr(0, name.find(';'));
  std::string_view rest = std::string_view(line.text).substr(colon + 1);
  out->name = AsciiLower(TrimSpaces(name));
  if (!rest.empty() && rest.front() == '<') {
    out->name.clear();
    return true;
  }
  if (!rest.empty() && rest.front() == ':') {
    std::string bytes;
    if (!DecodeBase64(TrimSpaces(rest.substr(1)), &bytes)) {
      *problem = "line " + std::to_string(line.number) + ": the base64 value of \"" +
                 std::string(name) + "\" is broken";
      return false;
    }
    out->value = ValidUtf8(bytes);
  } else {
    out->value = ValidUtf8(TrimSpaces(rest));
  }
  return true;
}

// ---- Records ------------------------------------------------------------------------------------

// The entry of one record's attributes; *problem set when it is not a person's.
void MapRecord(const std::vector<Attribute>& attributes, ImportedContact* c, std::string* problem) {
  bool person = false;
  std::string classes;
  for (const auto& a : attributes) {
    const auto set = [&a](std::string& field) {
      if (field.empty()) field = a.value;
    };
    const std::string& n = a.name;
    if (n == "objectclass") {
      const std::string value = AsciiLower(a.value);
      person = person || value == "inetorgperson" || value == "organizationalperson" ||
               value == "person";
      classes += (classes.empty() ? "" : ", ") + a.value;
    } else if (n == "changetype") {
      *problem = "a change record (changetype: " + a.value + "), not an entry";
      return;
    } else if (n == "cn" || n == "commonname") {
      set(c->displayName);
    } else if (n == "sn" || n == "surname") {
      set(c->surname);
    } else if (n == "givenname" || n == "gn") {
      set(c->givenName);
    } else if (n == "mail") {
      set(c->email);
    } else if (n == "telephonenumber") {
      set(c->businessPhone);
    } else if (n == "homephone") {
      set(c->homePhone);
    } else if (n == "mobile") {
      set(c->mobilePhone);
    } else if (n == "pager") {
      set(c->pager);
    } else if (n == "facsimiletelephonenumber") {
      set(c->businessFax);
    } else if (n == "o") {
      set(c->company);
    } else if (n == "ou") {
      set(c->department);
    } else if (n == "title") {
      set(c->title);
    } else if (n == "street") {
      set(c->street);
    } else if (n == "l") {
      set(c->locality);
    } else if (n == "st") {
      set(c->region);
    } else if (n == "postalcode") {
      set(c->postalCode);
    } else if (n == "c") {
      set(c->country);
    } else if (n == "postofficebox") {
      set(c->postOfficeBox);
    } else if (n == "postaladdress") {
      // Lines are separated by "$".
      std::string text = a.value;
      for (char& ch : text) {
        if (ch == '$') ch = '\n';
      }
      if (c->postalAddress.empty()) c->postalAddress = std::move(text);
    } else if (n == "description") {
      if (!c->comment.empty()) c->comment += '\n';
      c->comment += a.value;
    }
  }
  if (!person) {
    *problem = classes.empty() ? "no objectClass: not a person's entry"
                               : "not a person's entry (objectClass " + classes + ")";
    return;
  }
  CompleteDisplayName(c);
  if (c->displayName.empty()) *problem = "no name and no e-mail address";
}

}  // namespace

ReadResult ReadLdif(const std::filesystem::path& path, const ContactSink& sink, std::string* why) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) {
    *why = "cannot be read";
    return ReadResult::kRefused;
  }
  if (bytes.find('\0') != std::string::npos) {
    *why = "not an LDIF file (it holds NUL bytes)";
    return ReadResult::kRefused;
  }
  const std::string file = path.string();
  std::vector<Line> lines = LogicalLines(bytes);
  lines.push_back({0, ""});  // the last record ends with the file
  bool seenRecord = false;
  std::vector<Attribute> attributes;
  std::string problem;
  size_t start = 0;  // the line of the record's dn; 0: between records
  for (const Line& line : lines) {
    if (line.text.empty()) {
      if (start == 0) continue;
      SourceContact record;
      record.where = file + ": line " + std::to_string(start);
      if (problem.empty()) MapRecord(attributes, &record.contact, &problem);
      record.problem = problem;
      if (!sink(record)) return ReadResult::kStopped;
      attributes.clear();
      problem.clear();
      start = 0;
      continue;
    }
    Attribute attribute;
    std::string lineProblem;
    const bool parsed = ParseAttribute(line, &attribute, &lineProblem);
    if (start == 0) {
      if (parsed && attribute.name == "version" && !seenRecord) continue;
      if (!parsed || attribute.name != "dn") {
        if (!seenRecord) {
          *why = "not an LDIF file (line " + std::to_string(line.number) + " starts no record)";
          return ReadResult::kRefused;
        }
        // Reported with its line at the blank line that ends it.
        start = line.number;
        problem = "a record that does not start with \"dn:\"";
        continue;
      }
      start = line.number;
      seenRecord = true;
      continue;
    }
    if (!parsed) {
      if (problem.empty()) problem = lineProblem;
      continue;
    }
    if (!attribute.name.empty()) attributes.push_back(std::move(attribute));
  }
  if (!seenRecord) {
    *why = "not an LDIF file (no record)";
    return ReadResult::kRefused;
  }
  return ReadResult::kDone;
}

}  // namespace qv::qvstore::import
