// The factories when their object cannot be allocated.  This program replaces the non-throwing
// allocation functions, which the factories use, with ones that fail while a test asks them to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "extension/reportfiles/record_files.h"
#include "extension/reportfiles/stream_test_support.h"
#include "temp_home.h"

namespace {
// Read by both replaced allocation functions below. It starts false, so the fixture and each
// test's preparations get their memory as usual.
bool fail_allocations = false;
}  // namespace

// A request for 0 bytes asks malloc for 1, because malloc(0) may return null and the caller would
// take that for a failure.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return fail_allocations ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return fail_allocations ? nullptr : std::malloc(size == 0 ? 1 : size);
}

namespace {

// Fails the non-throwing allocations for the lifetime of the object.
class FailingAllocations {
 public:
  FailingAllocations() { fail_allocations = true; }
  // Sets the flag to false instead of an earlier value, so two of these objects must not overlap:
  // the end of the inner one would also end the failures of the outer one.
  ~FailingAllocations() { fail_allocations = false; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

// A non-null marker that is only compared, never followed. Starting from null, a factory that
// stored null on failure would look the same as one that left the out-argument alone.
RecordStream* const kUntouched = reinterpret_cast<RecordStream*>(0x10);

class RecordFilesMemoryTest : public ::testing::Test {
 protected:
  qv::testing::TempDir dir_;
};

TEST_F(RecordFilesMemoryTest, FileStreamsCloseTheirHandleWhenTheObjectCannotBeMade) {
  const std::string existing = dir_.file("existing.rpt");
  const std::string created = dir_.file("created.rpt");
  reportfiles_test::WriteFileBytes(existing, {1, 2});
  RecordStream* stream = kUntouched;
  {
    FailingAllocations failing;
    EXPECT_EQ(OpenFileStream(existing.c_str(), OF_READ, OF_SHARE_DENY_WRITE, &stream),
              RS_NO_MEMORY);
    EXPECT_EQ(CreateFileStream(created.c_str(), OF_READWRITE, OF_SHARE_DENY_WRITE, &stream),
              RS_NO_MEMORY);
  }
  EXPECT_EQ(stream, kUntouched);
  // An open handle of the layer would make the deletes fail with a sharing violation.
  EXPECT_EQ(DeleteNamedFile(existing.c_str()), RS_OK);
  // RS_OK also shows that the failed create leaves its file on disk, since deleting a missing file
  // answers RS_NOT_FOUND.
  EXPECT_EQ(DeleteNamedFile(created.c_str()), RS_OK);
}

TEST_F(RecordFilesMemoryTest, BlockStreamsLeaveNoBlockOrStreamBehind) {
  BYTE* ref = nullptr;
  RecordStream* stream = kUntouched;
  {
    FailingAllocations failing;
    EXPECT_EQ(CreateBlockWriter(&ref, &stream), RS_NO_MEMORY);
  }
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(stream, kUntouched);

  ScopedBlock block;
  ASSERT_TRUE(AllocBlock(block.ref(), 8));
  BYTE* const before = block.data();
  {
    FailingAllocations failing;
    EXPECT_EQ(OpenBlockReader(block.ref(), &stream), RS_NO_MEMORY);
  }
  // A failed open must neither free, move nor resize the block, which still belongs to the caller.
  EXPECT_EQ(block.data(), before);
  EXPECT_EQ(block.size(), 8);
  EXPECT_EQ(stream, kUntouched);
}

TEST_F(RecordFilesMemoryTest, ATemporaryNameThatCannotBeCopiedLeavesNoFile) {
  const char* saved = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved_value = saved ? saved : "";
  ASSERT_EQ(setenv("TMPDIR", dir_.path().c_str(), 1), 0);
  std::unique_ptr<char[]> name;
  RsResult made;
  {
    FailingAllocations failing;
    made = MakeTempFileName(&name);
  }
  if (saved) {
    setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(made, RS_NO_MEMORY);
  EXPECT_EQ(name, nullptr);
  // Making a temporary name also creates its file, so the failure path has to remove that file
  // again.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

}  // namespace
