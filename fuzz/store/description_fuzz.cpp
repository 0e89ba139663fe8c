// Fuzz target for the store's JSON description reader: any bytes, read as a description.
//
// A refused description leaves the profile untouched and says where and why in one line.  An
// accepted one, written in the canonical form, reads back, and that profile writes the same text
// again.  (The first writing may reorder members and properties, so the profile first read is
// compared only through its canonical text.)  A violation aborts, which the fuzzer reports.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "description/store_json_reader.h"
#include "description/store_json_writer.h"

namespace {

void Check(bool holds) {
  if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qv::store::Profile profile;
  profile.name = "untouched";
  const qv::store::Profile before = profile;
  std::string error;
  if (!qv::store::ReadStoreJson(text, &profile, &error)) {
    Check(profile == before && !error.empty() && error.find('\n') == std::string::npos);
    return 0;
  }
  const std::string written = qv::store::WriteStoreJson(profile);
  qv::store::Profile canonical;
  Check(qv::store::ReadStoreJson(written, &canonical, &error));
  Check(qv::store::WriteStoreJson(canonical) == written);
  return 0;
}
