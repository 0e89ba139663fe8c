/*
 * Turns UI events into text lines, keeps them in a list guarded by a mutex and copies them to a
 * file when the environment names one. RecordEvent formats before any lock is taken, then
 * RecordLine holds the lock over both the push and the append, so the threads of one process write
 * the file in list order. Clearing empties the list alone and leaves the file as it is.
 */
#include "script/ui_transcript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "script/quoted_text.h"

namespace qv::user {

namespace {

struct TranscriptState {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::set<std::string> failed_files;  // files already reported as unwritable
};

TranscriptState& State() {
  static auto* state = new TranscriptState;  // lives to the very end: windows record while exiting
  return *state;
}

// Appends in one write so that the lines of several processes never mix.
bool AppendToFile(const char* path, const std::string& line) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string data = line + "\n";
  std::size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // RecordLine prints strerror(errno) after a failure, and close may overwrite errno.
  const int saved_errno = errno;
  ::close(fd);
  errno = saved_errno;
  return ok;
}

}  // namespace

// "cursor" with the unquoted fields from=ARROW and to=WAIT gives "cursor from=ARROW to=WAIT". An
// unquoted value goes in as it is, so a space inside it would look like the start of another
// field.
std::string FormatEvent(std::string_view kind, const std::vector<ui::EventField>& fields) {
  std::string line(kind);
  for (const auto& field : fields) {
    line += ' ';
    line += field.name;
    line += '=';
    line += field.quoted ? Quote(field.value) : field.value;
  }
  return line;
}

void RecordLine(const std::string& line) {
  TranscriptState& state = State();
  std::lock_guard lock(state.mutex);
  state.lines.push_back(line);
  const char* path = std::getenv("QV_UI_TRANSCRIPT");
  if (path == nullptr || *path == '\0') return;
  // insert().second is true only for a path not yet in the set. The line is in memory already,
  // whatever happens to the file.
  if (!AppendToFile(path, line) && state.failed_files.insert(path).second) {
    std::fprintf(stderr, "qv: cannot append to the UI transcript %s: %s\n", path,
                 std::strerror(errno));
  }
}

}  // namespace qv::user

namespace qv::ui {

std::vector<std::string> Transcript() {
  auto& state = user::State();
  std::lock_guard lock(state.mutex);
  return state.lines;
}

void ClearTranscript() {
  auto& state = user::State();
  std::lock_guard lock(state.mutex);
  state.lines.clear();
}

void RecordEvent(std::string_view kind, const std::vector<EventField>& fields) {
  user::RecordLine(user::FormatEvent(kind, fields));
}

}  // namespace qv::ui
