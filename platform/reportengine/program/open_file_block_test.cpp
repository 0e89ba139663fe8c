/*
 * Checks the block format in both directions: exact bytes, round trips, refused paths and damaged
 * blocks. Most tests start from a block made by BlockFor, so they rely on the encoder, and the
 * decoding tests then alter or read that block. Refusals are also checked for leaving the output
 * untouched.
 */
#include "open_file_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qv::program {
namespace {

OpenFileBlock BlockFor(const std::string& path) {
  OpenFileBlock block{};
  EXPECT_TRUE(EncodeOpenFileBlock(path, &block));
  return block;
}

TEST(OpenFileBlockTest, EncodesTheSizeThenThePathWithItsNul) {
  const OpenFileBlock block = BlockFor("/r/a b.rpt");
  // 262 is 0x0106, stored low byte first.
  EXPECT_EQ(block[0], 0x06);
  EXPECT_EQ(block[1], 0x01);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 2)), "/r/a b.rpt");
  // The path has 10 bytes and starts at offset 2, so its NUL is at offset 12.
  EXPECT_EQ(block[2 + 10], 0);
}

TEST(OpenFileBlockTest, PathsRoundTripUpToTheLongestThatFits) {
  // The third path is one slash and 258 letters, 259 bytes in all, which leaves exactly one byte
  // for the NUL.
  for (const std::string& path :
       {std::string("/x.rpt"), std::string("/home/ann/My Reports/Weekly mail.rpt"),
        "/" + std::string(kOpenFileMaxPath - 1, 'p'), std::string("/r/caf\xc3\xa9.rpt")}) {
    SCOPED_TRACE(path.size());
    const OpenFileBlock block = BlockFor(path);
    std::string decoded = "left";
    ASSERT_EQ(DecodeOpenFileBlock(kOpenFileKind, block.data(), block.size(), &decoded),
              OpenFileBlockResult::kOk);
    EXPECT_EQ(decoded, path);
  }
}

TEST(OpenFileBlockTest, RefusesToEncodeAPathItWouldHaveToCut) {
  OpenFileBlock block{};
  block.fill(0xAB);
  // The explicit length of 8 keeps the embedded NUL in the string; without it the constructor
  // would stop after "/a".
  for (const std::string& path :
       {std::string(), std::string(kOpenFileMaxPath + 1, 'p'), std::string("/a\0b.rpt", 8)}) {
    SCOPED_TRACE(path.size());
    EXPECT_FALSE(EncodeOpenFileBlock(path, &block));
    EXPECT_EQ(block[0], 0xAB) << "a refused path leaves the block as it was";
  }
}

TEST(OpenFileBlockTest, MalformedBlocksAreRefusedForWhatIsWrong) {
  struct Case {
    const char* name;
    std::uintptr_t kind;
    // Damages a valid block in one way, so the expected result can come from that fault alone.
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    OpenFileBlockResult expected;
  };
  const std::vector<Case> cases = {
      {"kind 1", 1, [](auto&) {}, OpenFileBlockResult::kWrongKind},
      {"kind 3", 3, [](auto&) {}, OpenFileBlockResult::kWrongKind},
      {"one byte short", 2, [](auto& b) { b.pop_back(); }, OpenFileBlockResult::kWrongSize},
      {"one byte long", 2, [](auto& b) { b.push_back(0); }, OpenFileBlockResult::kWrongSize},
      {"empty", 2, [](auto& b) { b.clear(); }, OpenFileBlockResult::kWrongSize},
      {"header 0x0601", 2, [](auto& b) { std::swap(b[0], b[1]); },
       OpenFileBlockResult::kWrongHeader},
      {"header 261", 2, [](auto& b) { b[0] = 0x05; }, OpenFileBlockResult::kWrongHeader},
      {"no NUL", 2, [](auto& b) { std::fill(b.begin() + 2, b.end(), 'x'); },
       OpenFileBlockResult::kUnterminated},
      {"empty path", 2, [](auto& b) { b[2] = 0; }, OpenFileBlockResult::kEmptyPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenFileBlock good = BlockFor("/r/x.rpt");
    // Copied into a vector because the size cases have to shrink or grow the data, which a
    // std::array cannot do.
    std::vector<std::uint8_t> bytes(good.begin(), good.end());
    c.spoil(bytes);
    std::string path = "untouched";
    EXPECT_EQ(
        DecodeOpenFileBlock(c.kind, bytes.empty() ? nullptr : bytes.data(), bytes.size(), &path),
        c.expected);
    EXPECT_EQ(path, "untouched");
    EXPECT_NE(DescribeOpenFileBlockResult(c.expected), "ok");
  }
  std::string path;
  // The size is right here, so this shows that null data is refused by itself.
  EXPECT_EQ(DecodeOpenFileBlock(kOpenFileKind, nullptr, kOpenFileBlockSize, &path),
            OpenFileBlockResult::kWrongSize);
}

TEST(OpenFileBlockTest, BytesAfterTheNulDoNotMatter) {
  OpenFileBlock block = BlockFor("/r/x.rpt");
  // The path takes 8 bytes and its NUL the ninth, so filling starts at the first byte after the
  // NUL.
  std::fill(block.begin() + 2 + 9, block.end(), 'z');
  std::string path;
  ASSERT_EQ(DecodeOpenFileBlock(kOpenFileKind, block.data(), block.size(), &path),
            OpenFileBlockResult::kOk);
  EXPECT_EQ(path, "/r/x.rpt");
}

}  // namespace
}  // namespace qv::program
