/*
 * Converts between a path and the fixed-size block that carries it, checking kind, size, header
 * and terminator in that order before the output is written. The first failed check decides the
 * result, and a separate function turns that result into text.
 */
#include "open_file_block.h"

#include <algorithm>
#include <cstring>

namespace qv::program {

std::string_view DescribeOpenFileBlockResult(OpenFileBlockResult result) {
  switch (result) {
    case OpenFileBlockResult::kOk:
      return "ok";
    case OpenFileBlockResult::kWrongKind:
      return "the data kind is not 2";
    case OpenFileBlockResult::kWrongSize:
      return "the data is not 262 bytes";
    case OpenFileBlockResult::kWrongHeader:
      return "the block does not start with 262";
    case OpenFileBlockResult::kUnterminated:
      return "the path has no terminating NUL";
    case OpenFileBlockResult::kEmptyPath:
      return "the path is empty";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about a missing case.
  return "unknown";
}

OpenFileBlockResult DecodeOpenFileBlock(std::uintptr_t kind, const void* data, std::size_t size,
                                        std::string* path) {
  if (kind != kOpenFileKind) return OpenFileBlockResult::kWrongKind;
  if (data == nullptr || size != kOpenFileBlockSize) return OpenFileBlockResult::kWrongSize;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Low byte first: 0x06 and 0x01 give 6 + 256 = 262.
  const unsigned header = bytes[0] | (static_cast<unsigned>(bytes[1]) << 8);
  if (header != kOpenFileBlockSize) return OpenFileBlockResult::kWrongHeader;
  const std::uint8_t* field = bytes + 2;
  // The search stops at the field's end, so a missing NUL cannot lead it past the block.
  const std::uint8_t* end = std::find(field, field + kOpenFilePathField, 0);
  if (end == field + kOpenFilePathField) return OpenFileBlockResult::kUnterminated;
  if (end == field) return OpenFileBlockResult::kEmptyPath;
  path->assign(reinterpret_cast<const char*>(field), static_cast<std::size_t>(end - field));
  return OpenFileBlockResult::kOk;
}

bool EncodeOpenFileBlock(std::string_view path, OpenFileBlock* block) {
  if (path.empty() || path.size() > kOpenFileMaxPath || path.find('\0') != std::string_view::npos)
    return false;
  // Zeroing first supplies the path's NUL and clears the unused tail.
  block->fill(0);
  (*block)[0] = static_cast<std::uint8_t>(kOpenFileBlockSize & 0xFF);
  (*block)[1] = static_cast<std::uint8_t>(kOpenFileBlockSize >> 8);
  std::memcpy(block->data() + 2, path.data(), path.size());
  return true;
}

}  // namespace qv::program
