#include "tables/memo_store.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string Read(MemoStore& store, uint32_t length, uint32_t offset) {
  std::string text(length, '\0');
  uint32_t read = 99;
  EXPECT_TRUE(store.ReadText(text.data(), length, offset, &read));
  EXPECT_EQ(read, length);
  return text;
}

TEST(MemoStore, FileIsMadeInTheTemporaryDirectoryAndDeletedWithTheStore) {
  std::string name;
  {
    auto store = MemoStore::Create();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->HasFile());
    name = store->FileName();
    const std::filesystem::path path(name);
    EXPECT_TRUE(std::filesystem::exists(path));
    // The temporary-file name takes the first three characters of the prefix "memo".
    EXPECT_EQ(path.filename().string().rfind("mem", 0), 0u) << name;
    EXPECT_TRUE(std::filesystem::equivalent(path.parent_path(), std::filesystem::temp_directory_path()));
  }
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(MemoStore, TextsGetConsecutiveOffsetsAndReadBackInAnyOrder) {
  auto store = MemoStore::Create();
  ASSERT_TRUE(store);
  uint32_t written = 0, first = 99, second = 99, third = 99;
  ASSERT_TRUE(store->AppendText("first body", 10, &written, &first));
  EXPECT_EQ(written, 10u);
  ASSERT_TRUE(store->AppendText("second", 6, &written, &second));
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 10u);
  EXPECT_EQ(Read(*store, 6, second), "second");
  EXPECT_EQ(Read(*store, 10, first), "first body");
  // Writing after a read still appends at the end.
  ASSERT_TRUE(store->AppendText("third", 5, &written, &third));
  EXPECT_EQ(third, 16u);
  EXPECT_EQ(Read(*store, 5, third), "third");
  EXPECT_EQ(Read(*store, 6, second), "second");
}

TEST(MemoStore, EmptyTextIsNotWrittenAndTakesNoRoom) {
  auto store = MemoStore::Create();
  ASSERT_TRUE(store);
  uint32_t written = 99, offset = 99, next = 99;
  EXPECT_FALSE(store->AppendText("", 0, &written, &offset));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(offset, 0u);
  ASSERT_TRUE(store->AppendText("abc", 3, &written, &next));
  EXPECT_EQ(next, 0u);
}

TEST(MemoStore, ReadingBeyondTheDataFails) {
  auto store = MemoStore::Create();
  ASSERT_TRUE(store);
  uint32_t written = 0, offset = 0, read = 99;
  ASSERT_TRUE(store->AppendText("abc", 3, &written, &offset));
  char buffer[8];
  EXPECT_FALSE(store->ReadText(buffer, 4, 0, &read));
  EXPECT_EQ(read, 0u);
  EXPECT_FALSE(store->ReadText(buffer, 1, 3, &read));
}

TEST(MemoStore, WithoutATemporaryDirectoryTheStoreHandsOutOffsetsButNoTexts) {
  // A temporary directory that does not exist: the file cannot be made.
  setenv("TMPDIR", "/nonexistent/qv-memo-test", 1);
  auto store = MemoStore::Create();
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->HasFile());
  uint32_t written = 99, offset = 99, read = 99;
  EXPECT_FALSE(store->AppendText("abc", 3, &written, &offset));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(offset, 0u);
  char buffer[4];
  EXPECT_FALSE(store->ReadText(buffer, 3, 0, &read));
  EXPECT_EQ(read, 0u);
}

}  // namespace
