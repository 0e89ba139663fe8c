/*
 * Tests the help file reader and writer on short texts held in the code. They cover the three
 * sides of the format: what a good file yields, which message and line number a bad one gives, and
 * that written topics can be read again.
 */
#include "message/help_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qv::user::FormatHelpFile;
using qv::user::HelpTopic;
using qv::user::ParseHelpFile;

TEST(HelpFile, ReadsTopicsByContextNumber) {
  std::string error;
  // The sample mixes what the reader must accept: a comment and an empty line before the first
  // topic, one line ended by "\r\n", a marker that is indented and so remains text, blanks around
  // a title, and a last line without a newline.
  const auto file = ParseHelpFile(
      "# Help of the reports extension\n"
      "\n"
      "@topic 4100 Folder Reports\r\n"
      "View a report for the selected folder.\n"
      "\n"
      "  @topic inside the text is text\n"
      "@topic 0x1000   Define Reports  \n"
      "@topic 4102 Designer",
      &error);
  ASSERT_TRUE(file.has_value()) << error;
  ASSERT_EQ(file->topics.size(), 3u);
  const HelpTopic* folder = file->Find(4100);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->title, "Folder Reports");
  EXPECT_EQ(folder->text,
            "View a report for the selected folder.\n\n  @topic inside the text is text\n");
  // 0x1000 in the file is 4096 here: topics are found by value, however the number was written.
  ASSERT_NE(file->Find(4096), nullptr);
  EXPECT_EQ(file->Find(4096)->title, "Define Reports");
  EXPECT_EQ(file->Find(4096)->text, "");
  EXPECT_EQ(file->Find(4102)->title, "Designer");
  EXPECT_EQ(file->Find(4101), nullptr);
}

TEST(HelpFile, RefusesMalformedFilesWithTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // 4294967296 is 2 to the 32nd, one more than a context number can hold. In the last case 0x1
  // clashes with 1, and the message gives the number in decimal.
  const Case cases[] = {
      {"stray text\n@topic 1 A\n", "line 1: text before the first @topic line"},
      {"@topic\n", "line 1: a topic needs its context number (decimal, or hexadecimal after 0x)"},
      {"#\n@topic x1 Title\n",
       "line 2: a topic needs its context number (decimal, or hexadecimal after 0x)"},
      {"@topic 4294967296 Big\n",
       "line 1: a topic needs its context number (decimal, or hexadecimal after 0x)"},
      {"@topic 12\n", "line 1: a topic needs a title after its number"},
      {"@topic 1 A\ntext\n@topic 0x1 B\n", "line 3: a second topic 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(ParseHelpFile(c.text, &error).has_value());
    EXPECT_EQ(error, c.error);
  }
}

// What the writer makes reads back as the same topics, even a text line that looks like a topic.
TEST(HelpFile, WrittenFilesReadBack) {
  const std::vector<HelpTopic> topics = {{4100, "Folder Reports", "One.\n@topic 7 not a topic\n"},
                                         {4096, "Define Reports", ""}};
  std::string error;
  const auto file = ParseHelpFile(FormatHelpFile(topics), &error);
  ASSERT_TRUE(file.has_value()) << error;
  ASSERT_EQ(file->topics.size(), 2u);
  // The added space stays in the text after reading.
  EXPECT_EQ(file->topics[0].text, "One.\n @topic 7 not a topic\n");
  EXPECT_EQ(file->topics[1].title, "Define Reports");
}

}  // namespace
