// The open-file message: the data another program sends a designer or viewer window in
// WM_COPYDATA to hand it a report file.
//
// The record's kind is 2 and its data a 262-byte block: an unsigned 16-bit little-endian 262,
// then the report file's path in a 260-byte field, ended by a NUL (the bytes after the NUL do not
// matter).  The block is read and written byte by byte, never as a struct, so that it is the
// same for senders of any word size.  Plain functions over values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::program {

inline constexpr std::uintptr_t kOpenFileKind = 2;
inline constexpr std::size_t kOpenFileBlockSize = 262;
inline constexpr std::size_t kOpenFilePathField = 260;
// The longest path that fits the field with its NUL.
inline constexpr std::size_t kOpenFileMaxPath = kOpenFilePathField - 1;

using OpenFileBlock = std::array<std::uint8_t, kOpenFileBlockSize>;

enum class [[nodiscard]] OpenFileBlockResult{
    kOk,
    kWrongKind,     // the record's kind is not 2: some other message of WM_COPYDATA
    kWrongSize,     // the data is not 262 bytes, or is missing
    kWrongHeader,   // the first 16 bits are not 262
    kUnterminated,  // no NUL within the 260-byte field
    kEmptyPath,     // the field starts with its NUL
};

// Why a block was refused, in a few words for the transcript; "ok" for kOk.
std::string_view DescribeOpenFileBlockResult(OpenFileBlockResult result);

// Reads a received record.  On kOk *path holds the path (the bytes before the NUL); otherwise
// *path is left as it was.
OpenFileBlockResult DecodeOpenFileBlock(std::uintptr_t kind, const void* data, std::size_t size,
                                        std::string* path);

// Fills *block for `path`.  False, with *block left as it was, for an empty path, one longer
// than kOpenFileMaxPath bytes or one holding a NUL: such a path is refused, never cut.
[[nodiscard]] bool EncodeOpenFileBlock(std::string_view path, OpenFileBlock* block);

}  // namespace qv::program
