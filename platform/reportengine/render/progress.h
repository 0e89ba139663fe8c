// A one-line progress report on standard error while rows are read: "read 1200 of 50000 rows".
//
// Shown only when standard error is a terminal; redrawn at most ten times a second; cleared by
// Finish or the destructor.  Owned by the runner for one run.
#pragma once

#include <chrono>
#include <cstdint>

namespace qv::render {

class Progress {
 public:
  // `total`: the row count the driver announced (0: unknown).
  explicit Progress(uint64_t total);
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
