/*
 * Keeps one line on standard error that overwrites itself. The constructor settles shown_, which
 * turns Update into a no-op when false. Update sets drawn_ while text stands there, so Finish
 * erases only what was drawn and may run again from the destructor.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

#include "terminal.h"

namespace qv::render {

// The line is redrawn with escape sequences, so only a terminal that takes them shows it.
bool Progress::Shown() { return TakesEscapes(STDERR_FILENO); }

Progress::Progress(uint64_t total, bool wanted) : shown_(wanted && Shown()), total_(total) {}

Progress::~Progress() { Finish(); }

void Progress::Update(uint64_t rowsRead) {
  if (!shown_) return;
  auto now = std::chrono::steady_clock::now();
  // With drawn_ false the first call draws at once, whatever last_ holds.
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  drawn_ = true;
  if (total_)
    std::fprintf(stderr, "\r\x1b[Kread %llu of %llu rows",
                 static_cast<unsigned long long>(rowsRead),
                 static_cast<unsigned long long>(total_));
  else
    std::fprintf(stderr, "\r\x1b[Kread %llu rows", static_cast<unsigned long long>(rowsRead));
  std::fflush(stderr);
}

void Progress::Finish() {
  if (drawn_) std::fprintf(stderr, "\r\x1b[K");
  drawn_ = false;
}

}  // namespace qv::render
