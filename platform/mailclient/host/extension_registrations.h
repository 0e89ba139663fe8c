// The client extensions registered on this machine: every value of
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Exchange\Client\Extensions, read as
// "4.0;LIBRARY;ENTRY[;...]" (the fields after the entry are read by nobody here).
#pragma once

#include <string>
#include <vector>

namespace qv::mailclient {

inline constexpr char kExtensionsKey[] = "SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions";

// One registration, in the order of the registry.
struct ExtensionRegistration {
  std::string name;     // the value's name
  std::string library;  // what LoadLibraryA is given
  std::string entry;    // the entry point: a name, or an ordinal written in decimal digits
};

// What ReadExtensionRegistrations found.  A value that is not "4.0;" text with a library and an
// entry is left out and told in `skipped` ("NAME: reason"); a missing key is no registration.
struct ExtensionRegistrations {
  std::vector<ExtensionRegistration> registrations;
  std::vector<std::string> skipped;
};

ExtensionRegistrations ReadExtensionRegistrations();

// "4.0;LIBRARY;ENTRY[;...]" as a registration named `name`; false (and the reason) otherwise.
bool ParseExtensionRegistration(const std::string& name, const std::string& text,
                                ExtensionRegistration* out, std::string* reason);

// True when the entry names an ordinal (1 to 65535 in decimal digits) rather than a name.
bool EntryIsOrdinal(const std::string& entry, unsigned* ordinal);

}  // namespace qv::mailclient
