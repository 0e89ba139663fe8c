// Fuzz target for the open-file message another program sends the designer or viewer: the first
// byte is the record's kind, the rest its data.
//
// A block that is read gives a path of 1 to 259 bytes without a NUL, which written as a block
// again reads back as the same path and matches the data up to its NUL.  A refused block leaves
// the path untouched.  A violation aborts, which the fuzzer reports.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "open_file_block.h"

namespace {

void Check(bool holds) {
  if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uintptr_t kind = data[0];
  const uint8_t* block = data + 1;
  const size_t blockSize = size - 1;
  std::string path = "untouched";
  const auto result =
      qv::program::DecodeOpenFileBlock(kind, blockSize ? block : nullptr, blockSize, &path);
  if (result != qv::program::OpenFileBlockResult::kOk) {
    Check(path == "untouched");
    Check(qv::program::DescribeOpenFileBlockResult(result) != "ok");
    return 0;
  }
  Check(!path.empty() && path.size() <= qv::program::kOpenFileMaxPath);
  Check(path.find('\0') == std::string::npos);
  qv::program::OpenFileBlock again{};
  Check(qv::program::EncodeOpenFileBlock(path, &again));
  Check(std::memcmp(again.data(), block, 2 + path.size() + 1) == 0);
  std::string reread;
  Check(qv::program::DecodeOpenFileBlock(kind, again.data(), again.size(), &reread) ==
        qv::program::OpenFileBlockResult::kOk);
  Check(reread == path);
  return 0;
}
