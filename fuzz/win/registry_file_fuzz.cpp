// The registry file reader on any bytes: it never crashes, and answers either keys whose parents
// all exist or a failure with no keys and a line inside the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qv::win::RegistryKeys keys;
  int line = 0;
  std::string message;
  if (!qv::win::ParseRegistryText(text, &keys, &line, &message)) {
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (!keys.empty() || line < 1 || static_cast<size_t>(line) > lines || message.empty()) abort();
    return 0;
  }
  for (const auto& [path, key] : keys) {
    size_t slash = path.rfind('\\');
    if (slash != std::string::npos && !keys.count(path.substr(0, slash))) abort();
    for (const auto& value : key.values) {
      if (value.type == 1 && (value.data.empty() || value.data.back() != '\0')) abort();
    }
  }
  return 0;
}
