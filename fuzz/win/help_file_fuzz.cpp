// The help file reader on any bytes.
//
// A file that reads is written back and read again: the same topics, with the same numbers,
// titles and texts (a text that reads back from a written file is written the same way again).
// A refused file says why.  A violation aborts, which the fuzzer reports.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "message/help_file.h"

namespace {

void Check(bool holds) {
  if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto file = qv::user::ParseHelpFile(text, &error);
  if (!file) {
    Check(!error.empty());
    return 0;
  }
  const std::string written = qv::user::FormatHelpFile(file->topics);
  const auto again = qv::user::ParseHelpFile(written, &error);
  Check(again.has_value() && again->topics.size() == file->topics.size());
  for (std::size_t i = 0; i < file->topics.size(); ++i) {
    Check(again->topics[i].context == file->topics[i].context);
    Check(again->topics[i].title == file->topics[i].title);
  }
  Check(qv::user::FormatHelpFile(again->topics) == written);
  return 0;
}
