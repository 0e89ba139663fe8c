// The Maildir reader: state from file names, cur/ and new/ read in name order, tmp/ and dot files
// left alone, directories that are no Maildir refused.
#include "maildir/maildir_reader.h"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "temp_home.h"

namespace qv::qvstore::import {
namespace {

TEST(MaildirReaderTest, FlagsFromFileNames) {
  struct Case {
    const char* name;
    bool seen, replied, flagged, draft, trashed;
  };
  // Each row guards one rule: no info part or an empty one sets nothing, P and the lower-case "a"
  // are passed over, the "S=1234" before ":2," is no flag, and ":1," is not searched for letters.
  const Case cases[] = {
      {"1700000000.M1P2.host", false, false, false, false, false},
      {"1700000000.M1P2.host:2,", false, false, false, false, false},
      {"1700000000.M1P2.host:2,S", true, false, false, false, false},
      {"1700000000.M1P2.host:2,DFPRST", true, true, true, true, true},
      {"1700000000.M1P2.host:2,Fa", false, false, true, false, false},
      {"1700000000.M1P2.host,S=1234:2,RS", true, true, false, false, false},
      {"1700000000.M1P2.host:1,S", false, false, false, false, false},  // experimental info
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MailFlags f = MaildirFlags(c.name);
    EXPECT_EQ(f.seen, c.seen);
    EXPECT_EQ(f.replied, c.replied);
    EXPECT_EQ(f.flagged, c.flagged);
    EXPECT_EQ(f.draft, c.draft);
    EXPECT_EQ(f.trashed, c.trashed);
  }
}

TEST(MaildirReaderTest, ReadsCurThenNewInNameOrder) {
  qv::testing::TempDir dir;
  for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directory(dir.path() / sub);
  auto write = [&dir](const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // reader opens the file.
    std::ofstream(dir.path() / name, std::ios::binary) << text;
  };
  // Written in the reverse of name order, so that creation order is less likely to pass for
  // sorting.
  write("cur/2.host:2,S", "two");
  write("cur/1.host:2,RS", "one");
  write("cur/.hidden", "hidden");
  write("new/3.host:2,S", "three");  // new/ is unseen whatever the name says
  write("tmp/4.host", "in delivery");
  std::vector<std::string> seen;
  std::string why;
  const ReadResult result = ReadMaildir(
      dir.path(),
      [&seen](const SourceMessage& m) {
        // Text and flags become one string, so a single comparison below covers order, content and
        // state. The bytes are copied because they are borrowed for this call only.
        seen.push_back(std::string(m.bytes) + (m.flags->seen ? "+S" : "") +
                       (m.flags->replied ? "+R" : ""));
        // FileTimeOf answers 0 when it fails, so a positive value shows that the time was read.
        EXPECT_GT(m.fileTime, 0);
        return true;
      },
      &why);
  EXPECT_EQ(result, ReadResult::kDone) << why;
  EXPECT_EQ(seen, (std::vector<std::string>{"one+S+R", "two+S", "three"}));
}

TEST(MaildirReaderTest, DirectoryWithoutCurOrNewIsRefused) {
  qv::testing::TempDir dir;
  std::string why;
  bool called = false;
  // The assignment in the sink both records the call and answers true.
  EXPECT_EQ(ReadMaildir(
                dir.path(), [&called](const SourceMessage&) { return called = true; }, &why),
            ReadResult::kRefused);
  EXPECT_FALSE(called);
  EXPECT_EQ(why, "not a Maildir: no cur/ or new/ directory");
}

}  // namespace
}  // namespace qv::qvstore::import
