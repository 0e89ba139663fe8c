/*
 * Checks both terminal questions against a real pseudo-terminal and a pipe under different values
 * of TERM and NO_COLOR. Each table row sets the two variables, picks a descriptor and compares
 * both answers. The environment belongs to the whole process, so these cases cannot run beside
 * other code that reads it.
 */
#include "terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace qv::render {
namespace {

// Sets or clears an environment variable for the test's length.
class Setting {
 public:
  Setting(const char* name, const char* value) : name_(name) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Setting() { unsetenv(name_); }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used below
  // do.
  const char* name_;
};

TEST(TerminalTest, EscapesOnlyForATerminalThatTakesThem) {
  // A pseudo-terminal stands in for the user's terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // The terminal side can be opened only after grantpt and unlockpt. O_NOCTTY keeps it from
  // becoming the test's controlling terminal.
  int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  struct {
    const char* term;
    const char* noColor;
    bool terminal;
    bool escapes;
    bool colours;
  } cases[] = {
      {"xterm-256color", nullptr, true, true, true},
      {"xterm-256color", "", true, true, true},  // NO_COLOR empty counts as not set
      {"xterm-256color", "1", true, true, false},
      {"dumb", nullptr, true, false, false},
      {"", nullptr, true, false, false},
      {nullptr, nullptr, true, false, false},
      {"xterm-256color", nullptr, false, false, false},  // a pipe
  };
  for (auto& c : cases) {
    // Scoped to the loop body, so both variables are cleared before the next case sets its own.
    Setting term("TERM", c.term);
    Setting noColor("NO_COLOR", c.noColor);
    int fd = c.terminal ? tty : pipeFds[1];
    EXPECT_EQ(TakesEscapes(fd), c.escapes) << (c.term ? c.term : "(unset)");
    EXPECT_EQ(ColoursWanted(fd), c.colours) << (c.term ? c.term : "(unset)");
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
  close(tty);
  close(master);
}

}  // namespace
}  // namespace qv::render
