// The report engine's field type codes, and the record form each value takes.
#pragma once

#include <cstdint>

enum EngineFieldType : uint16_t {
  fieldInt16 = 2,     // 16-bit integer
  fieldInt32 = 4,     // 32-bit integer
  fieldNumber = 6,    // 64-bit float, the value times 100
  fieldCurrency = 7,  // 64-bit float, the value times 100
  fieldBoolean = 8,   // 16-bit value
  fieldDate = 9,      // 32-bit day number
  fieldString = 11,   // NUL-terminated text
  fieldMemo = 13,     // MemoReference into the table's memo store
  fieldNone = 255,    // no value: the field cannot be read
};
