// The command-line splitter on any bytes: the arguments it finds, joined again, split back to the
// same arguments.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "win/kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments = qv::SplitCommandLine(line);
  if (arguments.empty()) return 0;
  // The program name takes no escapes, so only names without quotes can be written back.
  if (arguments[0].find('"') != std::string::npos) arguments[0] = "prog";
  if (qv::SplitCommandLine(qv::JoinCommandLine(arguments)) != arguments) abort();
  return 0;
}
