// The report engine's field type codes, and the record form each value takes.
#pragma once

#include <cstdint>

enum EngineFieldType : uint16_t {
  kFieldInt16 = 2,     // 16-bit integer
  kFieldInt32 = 4,     // 32-bit integer
  kFieldNumber = 6,    // 64-bit float, the value times 100
  kFieldCurrency = 7,  // 64-bit float, the value times 100
  kFieldBoolean = 8,   // 16-bit value
  kFieldDate = 9,      // 32-bit day number
  kFieldString = 11,   // NUL-terminated text
  kFieldMemo = 13,     // MemoReference into the table's memo store
  kFieldNone = 255,    // no value: the field cannot be read
};
