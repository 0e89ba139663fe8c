// Private to the kernel side: the .reg text format, read into the registry's keys.
//
// The format (docs/windows-layer.md): a header line "REGEDIT4" or "Windows Registry Editor
// Version 5.00"; sections "[ROOT\path]" with ROOT one of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER,
// HKEY_CLASSES_ROOT (which is HKEY_LOCAL_MACHINE\SOFTWARE\Classes) and HKEY_USERS; in each,
// lines "name"=data or @=data (the default value), data being "text" (REG_SZ, with the escapes
// \\ and \"), dword:hhhhhhhh (REG_DWORD), hex:hh,hh,... (REG_BINARY) or hex(t):hh,... (type t),
// a hex list continuing on the next line after a final backslash; blank lines and lines starting
// with ";" are ignored.  Text is UTF-8; a file starting with a UTF-16 byte-order mark is read as
// UTF-16LE.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace qv::win {

struct RegistryValue {
  std::string name;  // as written; "" for the default value
  DWORD type;        // REG_*
  std::string data;  // the bytes RegQueryValueExA gives (a REG_SZ with its NUL)
};

struct RegistryKey {
  std::vector<std::string> subkeys;   // names as first written, in file order
  std::vector<RegistryValue> values;  // in file order; a repeated name replaces the earlier value
};

// Keys by folded full path ("hkey_local_machine\software\classes"), the roots included.
using RegistryKeys = std::map<std::string, RegistryKey>;

// ASCII case folding, as key and value names compare.
std::string FoldName(std::string_view name);

// Parses the text of a .reg file.  On failure answers false with *line the 1-based line of the
// fault and *message what is wrong; *keys is then empty.
bool ParseRegistryText(std::string_view text, RegistryKeys* keys, int* line, std::string* message);

}  // namespace qv::win
