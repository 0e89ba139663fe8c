// What the address-book reader tests share: a text written to a file of its own and read by one
// of the readers (vCard, LDIF), with every entry it hands on kept.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "contact_source.h"
#include "message_source.h"
#include "temp_home.h"

namespace qv::qvstore::import::contact_testing {

// What one reading gave.
struct Read {
  ReadResult result;
  std::vector<SourceContact> records;  // where: the line part only
  std::string why;
};

// Writes `text` to a file named `fileName` in a directory of its own and reads it with `reader`
// (ReadVcards or ReadLdif).
template <class Reader>
Read ReadContactText(Reader reader, const std::string& fileName, const std::string& text) {
  qv::testing::TempDir dir;
  const std::string file = dir.file(fileName);
  std::ofstream(file, std::ios::binary) << text;
  Read r;
  r.result = reader(
      file,
      [&r, &file](const SourceContact& c) {
        r.records.push_back(c);
        r.records.back().where = c.where.substr(file.size());
        return true;
      },
      &r.why);
  return r;
}

// A text a reader refuses whole, and a piece of the reason it gives.
struct RefusedCase {
  std::string text, why;
};

// Each text is refused whole by `reader`, with a reason naming the case's piece and no entry
// handed on.
template <class Reader>
void ExpectRefusedWhole(Reader reader, const std::string& fileName,
                        const std::vector<RefusedCase>& cases) {
  for (const RefusedCase& c : cases) {
    const Read r = ReadContactText(reader, fileName, c.text);
    EXPECT_EQ(r.result, ReadResult::kRefused) << c.why;
    EXPECT_NE(r.why.find(c.why), std::string::npos) << r.why;
    EXPECT_TRUE(r.records.empty()) << c.why;
  }
}

}  // namespace qv::qvstore::import::contact_testing
