// A one-line progress report on standard error while rows are read: "read 1200 of 50000 rows".
//
// Shown only when standard error is a terminal (and the caller wants it); redrawn at most ten times
// a second; cleared by Finish or the destructor.  Owned by the runner for one run.
#pragma once

#include <chrono>
#include <cstdint>

namespace qv::render {

class Progress {
 public:
  // Whether a progress line would be shown: standard error is a terminal.
  static bool Shown();
  // `total`: the row count the driver announced (0: unknown); `wanted`: false keeps it silent.
  Progress(uint64_t total, bool wanted);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(uint64_t rowsRead);
  void Finish();

 private:
  bool shown_;
  bool drawn_ = false;
  uint64_t total_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace qv::render
