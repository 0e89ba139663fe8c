// The desktop's window-file reader on any bytes: the files other processes publish about their
// top-level windows.
//
// A file that reads, written again, reads back to the same window state and writes the same
// text.  A violation aborts, which the fuzzer reports.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/window_file.h"

namespace {

bool SameState(const qv::user::PublishedState& a, const qv::user::PublishedState& b) {
  return a.class_name == b.class_name && a.title == b.title && a.visible == b.visible &&
         a.iconic == b.iconic && a.z == b.z && a.thread == b.thread;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  const auto state = qv::user::ParseWindowFile(contents);
  if (!state) return 0;
  const std::string written = qv::user::FormatWindowFile(*state);
  const auto again = qv::user::ParseWindowFile(written);
  if (!again || !SameState(*again, *state) || qv::user::FormatWindowFile(*again) != written)
    abort();
  return 0;
}
