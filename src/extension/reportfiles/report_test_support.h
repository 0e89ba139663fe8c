// Helpers for the report-file tests: building report files record by record, and reading their
// records back.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "extension/reportfiles/stream_test_support.h"
#include "qv/report_file_tags.h"

namespace report_test {

using reportfiles_test::Bytes;
using reportfiles_test::Concat;
using reportfiles_test::ReadFileBytes;
using reportfiles_test::WriteFileBytes;

// A record with `data` (its length is the data's).
inline Bytes Rec(uint16_t tag, const Bytes& data = {}) {
  return reportfiles_test::RecordBytes(tag, static_cast<uint16_t>(data.size()), data);
}
// A text with its terminating zero byte.
inline Bytes Text(const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}
inline Bytes Words(std::initializer_list<uint16_t> words) {
  Bytes bytes;
  for (uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  return bytes;
}
// A database section holding the records given.
inline Bytes Section(std::initializer_list<Bytes> records) {
  return Rec(qv::report::kTagDatabaseSection, Concat(records));
}

struct Record {
  uint16_t tag = 0;
  Bytes data;
  bool operator==(const Record&) const = default;
  // The data up to its first zero byte.
  std::string text() const {
    std::string all(data.begin(), data.end());
    return all.substr(0, all.find('\0'));
  }
  uint16_t word(size_t i) const {
    return static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
};

inline void PrintTo(const Record& record, std::ostream* out) {
  *out << "{0x" << std::hex << record.tag << std::dec << ":";
  for (uint8_t b : record.data) *out << " " << static_cast<int>(b);
  *out << "}";
}

// The records of a well-formed record sequence (a failure is reported to the test).
inline std::vector<Record> Parse(const Bytes& bytes) {
  std::vector<Record> records;
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 4) {
      ADD_FAILURE() << "stray bytes at " << at;
      break;
    }
    Record r;
    r.tag = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    const size_t length = bytes[at + 2] | bytes[at + 3] << 8;
    if (bytes.size() - at - 4 < length) {
      ADD_FAILURE() << "record at " << at << " runs past the end";
      break;
    }
    r.data.assign(bytes.begin() + static_cast<long>(at + 4),
                  bytes.begin() + static_cast<long>(at + 4 + length));
    records.push_back(std::move(r));
    at += 4 + length;
  }
  return records;
}

// The records of the first database section of a report file's bytes.
inline std::vector<Record> SectionRecords(const Bytes& file) {
  for (const Record& r : Parse(file)) {
    if (r.tag == qv::report::kTagDatabaseSection) return Parse(r.data);
  }
  ADD_FAILURE() << "no database section";
  return {};
}

}  // namespace report_test
