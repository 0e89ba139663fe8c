// Conversion of MAPI property values into the report engine's record forms.
//
// The flat record takes the engine's forms: numbers and currency as 64-bit floats times 100, times
// as day numbers (or date texts), long texts as memo references into the table's memo store.  The
// recurring record takes MAPI's own bytes.  Both decide by the type of the value as the row
// delivers it, not by the field's catalogue type.
//
// The text helpers return process-wide buffers, each overwritten by the next call of its kind
// (the host calls the driver on one thread).  REQUIRES: MAPI functions are set (FormatInt64
// negates through FtNegFt).
#pragma once

#include <mapi/mapi.h>

#include <cstdint>

#include "fields/field_descriptor.h"
#include "fields/memo_sink.h"
#include "qv/driver_result.h"

// The kind word of a MemoReference.
inline constexpr uint16_t kMemoReferenceKind = 11;

// Writes `value` in flat-record form for `field` at `out` and sets `*nullFlag` (1: no value).
// A memo field's column delivers the row's entry identifier, through which its text is read:
// an address-book table's entries open through `addressBook`, a folder's messages through
// `container`, the table's folder.  `memo` receives memo texts.
// resultBadValue for a type without a conversion, resultNoMemory for a memo without a store.  A
// memo text that cannot be read through its entry, or not be kept in the memo store, fails with
// the result and text (into `errorText`, the engine's 255-byte error buffer) of that failure and
// leaves `out` unwritten.
DriverResult ConvertFlat(LPMAPICONTAINER container, const SPropValue& value,
                         const FieldDescriptor& field, MemoSink* memo, void* out,
                         uint16_t* nullFlag, char* errorText, LPADRBOOK addressBook = nullptr);

// Writes `value` in recurring-record form (MAPI's own bytes; texts cut to the field's width − 1)
// at `out` and sets `*nullFlag`.  resultBadValue for a type without a form.
DriverResult ConvertRecurring(const SPropValue& value, const FieldDescriptor& field, void* out,
                              uint16_t* nullFlag);

// "yyyy/mm/dd  hh:mm:ss" of the local time of a UTC file time (20 characters).
const char* FormatDateTime(const FILETIME& utc);

// The decimal text of a signed 64-bit value.
const char* FormatInt64(int64_t value);

// The elements of a multi-valued value as texts joined by line breaks, or null when it has no
// values or is not multi-valued.
const char* JoinMultiValue(const SPropValue& value);
