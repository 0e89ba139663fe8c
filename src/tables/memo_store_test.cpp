#include "tables/memo_store.h"

#include <gtest/gtest.h>
#include <win/file_faults.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_home.h"

namespace {

// Each test in a temporary directory of its own, with no file fault set.
class MemoStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QvFileFaultReset();
    setenv("TMPDIR", temporary_.path().c_str(), 1);
  }
  void TearDown() override {
    QvFileFaultReset();
    unsetenv("TMPDIR");
  }

  qv::testing::TempDir temporary_;
};

std::string Read(MemoStore& store, uint32_t length, uint32_t offset) {
  std::string text(length, '\0');
  uint32_t read = 99;
  EXPECT_TRUE(store.ReadText(text.data(), length, offset, &read));
  EXPECT_EQ(read, length);
  return text;
}

// The texts are message bodies: the file is made in the temporary directory, and its name is gone
// from there as soon as it is open, so that no way the process ends leaves it behind.
TEST_F(MemoStoreTest, FileIsMadeInTheTemporaryDirectoryAndIsNeverLeftThere) {
  std::string name;
  {
    auto store = MemoStore::Create();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->HasFile());
    name = store->FileName();
    const std::filesystem::path path(name);
    // The temporary-file name takes the first three characters of the prefix "memo".
    EXPECT_EQ(path.filename().string().rfind("mem", 0), 0u) << name;
    EXPECT_TRUE(std::filesystem::equivalent(path.parent_path(), temporary_.path()));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(temporary_.path()));
    uint32_t written = 0, offset = 99;
    ASSERT_TRUE(store->AppendText("body", 4, &written, &offset));
    EXPECT_EQ(Read(*store, 4, offset), "body");
  }
  EXPECT_TRUE(std::filesystem::is_empty(temporary_.path()));
}

TEST_F(MemoStoreTest, ANameThatCannotBeRemovedAtOnceGoesWithTheStore) {
  ASSERT_TRUE(QvFileFaultFailCall("DeleteFileA", 1, ERROR_ACCESS_DENIED, QV_FILE_FAULT_ONCE));
  {
    auto store = MemoStore::Create();
    ASSERT_TRUE(store && store->HasFile());
    EXPECT_TRUE(std::filesystem::exists(store->FileName()));
    uint32_t written = 0, offset = 99;
    EXPECT_TRUE(store->AppendText("body", 4, &written, &offset));
  }
  EXPECT_TRUE(std::filesystem::is_empty(temporary_.path()));
}

TEST_F(MemoStoreTest, TextsGetConsecutiveOffsetsAndReadBackInAnyOrder) {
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

TEST_F(MemoStoreTest, EmptyTextIsNotWrittenAndTakesNoRoom) {
  auto store = MemoStore::Create();
  ASSERT_TRUE(store);
  uint32_t written = 99, offset = 99, next = 99;
  EXPECT_FALSE(store->AppendText("", 0, &written, &offset));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(offset, 0u);
  ASSERT_TRUE(store->AppendText("abc", 3, &written, &next));
  EXPECT_EQ(next, 0u);
}

TEST_F(MemoStoreTest, ReadingBeyondTheDataFails) {
  auto store = MemoStore::Create();
  ASSERT_TRUE(store);
  uint32_t written = 0, offset = 0, read = 99;
  ASSERT_TRUE(store->AppendText("abc", 3, &written, &offset));
  char buffer[8];
  EXPECT_FALSE(store->ReadText(buffer, 4, 0, &read));
  EXPECT_EQ(read, 0u);
  EXPECT_FALSE(store->ReadText(buffer, 1, 3, &read));
}

TEST_F(MemoStoreTest, WithoutATemporaryDirectoryTheStoreHandsOutOffsetsButNoTexts) {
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
  char failure[255];
  store->DescribeFailure(failure, sizeof failure);
  EXPECT_STREQ(failure,
               "Cannot keep a memo text in a temporary file in /nonexistent/qv-memo-test/ "
               "(Windows error 267).");
}

TEST_F(MemoStoreTest, AFailedWriteTakesNoRoomAndTheNextTextTakesItsPlace) {
  auto store = MemoStore::Create();
  ASSERT_TRUE(store && store->HasFile());
  uint32_t written = 0, first = 99, lost = 99, next = 99;
  ASSERT_TRUE(store->AppendText("first", 5, &written, &first));
  ASSERT_TRUE(QvFileFaultFailCall("WriteFile", 1, ERROR_HANDLE_DISK_FULL, QV_FILE_FAULT_ONCE));
  EXPECT_FALSE(store->AppendText("lost text", 9, &written, &lost));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(lost, 5u);
  char failure[255];
  store->DescribeFailure(failure, sizeof failure);
  EXPECT_EQ(std::string(failure), "Cannot keep a memo text in a temporary file in " +
                                      temporary_.path().string() + "/ (Windows error 39).");
  ASSERT_TRUE(store->AppendText("next", 4, &written, &next));
  EXPECT_EQ(next, 5u);
  EXPECT_EQ(Read(*store, 4, next), "next");
  EXPECT_EQ(Read(*store, 5, first), "first");
  // What a reference of the lost text would name lies beyond the data.
  char buffer[9];
  uint32_t read = 99;
  EXPECT_FALSE(store->ReadText(buffer, 9, lost, &read));
  EXPECT_EQ(read, 0u);
  // A failure text is cut to the buffer given.
  char small[8];
  store->DescribeFailure(small, sizeof small);
  EXPECT_STREQ(small, "Cannot ");
}

TEST_F(MemoStoreTest, AFailedReadOrSeekHandsOutNothingAndLeavesTheTextsWhole) {
  for (const char* function : {"ReadFile", "SetFilePointer"}) {
    SCOPED_TRACE(function);
    auto store = MemoStore::Create();
    ASSERT_TRUE(store && store->HasFile());
    uint32_t written = 0, first = 99, second = 99, read = 99;
    ASSERT_TRUE(store->AppendText("abcdef", 6, &written, &first));
    ASSERT_TRUE(QvFileFaultFailCall(function, 1, ERROR_READ_FAULT, QV_FILE_FAULT_ONCE));
    char buffer[6];
    EXPECT_FALSE(store->ReadText(buffer, 6, first, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(Read(*store, 3, 3), "def");
    // After the reads a write still goes to the end of the data.
    ASSERT_TRUE(store->AppendText("gh", 2, &written, &second));
    EXPECT_EQ(second, 6u);
    EXPECT_EQ(Read(*store, 8, first), "abcdefgh");
    QvFileFaultReset();
  }
}

}  // namespace
