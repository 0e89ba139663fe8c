// The mbox reader on small files: separators only where they can be, the quoting of both
// variants undone, places of messages for reports, truncated last messages and files that are
// no mbox.
#include "mbox/mbox_reader.h"

#include <fstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_home.h"

namespace qv::qvstore::import {
namespace {

using ::testing::HasSubstr;

// What one run of the reader gave. The three vectors grow together, so one index means the same
// message in each.
struct Read {
  ReadResult result;
  std::vector<std::string> messages;
  std::vector<std::string> places;
  std::vector<std::string> problems;
  std::string why;
};

// The box lives in a temporary directory for this call only, so everything kept in the result must
// be a copy.
Read ReadText(const std::string& text, MboxQuoting quoting = MboxQuoting::kMboxrd) {
  qv::testing::TempDir dir;
  const std::string file = dir.file("box.mbox");
  std::ofstream(file, std::ios::binary) << text;
  Read r;
  r.result = ReadMbox(
      file, quoting,
      [&r, &file](const SourceMessage& m) {
        r.messages.emplace_back(m.bytes);
        // Takes the path off the front, which differs from run to run, and leaves ": byte OFFSET,
        // line LINE".
        r.places.push_back(m.where.substr(file.size()));
        r.problems.push_back(m.problem);
        return true;
      },
      &r.why);
  return r;
}

// Both messages have a body line starting with "From " right after an empty line, where only the
// missing year keeps it from being a separator. The empty line at the end of each message belongs
// to the box and is absent from the expected texts.
constexpr char kBox[] =
    "From ann@example.org Fri Mar  1 12:30:00 2024\n"
    "From: ann@example.org\n"
    "Subject: one\n"
    "\n"
    "From the start, a body line that was never quoted.\n"
    ">From here, quoted once.\n"
    ">>From there, quoted twice.\n"
    "\n"
    "From bob@example.org Sat Mar  2 08:00:00 2024\n"
    "From: bob@example.org\n"
    "Subject: two\n"
    "\n"
    "From me to you\n"
    "\n";

TEST(MboxReaderTest, SplitsAtSeparatorsAndUndoesQuoting) {
  // Only the line quoted twice comes out differently in the two variants, so it is all a case has
  // to give.
  struct Case {
    MboxQuoting quoting;
    const char* twice;
  };
  for (const Case c : {Case{MboxQuoting::kMboxrd, ">From there, quoted twice.\n"},
                       Case{MboxQuoting::kMboxo, ">>From there, quoted twice.\n"}}) {
    const Read r = ReadText(kBox, c.quoting);
    EXPECT_EQ(r.result, ReadResult::kDone) << r.why;
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0], std::string("From: ann@example.org\nSubject: one\n\n"
                                         "From the start, a body line that was never quoted.\n"
                                         "From here, quoted once.\n") +
                                 c.twice);
    // "From me to you" follows an empty line but carries no date: a body line.
    EXPECT_EQ(r.messages[1], "From: bob@example.org\nSubject: two\n\nFrom me to you\n");
    // A place is that of the first line after the separator. The first separator takes 46 bytes
    // with its line end; the first message with its closing empty line takes 141 and the second
    // separator 46 again, so 46 + 141 + 46 = 233.
    EXPECT_EQ(r.places[0], ": byte 46, line 2");
    EXPECT_EQ(r.places[1], ": byte 233, line 10");
    EXPECT_EQ(r.problems[1], "");
  }
}

TEST(MboxReaderTest, SeparatorLines) {
  struct Case {
    const char* line;
    bool separator;
  };
  // The year must come after the word behind "From ": "From  2024" fails because that word is
  // empty. MAILER-DAEMON passes, as no "@" is asked for.
  const Case cases[] = {
      {"From ann@example.org Fri Mar  1 12:30:00 2024", true},
      {"From MAILER-DAEMON Thu Jan  1 00:00:00 1970", true},
      {"From ann@example.org", false},
      {"From the start of 2024", true},  // looks the same; only the empty line before it tells
      {"From me to you", false},
      {"From  2024", false},
      {"from ann@example.org Fri Mar  1 12:30:00 2024", false},
      {">From ann@example.org Fri Mar  1 12:30:00 2024", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSeparatorLine(c.line), c.separator) << c.line;
}

TEST(MboxReaderTest, TruncatedLastMessageIsHandedOnWithItsProblem) {
  std::string box = kBox;
  // The box ends in "From me to you" and two line ends, 16 bytes. Ten fewer leave "From m" without
  // a line end, which is how the reader knows the message was cut.
  box.resize(box.size() - 10);  // inside "From me to you"
  const Read r = ReadText(box);
  EXPECT_EQ(r.result, ReadResult::kDone);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.problems[0], "");
  EXPECT_THAT(r.problems[1], HasSubstr("truncated"));
}

TEST(MboxReaderTest, FilesThatAreNoMboxAreRefused) {
  // "From:" with a colon is a mail header, not a separator. The second text holds NUL bytes and so
  // needs its length of 16.
  for (const std::string& text : {std::string("From: ann@example.org\nSubject: eml\n\nbody\n"),
                                  std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}) {
    const Read r = ReadText(text);
    EXPECT_EQ(r.result, ReadResult::kRefused);
    EXPECT_THAT(r.why, HasSubstr("not an mbox file"));
    EXPECT_TRUE(r.messages.empty());
  }
  qv::testing::TempDir dir;
  std::string why;
  EXPECT_EQ(ReadMbox(
                dir.path(), MboxQuoting::kMboxrd, [](const SourceMessage&) { return true; }, &why),
            ReadResult::kRefused);
  EXPECT_EQ(why, "not an mbox file: a directory");
  // An empty file has no first line that could be wrong, so it counts as a box with no messages
  // and is not refused.
  const Read empty = ReadText("");
  EXPECT_EQ(empty.result, ReadResult::kDone);
  EXPECT_TRUE(empty.messages.empty());
}

}  // namespace
}  // namespace qv::qvstore::import
