/*
 * Reads extension registrations from the registry and splits their text into fields. The reader
 * enumerates the values of one key, fetches each text and passes it to the parser; what cannot be
 * used is noted with a reason and the enumeration goes on. Whether an entry is a name or an
 * ordinal is decided separately, when the host looks it up.
 */
#include "host/extension_registrations.h"

#include "win/kernel.h"
#include "win/registry.h"

namespace qv::mailclient {

bool ParseExtensionRegistration(const std::string& name, const std::string& text,
                                ExtensionRegistration* out, std::string* reason) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t semicolon = text.find(';', start);
    // Without a further semicolon the count is huge and substr stops at the end of the text. At
    // least one field is always stored, so fields[0] exists even for empty text.
    fields.push_back(text.substr(start, semicolon - start));
    if (semicolon == std::string::npos) break;
    start = semicolon + 1;
  }
  if (fields[0] != "4.0") {
    *reason = "not a version 4.0 registration";
    return false;
  }
  if (fields.size() < 3 || fields[1].empty() || fields[2].empty()) {
    *reason = "no library and entry point";
    return false;
  }
  *out = {name, fields[1], fields[2]};
  return true;
}

bool EntryIsOrdinal(const std::string& entry, unsigned* ordinal) {
  // Five digits give at most 99999, so value cannot overflow. "65536" passes here and fails the
  // range check below; a refused entry is then looked up as a name.
  if (entry.empty() || entry.size() > 5) return false;
  unsigned value = 0;
  for (char c : entry) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 0xFFFF) return false;
  *ordinal = value;
  return true;
}

ExtensionRegistrations ReadExtensionRegistrations() {
  ExtensionRegistrations result;
  HKEY key = nullptr;
  // A key that cannot be opened, for whatever reason, gives an empty result.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kExtensionsKey, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return result;
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD name_length = sizeof name;
    DWORD type = 0;
    DWORD size = 0;
    // The first call passes no data buffer and only learns the type and the size in bytes.
    LSTATUS status = RegEnumValueA(key, index, name, &name_length, nullptr, &type, nullptr, &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) {
      result.skipped.push_back("value " + std::to_string(index) + ": cannot be read");
      continue;
    }
    if (type != REG_SZ) {
      result.skipped.push_back(std::string(name) + ": not text");
      continue;
    }
    std::string text(size, '\0');
    // The first call replaced this with the length of the name, so the full buffer size must be
    // restored before the second.
    name_length = sizeof name;
    if (RegEnumValueA(key, index, name, &name_length, nullptr, &type,
                      reinterpret_cast<LPBYTE>(text.data()), &size) != ERROR_SUCCESS) {
      result.skipped.push_back(std::string(name) + ": cannot be read");
      continue;
    }
    // The test for 0 keeps size - 1 from wrapping around. An empty text is then skipped, since its
    // first field is not "4.0".
    text.resize(size > 0 ? size - 1 : 0);  // without its NUL
    ExtensionRegistration registration;
    std::string reason;
    if (ParseExtensionRegistration(name, text, &registration, &reason)) {
      result.registrations.push_back(std::move(registration));
    } else {
      result.skipped.push_back(std::string(name) + ": " + reason);
    }
  }
  RegCloseKey(key);
  return result;
}

}  // namespace qv::mailclient
