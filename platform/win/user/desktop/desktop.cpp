// The cross-process desktop.
//
// Sections: descriptors and files; processes; this process's entry and its listener; reading
// other processes' entries; calls to other processes.
#include "desktop/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/desktop_wire.h"
#include "desktop/window_file.h"
#include "message/message_queue.h"
#include "qv/config.h"
#include "win/kernel.h"

namespace qv::user::desktop {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- Descriptors and files --------------------------------------------------------------------

// Owns a file descriptor; closes it when it goes.
class UniqueFd {
 public:
  // -1 means no descriptor, so the result of a failed open or socket call can be passed straight
  // in and is left alone at the end.
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // With two owners the number would be closed twice, and the second close could hit a descriptor
  // opened in between.
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The time left as a poll timeout. It is cut at 0 because a negative timeout would make poll wait
// without end; a deadline in the past turns the wait into a single check.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// True also when poll reports an error or a hang-up, as revents is not examined; the recv or send
// that follows then fails and shows it.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready > 0) return true;
    // A signal restarts the wait with the time recomputed, so signals can't push the deadline
    // back.
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Reads exactly `size` bytes, however the stream splits them. False on timeout, error or early
// close, and the buffer may then be partly filled. A size of 0 succeeds at once.
bool ReadFull(int fd, void* buffer, std::size_t size, Clock::time_point deadline) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    if (!WaitFor(fd, POLLIN, deadline)) return false;
    const ssize_t n = ::recv(fd, bytes, size, MSG_DONTWAIT);
    // A socket reported as ready can still have nothing to give. MSG_DONTWAIT turns that into
    // EAGAIN, and the next wait keeps to the deadline.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFull(int fd, const void* buffer, std::size_t size, Clock::time_point deadline) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL makes a peer that has closed show up as an error here; otherwise SIGPIPE would
    // by default end the process.
    const ssize_t n = ::send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until end of file without asking for the size, because files in /proc report 0. A symbolic
// link as the last part of the path is refused. The limit is tested after each block, so at most
// one block beyond it is held.
std::optional<std::string> ReadSmallFile(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return std::nullopt;
  std::string contents;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(n));
    if (contents.size() > 65536) return std::nullopt;  // no window file is this large
  }
}

// Readers never see half a file: the contents go to a temporary name first.
bool WriteFileAtomically(const fs::path& path, const std::string& contents) {
  // In the same directory, since rename can't replace a file across file systems. "16.window"
  // becomes ".16.window.tmp", a name that OtherWindows passes over.
  const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".tmp");
  {
    UniqueFd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return false;
    std::size_t done = 0;
    while (done < contents.size()) {
      // write may take just a part of the contents, so it goes on from `done`.
      const ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
  }
  return ::rename(temporary.c_str(), path.c_str()) == 0;
}

// A directory of this user that nobody else can enter: made 0700, or checked and set so.
bool MakePrivateDirectory(const fs::path& path) {
  // An existing path is accepted for now; the checks below decide whether it will do.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat looks at a symbolic link itself, so a link to a directory fails the directory test. A
  // directory of another user is refused too.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    return false;
  return (info.st_mode & 0777) == 0700 || ::chmod(path.c_str(), 0700) == 0;
}

// Empty when there is no runtime directory, so callers have to test for that before they append to
// it.
fs::path DesktopDirectory() {
  const fs::path runtime = qv::config::RuntimeDir();
  return runtime.empty() ? fs::path() : runtime / "desktop";
}

// A window's file is named by its handle in decimal: handle 0x10 gives "16.window".
std::string WindowFileName(std::uint64_t id) { return std::to_string(id) + ".window"; }

