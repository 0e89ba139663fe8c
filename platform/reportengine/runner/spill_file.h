// A temporary file of report rows that the sorter and the grouper set aside when the rows they
// hold pass their memory budget.
//
// Rows are appended in stretches; each stretch is read back in sequence through a reader with a
// buffer of its own, so that several stretches can be read side by side without a seek per row.
// The file lies in the temporary directory but has no name there: the rows hold the report's
// values, message texts among them, and no way the run ends may leave them behind.  Made by
// Open, owned by its user; a reader borrows the file, which must outlive it.  Not copyable.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report_layout.h"

namespace qv::engine {

// Appends the encoding of row to *out: the form rows take in the file, which also serves to hold
// rows compactly in memory.
void EncodeRow(const render::Cells& row, std::string* out);
// Decodes the row that starts at bytes[*at] and moves *at past it; false when the bytes hold no
// whole row there.
bool DecodeRow(std::string_view bytes, size_t* at, render::Cells* row);

class SpillFile {
 public:
  // Rows written by one Append: bytes [begin, end) of the file.
  struct Stretch {
    long begin = 0;
    long end = 0;
    size_t rows = 0;
  };

  // Reads one stretch in order.
  class Reader {
   public:
    // `buffer`: the bytes read ahead at a time.
    Reader(const SpillFile& file, const Stretch& stretch, size_t buffer);
    // The next row of the stretch; false at its end, or when the file could not be read, which
    // Failed then tells.
    bool Next(render::Cells* row);
    bool Failed() const { return failed_; }

   private:
    // Copies the next n bytes to p, refilling the buffer from the file.
    bool Read(void* p, size_t n);

    const SpillFile* file_;
    long position_;  // file offset of the next byte to take into buffer_
    long end_;       // file offset just past the stretch
    size_t left_;    // rows not yet read
    std::vector<char> buffer_;
    size_t at_ = 0, filled_ = 0;  // the unread bytes of buffer_: [at_, filled_)
    bool failed_ = false;
  };

  // A new file; null when the temporary directory cannot take one.
  static std::unique_ptr<SpillFile> Open();
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Writes rows [first, last) at the end of the file; false on a write error, with *stretch
  // then unset.  What is appended can be read once Flush has succeeded.
  [[nodiscard]] bool Append(const render::Cells* first, const render::Cells* last,
                            Stretch* stretch);
  // The same for `rows` rows already encoded by EncodeRow.
  [[nodiscard]] bool AppendEncoded(std::string_view encoded, size_t rows, Stretch* stretch);
  [[nodiscard]] bool Flush();

 private:
  explicit SpillFile(std::FILE* file) : file_(file) {}
  std::FILE* file_;      // owned
  std::string scratch_;  // one row's encoding
};

}  // namespace qv::engine
