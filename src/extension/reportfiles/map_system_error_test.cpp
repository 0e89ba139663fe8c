/*
 * Checks the error translation row by row: one parameterised test body runs over two lists of
 * error and expected result. The first list has a row for each case label of the switch, the
 * second holds codes that must reach its default. Among the latter are ERROR_FILE_EXISTS and
 * ERROR_DISK_FULL, whose near namesakes ERROR_ALREADY_EXISTS and ERROR_HANDLE_DISK_FULL are
 * mapped. Giving a code its own mapping means moving or adding its row here.
 */
#include "extension/reportfiles/map_system_error.h"

#include <gtest/gtest.h>

namespace {

struct MappingCase {
  DWORD error;
  RsResult expected;
};

// Empty because the mapping is a plain function without state; the base class only supplies
// GetParam.
class MapSystemErrorTest : public ::testing::TestWithParam<MappingCase> {};

// The error number is added to the message because many rows expect the same result, which alone
// would not show the row that failed.
TEST_P(MapSystemErrorTest, GivesTheCodeOfTheTable) {
  EXPECT_EQ(MapSystemError(GetParam().error), GetParam().expected) << "error " << GetParam().error;
}

// Labels that share a result still get a row each: six errors give RS_ACCESS_DENIED, three
// RS_NOT_FOUND and two RS_NO_MEMORY. A label lost from such a group would fail only in its own
// row.
INSTANTIATE_TEST_SUITE_P(
    EveryMappedError, MapSystemErrorTest,
    ::testing::Values(MappingCase{0, RS_OK}, MappingCase{ERROR_FILE_NOT_FOUND, RS_NOT_FOUND},
                      MappingCase{ERROR_PATH_NOT_FOUND, RS_NOT_FOUND},
                      MappingCase{ERROR_INVALID_DRIVE, RS_NOT_FOUND},
                      MappingCase{ERROR_TOO_MANY_OPEN_FILES, RS_TOO_MANY_FILES},
                      MappingCase{ERROR_ACCESS_DENIED, RS_ACCESS_DENIED},
                      MappingCase{ERROR_INVALID_ACCESS, RS_ACCESS_DENIED},
                      MappingCase{ERROR_WRITE_PROTECT, RS_ACCESS_DENIED},
                      MappingCase{ERROR_NOT_READY, RS_ACCESS_DENIED},
                      MappingCase{ERROR_SHARING_VIOLATION, RS_ACCESS_DENIED},
                      MappingCase{ERROR_LOCK_VIOLATION, RS_ACCESS_DENIED},
                      MappingCase{ERROR_INVALID_HANDLE, RS_INVALID},
                      MappingCase{ERROR_NOT_ENOUGH_MEMORY, RS_NO_MEMORY},
                      MappingCase{ERROR_OUTOFMEMORY, RS_NO_MEMORY},
                      MappingCase{ERROR_NO_MORE_FILES, RS_NO_MORE_FILES},
                      MappingCase{ERROR_SEEK, RS_SEEK_ERROR},
                      MappingCase{ERROR_HANDLE_EOF, RS_END_OF_DATA},
                      MappingCase{ERROR_HANDLE_DISK_FULL, RS_DISK_FULL},
                      MappingCase{ERROR_ALREADY_EXISTS, RS_EXISTS}));

// Errors outside the table, including neighbours of mapped codes, are plain failures.
INSTANTIATE_TEST_SUITE_P(UnmappedErrors, MapSystemErrorTest,
                         ::testing::Values(MappingCase{ERROR_INVALID_FUNCTION, RS_FAILED},
                                           MappingCase{7, RS_FAILED},
                                           MappingCase{ERROR_BAD_FORMAT, RS_FAILED},
                                           MappingCase{ERROR_INVALID_DATA, RS_FAILED},
                                           MappingCase{ERROR_CURRENT_DIRECTORY, RS_FAILED},
                                           MappingCase{ERROR_CRC, RS_FAILED},
                                           MappingCase{ERROR_GEN_FAILURE, RS_FAILED},
                                           MappingCase{ERROR_FILE_EXISTS, RS_FAILED},
                                           MappingCase{ERROR_DISK_FULL, RS_FAILED},
                                           MappingCase{ERROR_NEGATIVE_SEEK, RS_FAILED},
                                           MappingCase{0xFFFFFFFFu, RS_FAILED}));

}  // namespace