std::uint64_t WindowNumber(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

// ---- Processes ----------------------------------------------------------------------------------

struct ProcessStatus {
  bool running = false;     // exists and is not a zombie
  std::uint64_t start = 0;  // its start time in clock ticks after boot
};

// Process numbers are used again, so a number alone doesn't identify a process; the number and the
// start time together do. A process that is gone or can't be read gives running = false and start
// 0.
ProcessStatus StatusOf(int pid) {
  const auto stat = ReadSmallFile(fs::path("/proc") / std::to_string(pid) / "stat");
  if (!stat) {
    // Without /proc every start time reads 0 and only whether the process exists can be told.
    if (::access("/proc/self/stat", R_OK) == 0) return {};
    // Signal 0 sends nothing and just tests for existence. EPERM means that the process exists but
    // belongs to someone else.
    return {::kill(pid, 0) == 0 || errno == EPERM, 0};
  }
  // "pid (name) state ppid ...": the name may hold anything, so fields count from the last ')'.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return {};
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  ProcessStatus status;
  // The first field after the name is number 3, the state, and number 22 is the start time. With
  // "7 (a) b) S 1 ..." the search from the end finds the second ')', so field 3 is "S".
  for (int field = 3; field <= 22; ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t end = rest.find(' ');
    const std::string_view value = rest.substr(0, end);
    if (field == 3) status.running = value != "Z" && value != "X" && value != "x";
    if (field == 22) {
      if (std::from_chars(value.data(), value.data() + value.size(), status.start).ec !=
          std::errc())
        return {};
      return status;
    }
    // The line ended before field 22, so the process can't be identified and counts as not
    // running.
    if (end == std::string_view::npos) return {};
    rest.remove_prefix(end);
  }
  return {};
}

struct ProcessFile {
  int pid = 0;
  std::uint64_t start = 0;
};

// The closing newline matters to ReadProcessFile, which rejects a start time that isn't followed
// by one and so can't take a cut-off number for a whole one.
std::string FormatProcessFile(int pid, std::uint64_t start) {
  return std::to_string(pid) + " " + std::to_string(start) + "\n";
}

std::optional<ProcessFile> ReadProcessFile(const fs::path& directory) {
  const auto text = ReadSmallFile(directory / "process");
  if (!text) return std::nullopt;
  ProcessFile file;
  const char* begin = text->data();
  const char* end = begin + text->size();
  auto [after_pid, error] = std::from_chars(begin, end, file.pid);
  if (error != std::errc() || after_pid == end || *after_pid != ' ') return std::nullopt;
  auto [after_start, error2] = std::from_chars(after_pid + 1, end, file.start);
  if (error2 != std::errc() || after_start == end || *after_start != '\n') return std::nullopt;
  return file;
}

// ---- This process's entry and its listener -------------------------------------------------

void HandleConnection(int fd);

struct OwnEntry {
  std::mutex mutex;  // one publication at a time, so the latest state is the one written
  // Set by the first Publish and not cleared again: a failure is reported once and opening is not
  // retried.
  bool attempted = false;
  bool open = false;  // the entry exists and the listener runs
  int pid = 0;        // the process that opened it: a forked child must leave it alone
  fs::path directory;
  std::uint64_t start = 0;
  int listen_fd = -1;
  // A pipe that ends Listen: the thread watches [0] and CloseOwnEntry writes a byte to [1].
  int wake_fds[2] = {-1, -1};
  std::thread listener;
};

OwnEntry& Own() {
  static auto* entry = new OwnEntry;  // used until the atexit handler closes it
  return *entry;
}

// Takes connections one after another on a single thread. A sent message is handed on to the
// window's thread, so a slow window procedure doesn't keep the next caller waiting.
void Listen(int listen_fd, int wake_fd) {
  for (;;) {
    pollfd entries[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before accepting, so a request to stop wins over connections still in the queue.
    if (entries[1].revents != 0) return;
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept, for instance because the caller has already left, just leads back to the
    // wait.
    if (fd >= 0) HandleConnection(fd);
  }
}

// Stops the listener (outside the lock: it may be publishing a change) and removes the entry.
void CloseOwnEntry() {
  OwnEntry& own = Own();
  std::thread listener;
  fs::path directory;
  {
    std::lock_guard lock(own.mutex);
    // A forked child inherits both the atexit handler and `open`. Comparing the process number
    // keeps it from deleting its parent's entry.
    if (!own.open || own.pid != static_cast<int>(::getpid())) return;
    // Cleared under the lock, so a later Publish or Withdraw finds it false and doesn't write into
    // the directory being removed.
    own.open = false;
    const char stop = 1;
    // The thread is taken for joining only if the byte was written; otherwise join would wait for
    // a Listen that nothing wakes.
    if (::write(own.wake_fds[1], &stop, 1) == 1) listener = std::move(own.listener);
    directory = own.directory;
  }
  if (listener.joinable()) listener.join();
  std::error_code ignored;
  fs::remove_all(directory, ignored);
}

// Makes RuntimeDir/desktop/PID with the process file and the socket, and starts the listener.
// REQUIRES: own.mutex held.
bool OpenOwnEntry(OwnEntry& own, std::string* why) {
  const fs::path desktop = DesktopDirectory();
  if (desktop.empty()) {
    *why = "no runtime directory";
    return false;
  }
  if (!MakePrivateDirectory(desktop)) {
    *why = desktop.string() + ": " + std::strerror(errno);
    return false;
  }
  const int pid = static_cast<int>(::getpid());
  own.pid = pid;
  own.directory = desktop / std::to_string(pid);
  std::error_code ignored;
  fs::remove_all(own.directory, ignored);  // left by a process that had our number before
  if (!MakePrivateDirectory(own.directory)) {
    *why = own.directory.string() + ": " + std::strerror(errno);
    return false;
  }
  // The same value goes into the process file and is compared with target_start in each request.
  own.start = StatusOf(pid).start;

  const std::string socket_path = (own.directory / "socket").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminator has to fit as well: with the 108 bytes that Linux gives sun_path, 107
  // characters are the most.
  if (socket_path.size() >= sizeof address.sun_path) {
    *why = socket_path + ": the path is too long for a socket";
    return false;
  }
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  own.listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (own.listen_fd < 0 ||
      ::bind(own.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(own.listen_fd, 64) != 0 || ::pipe2(own.wake_fds, O_CLOEXEC) != 0) {
    *why = socket_path + ": " + std::strerror(errno);
    return false;
  }
  // The process file comes last: a reader that finds it finds a listening socket.
  if (!WriteFileAtomically(own.directory / "process", FormatProcessFile(pid, own.start))) {
    *why = own.directory.string() + ": " + std::strerror(errno);
    return false;
  }
  // Callers who connect before the thread runs wait in the socket's queue. The handler is
  // registered once, as Publish opens the entry at most once.
  own.listener = std::thread(Listen, own.listen_fd, own.wake_fds[0]);
  std::atexit(CloseOwnEntry);
  return true;
}

// A failed reply is ignored, since the caller has then gone or stopped reading. The short limit
// keeps such a caller from holding up the listener or a window's thread.
void ReplyOn(int fd, Outcome outcome, LRESULT result) {
  const WireReply reply{kReplyMagic, static_cast<std::uint32_t>(outcome),
                        static_cast<std::int64_t>(result)};
  (void)WriteFull(fd, &reply, sizeof reply, Clock::now() + std::chrono::seconds(2));
}

// The kernel supplies these credentials, so they don't depend on what the peer says about itself.
// Both ends check: the listener its caller, and Call the listener.
bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// The peer's process number, or 0 if the kernel gives none.
int PeerProcess(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? static_cast<int>(peer.pid)
                                                                      : 0;
}

// Runs on the listener thread: reads one request and answers it, or hands a sent message to the
// window's thread, which answers once its procedure has run.
void HandleConnection(int raw_fd) {
  // Shared because the `complete` callback of a sent message needs the connection after this
  // function has returned. It closes when the last copy goes, and a caller still waiting then sees
  // the end of the stream.
  auto fd = std::make_shared<UniqueFd>(raw_fd);
  if (!SameUser(fd->get())) return;
  // One limit for the header and the data together, because everyone else waits while this thread
  // reads.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  WireRequest request{};
  // The size is checked before memory is set aside for it. A wrong magic or version closes the
  // connection without a reply, as the other fields then can't be relied on.
  if (!ReadFull(fd->get(), &request, sizeof request, deadline) || request.magic != kRequestMagic ||
      request.version != kWireVersion || request.data_size > kMaxData) {
    return;
  }
  std::string data(request.data_size, '\0');
  if (!ReadFull(fd->get(), data.data(), data.size(), deadline)) return;

  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(request.window));
  const auto target = GetLocalWindow(window);
  // target_start exposes a reused process number: the caller meant an earlier process, so its
  // window isn't here. Child windows are refused because only top-level ones are published.
  // Own().start is read without the lock, having been set before this thread started.
  if (request.target_start != Own().start || !target || !target->top_level || target->destroying) {
    ReplyOn(fd->get(), Outcome::kNoWindow, 0);
    return;
  }
  // An operation that matches no case gets no reply; the connection just closes.
  switch (static_cast<Operation>(request.operation)) {
    case Operation::kSend: {
      auto incoming = std::make_shared<IncomingSend>();
      incoming->window = window;
      incoming->message = request.message;
      incoming->wparam = static_cast<WPARAM>(request.wparam);
      incoming->lparam = static_cast<LPARAM>(request.lparam);
      incoming->data = std::move(data);
      incoming->data_kind = static_cast<ULONG_PTR>(request.data_kind);
      incoming->marshalled = request.marshalled != 0;
      if (request.message == WM_COPYDATA) {
        // The sending window, as a window of this process's view of the desktop.
        const int peer = PeerProcess(fd->get());
        // The wParam of WM_COPYDATA names the sender, whose handle means nothing in this process,
        // so a proxy handle takes its place. The process number comes from the kernel and just the
        // window number from the request; 0 stands for no known sender.
        incoming->wparam =
            request.sender != 0 && peer != 0
                ? reinterpret_cast<WPARAM>(ProxyFor({peer, StatusOf(peer).start, request.sender}))
                : 0;
      }
      incoming->complete = [fd](bool delivered, LRESULT result) {
        ReplyOn(fd->get(), delivered ? Outcome::kAnswered : Outcome::kNoWindow, result);
      };
      // If the thread doesn't take the message, the refusal is answered here.
      if (!DeliverSent(target->thread, incoming)) ReplyOn(fd->get(), Outcome::kNoWindow, 0);
      return;
    }
    case Operation::kPost: {
      MSG message{};
      message.hwnd = window;
      message.message = request.message;
      message.wParam = static_cast<WPARAM>(request.wparam);
      message.lParam = static_cast<LPARAM>(request.lparam);
      // Answers whether the message was queued, without waiting for the window procedure.
      const bool queued = DeliverPosted(target->thread, message);
      ReplyOn(fd->get(), queued ? Outcome::kAnswered : Outcome::kNoWindow, queued ? TRUE : FALSE);
      return;
    }
    case Operation::kShow: {
      // The show command travels in the message field. An empty result means that the window is
      // gone, while a false one is a real answer: it was hidden before.
      const auto was_visible = ApplyShow(window, static_cast<int>(request.message));
      ReplyOn(fd->get(), was_visible ? Outcome::kAnswered : Outcome::kNoWindow,
              was_visible.value_or(false));
      return;
    }
    case Operation::kActivate: {
      const bool done = ApplyActivate(window);
      ReplyOn(fd->get(), done ? Outcome::kAnswered : Outcome::kNoWindow, done ? TRUE : FALSE);
      return;
    }
  }
}

// ---- Reading other processes' entries --------------------------------------------------------

// The process behind an entry directory if it still runs as the process that made the entry.
std::optional<ProcessFile> LiveProcess(const fs::path& directory) {
  const auto file = ReadProcessFile(directory);
  if (!file) return std::nullopt;
  const ProcessStatus status = StatusOf(file->pid);
  // If the file says "500 1000" but process 500 now has start time 9000, the number has passed to
  // another process and the entry is dead. Without /proc both times read 0 and existence decides.
  if (!status.running || status.start != file->start) return std::nullopt;
  return file;
}

bool IsOurDirectory(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// An entry of a process that has gone: without a process file only once the process is gone
// too, since a starting process writes that file last.
bool IsStale(const fs::path& directory, int pid) {
  if (ReadProcessFile(directory)) return !LiveProcess(directory);
  // Only ESRCH shows that the process is gone; any other error leaves the entry in place.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

void Publish(HWND window) {
  OwnEntry& own = Own();
  std::lock_guard lock(own.mutex);
  // The entry is opened by the first window published, so a process that publishes none leaves no
  // directory.
  if (!own.attempted) {
    own.attempted = true;
    std::string why;
    own.open = OpenOwnEntry(own, &why);
    if (!own.open) {
      std::fprintf(stderr, "qv: windows of this process are not shown to other processes: %s\n",
                   why.c_str());
    }
  }
  // In a forked child the entry belongs to the parent, so nothing is written.
  if (!own.open || own.pid != static_cast<int>(::getpid())) return;
  const auto local = GetLocalWindow(window);
  const fs::path path = own.directory / WindowFileName(WindowNumber(window));
  // A window that has gone, or is no longer top-level, loses its file; publishing it is therefore
  // also the way to bring the entry up to date.
  if (!local || !local->top_level) {
    ::unlink(path.c_str());
    return;
  }
  (void)WriteFileAtomically(path, FormatWindowFile(StateOf(*local)));
}

// Doesn't open the entry if there is none. A file that is already missing is no error.
void Withdraw(HWND window) {
  OwnEntry& own = Own();
  std::lock_guard lock(own.mutex);
  if (own.open && own.pid == static_cast<int>(::getpid())) {
    ::unlink((own.directory / WindowFileName(WindowNumber(window))).c_str());
  }
}

// Collects the readable windows of the other live processes and, along the way, removes the
// entries of dead ones. Files that vanish or don't parse are left out, so the list is a picture
// that may be out of date at once.
std::vector<RemoteWindow> OtherWindows() {
  std::vector<RemoteWindow> windows;
  const fs::path desktop = DesktopDirectory();
  std::error_code error;
  if (desktop.empty() || !IsOurDirectory(desktop)) return windows;
  const int own_pid = static_cast<int>(::getpid());
  for (const auto& entry : fs::directory_iterator(desktop, error)) {
    const std::string name = entry.path().filename().string();
    int pid = 0;
    // The whole name has to be a positive number: "123" passes, "12a" and "-3" don't.
    const auto [end, parse_error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parse_error != std::errc() || end != name.data() + name.size() || pid <= 0 ||
        pid == own_pid)
      continue;
    if (!IsOurDirectory(entry.path())) continue;
    const auto process = LiveProcess(entry.path());
    if (!process) {
      if (IsStale(entry.path(), pid)) fs::remove_all(entry.path(), error);
      continue;
    }
    for (const auto& file : fs::directory_iterator(entry.path(), error)) {
      const std::string file_name = file.path().filename().string();
      const std::size_t dot = file_name.find(".window");
      // The name must end in ".window", which has 7 characters: in "16.window" the dot is at 2,
      // and 2 + 7 = 9 is the full length.
      if (dot == std::string::npos || dot + 7 != file_name.size() || file_name.front() == '.')
        continue;
      std::uint64_t id = 0;
      // The digits must reach up to the dot, so "16x.window" is passed over.
      if (std::from_chars(file_name.data(), file_name.data() + dot, id).ptr !=
          file_name.data() + dot)
        continue;
      const auto contents = ReadSmallFile(file.path());
      if (!contents) continue;  // withdrawn meanwhile
      const auto state = ParseWindowFile(*contents);
      // The start time goes into the reference so that ReadRemote and the listener can tell if the
      // number has passed to another process since.
      if (state) windows.push_back({RemoteRef{pid, process->start, id}, *state});
    }
  }
  return windows;
}

// Reads the state afresh each time. Nothing comes back when the process has ended, its number
// belongs to another one, or the window has been withdrawn.
std::optional<PublishedState> ReadRemote(const RemoteRef& ref) {
  const fs::path desktop = DesktopDirectory();
  if (desktop.empty()) return std::nullopt;
  const fs::path directory = desktop / std::to_string(ref.pid);
  const auto process = LiveProcess(directory);
  if (!process || process->start != ref.start) return std::nullopt;
  const auto contents = ReadSmallFile(directory / WindowFileName(ref.id));
  if (!contents) return std::nullopt;
  return ParseWindowFile(*contents);
}

Answer Call(const RemoteRef& target, const Request& request, int timeout_ms) {
  // One deadline for sending the request and waiting for the answer, so the steps share the time
  // instead of each getting all of it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Looking at the entry first rules out a dead process or a withdrawn window before any
  // connection is made.
  if (request.data.size() > kMaxData || !ReadRemote(target)) return {Outcome::kNoWindow, 0};
  const std::string socket_path =
      (DesktopDirectory() / std::to_string(target.pid) / "socket").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof address.sun_path) return {Outcome::kUnreachable, 0};
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0 ||
      ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // ECONNREFUSED means that the socket file is there but nobody listens, ENOENT that the entry
    // has been removed. In both cases the window is gone with its process; other errors leave that
    // open.
    return {errno == ECONNREFUSED || errno == ENOENT ? Outcome::kNoWindow : Outcome::kUnreachable,
            0};
  }
  if (!SameUser(fd.get())) return {Outcome::kUnreachable, 0};

  WireRequest wire{};
  wire.magic = kRequestMagic;
  wire.version = kWireVersion;
  wire.operation = static_cast<std::uint16_t>(request.operation);
  wire.target_start = target.start;
  wire.window = target.id;
  const auto sender = request.sender != nullptr ? GetLocalWindow(request.sender) : std::nullopt;
  // A child window is sent as 0, since other processes know top-level windows alone.
  wire.sender = sender && sender->top_level ? WindowNumber(request.sender) : 0;
  wire.message = request.message;
  wire.data_size = static_cast<std::uint32_t>(request.data.size());
  wire.wparam = request.wparam;
  // With marshalled data the lparam is left out; the receiver gets the flag and the bytes in its
  // place.
  wire.lparam = request.marshalled ? 0 : request.lparam;
  wire.data_kind = request.data_kind;
  wire.marshalled = request.marshalled ? 1 : 0;
  if (!WriteFull(fd.get(), &wire, sizeof wire, deadline) ||
      !WriteFull(fd.get(), request.data.data(), request.data.size(), deadline)) {
    // A write fails both when time runs out and when the peer closes, so the clock tells the two
    // apart.
    return {Clock::now() >= deadline ? Outcome::kTimeout : Outcome::kNoWindow, 0};
  }
  if (!WaitHandlingSent(fd.get(), nullptr, deadline)) return {Outcome::kTimeout, 0};
  WireReply reply{};
  if (!ReadFull(fd.get(), &reply, sizeof reply, deadline) || reply.magic != kReplyMagic) {
    // The connection closed without an answer: the process ended while handling the message.
    return {Clock::now() >= deadline ? Outcome::kTimeout : Outcome::kNoWindow, 0};
  }
  // Checked before the cast so that a number outside the enumeration doesn't become an Outcome.
  // kUnreachable is taken as the highest value: an outcome added after it would be turned into
  // kUnreachable here.
  if (reply.outcome > static_cast<std::uint32_t>(Outcome::kUnreachable))
    return {Outcome::kUnreachable, 0};
  return {static_cast<Outcome>(reply.outcome), static_cast<LRESULT>(reply.result)};
}

}  // namespace qv::user::desktop
