// The engine blocks on this platform: 2-byte packing with native pointers.  The offsets the engine
// uses on a 32-bit build are checked by the static assertions in engine_blocks.h.
#include "qv/engine_blocks.h"

#include <gtest/gtest.h>

namespace {

struct OffsetCase {
  const char* field;
  size_t actual;
  size_t expected;
};

// Stringizes type and member and joins them into one label, such as "FieldInfo::width", so a
// failure names its field. It has to be a macro because offsetof takes a member name, which a
// function could not receive.
#define QV_OFFSET(type, member, expected) \
  { #type "::" #member, offsetof(type, member), expected }

// Each expected offset is the sum of the sizes before it, with no padding beyond 2-byte alignment.
// In ValueRange, low takes bytes 0 to 7 and lowInclusive 8 to 9, so high starts at 10; natural
// alignment would move it to 16.
TEST(EngineBlocks, FieldsFollowEachOtherWithTwoBytePacking) {
  const OffsetCase cases[] = {
      QV_OFFSET(DriverOptions, confirmLargeResult, 2),
      QV_OFFSET(DriverOptions, largeResultLimit, 4),
      QV_OFFSET(LogonInfo, profileName, 255),
      QV_OFFSET(LogonInfo, tablePath, 510),
      QV_OFFSET(LogonInfo, engineText, 765),
      QV_OFFSET(LogonInfo, engineWord1, 1022),
      QV_OFFSET(LogonInfo, engineWord2, 1024),
      QV_OFFSET(LogonInfo, options, 1026),
      QV_OFFSET(TableNameRequest, pattern, 12),
      QV_OFFSET(FieldInfo, fieldType, 8),
      QV_OFFSET(FieldInfo, length, 10),
      QV_OFFSET(FieldInfo, reserved8, 12),
      QV_OFFSET(FieldInfo, reserved14, 18),
      QV_OFFSET(FieldInfo, mapiType, 20),
      QV_OFFSET(FieldInfo, recordOffset, 22),
      QV_OFFSET(FieldInfo, width, 24),
      QV_OFFSET(FieldInfo, mapiId, 26),
      QV_OFFSET(FieldInfo, inFlat, 28),
      QV_OFFSET(FieldInfo, flatOffset, 30),
      QV_OFFSET(FieldInfo, inRecurring, 32),
      QV_OFFSET(FieldInfo, recurringOffset, 34),
      QV_OFFSET(DataFileInfo, tableName, 2),
      QV_OFFSET(DataFileInfo, reserved6, 10),
      QV_OFFSET(DataFileInfo, fieldCount, 12),
      QV_OFFSET(DataFileInfo, fields, 14),
      QV_OFFSET(DataFileInfo, reserved14, 22),
      QV_OFFSET(IndexEntry, keyCount, 2),
      QV_OFFSET(IndexEntry, keyFields, 4),
      QV_OFFSET(IndexEntry, reserved8, 12),
      QV_OFFSET(IndexEntry, reserved16, 20),
      QV_OFFSET(IndexEntry, reserved20, 24),
      QV_OFFSET(IndexEntry, reserved28, 32),
      QV_OFFSET(IndexEntry, reserved30, 34),
      QV_OFFSET(IndexInfo, entries, 2),
      QV_OFFSET(IndexInfo, chosenEntry, 10),
      QV_OFFSET(IndexInfo, useAlternative, 12),
      QV_OFFSET(IndexInfo, alternativeEntry, 14),
      QV_OFFSET(ValueRange, lowInclusive, 8),
      QV_OFFSET(ValueRange, high, 10),
      QV_OFFSET(ValueRange, highInclusive, 18),
      QV_OFFSET(TableCondition, fieldName, 8),
      QV_OFFSET(TableCondition, engineWord, 16),
      QV_OFFSET(TableCondition, include, 20),
      QV_OFFSET(TableCondition, rangeCount, 22),
      QV_OFFSET(TableCondition, ranges, 24),
      QV_OFFSET(MemoReference, length, 2),
      QV_OFFSET(MemoReference, offset, 6),
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every field that moved.
  for (const OffsetCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.field;
}

// Each pointer adds 4 bytes to the 32-bit size: TableCondition has three, so 20 becomes 32, while
// DriverOptions and MemoReference have none and keep 6 and 10.
TEST(EngineBlocks, SizesWidenOnlyByThePointers) {
  // Stops the compilation on a target with other pointer sizes, where the numbers in both tests
  // would not hold.
  static_assert(sizeof(void*) == 8, "these sizes are those of a 64-bit build");
  EXPECT_EQ(sizeof(DriverOptions), 6u);
  EXPECT_EQ(sizeof(LogonInfo), 1034u);
  EXPECT_EQ(sizeof(FieldInfo), 36u);
  EXPECT_EQ(sizeof(DataFileInfo), 30u);
  EXPECT_EQ(sizeof(IndexEntry), 36u);
  // 2 for entryCount, 8 for the pointer, 6 for the three choice words and 508 reserved bytes make
  // 524.
  EXPECT_EQ(sizeof(IndexInfo), 524u);
  EXPECT_EQ(sizeof(ValueRange), 20u);
  EXPECT_EQ(sizeof(TableCondition), 32u);
  EXPECT_EQ(sizeof(MemoReference), 10u);
}

}  // namespace
