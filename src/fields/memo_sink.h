// Where the value conversion puts the long texts of memo fields.
//
// The conversion writes each text at the end and puts the returned place into the flat record
// as a MemoReference; the table's memo store (tables/memo_store.h) is the sink in the driver.
// The sink is borrowed for the call: the caller owns it and keeps it while the references are
// read.
#pragma once

#include <cstddef>
#include <cstdint>

class MemoSink {
 public:
  virtual ~MemoSink() = default;

  // Writes length bytes of text at the end of the data.  *offset receives where they start (the
  // end of the data before the call) and *written the bytes written (0 on failure).  A failed
  // write leaves the end where it was.
  virtual bool AppendText(const char* text, uint32_t length, uint32_t* written,
                          uint32_t* offset) = 0;
  // Writes why the last write failed, cut to `capacity` − 1 bytes, into `text`.
  virtual void DescribeFailure(char* text, size_t capacity) const = 0;
};
