/*
 * Checks MakeFolderView from the outside: one test sets every part of a ViewSpec and reads back
 * the resulting view, the other feeds specs that each have one wrong part and compares the start
 * of the error. Together they pin the column defaults, the splitting at colons and the words that
 * open each message.
 */
#include "views/view_spec.h"

#include <gtest/gtest.h>

namespace qv::mailclient {
namespace {

TEST(MakeFolderView, ColumnsSortGroupsFilterAndLink) {
  ViewSpec spec;
  // The three columns cover a bare tag that takes the defaults, a plain width with a colon inside
  // the heading, and a numeric tag with a width in characters and an explicitly empty heading.
  spec.columns = {"PR_IMPORTANCE", "PR_SENDER_NAME_A:160:From: the sender", "0x0037001E:40c:"};
  spec.sort = "2:desc";
  spec.groups = {"desc", "asc"};
  spec.filter = R"({"exists": "PR_SUBJECT_A"})";
  spec.link = "0000aBcD";
  FolderView view;
  std::string error;
  ASSERT_TRUE(MakeFolderView(spec, &view, &error)) << error;
  ASSERT_EQ(view.columns.size(), 3u);
  EXPECT_EQ(view.columns[0].tag, 0x00170003u);
  EXPECT_EQ(view.columns[0].heading, "PR_IMPORTANCE");
  EXPECT_EQ(view.columns[0].width, 20);
  EXPECT_TRUE(view.columns[0].width_in_characters);
  EXPECT_EQ(view.columns[1].tag, 0x0C1A001Eu);
  EXPECT_EQ(view.columns[1].width, 160);
  EXPECT_FALSE(view.columns[1].width_in_characters);
  EXPECT_EQ(view.columns[1].heading, "From: the sender");
  EXPECT_EQ(view.columns[2].width, 40);
  EXPECT_TRUE(view.columns[2].width_in_characters);
  EXPECT_EQ(view.columns[2].heading, "");
  EXPECT_EQ(view.sort_column, 2u);
  EXPECT_TRUE(view.columns[2].descending);
  EXPECT_EQ(view.group_descending, (std::vector<bool>{true, false}));
  ASSERT_NE(view.filter, nullptr);
  EXPECT_EQ(view.filter->rt, RES_EXIST);
  EXPECT_TRUE(view.is_link);
  EXPECT_EQ(view.link, (std::vector<BYTE>{0x00, 0x00, 0xAB, 0xCD}));
}

TEST(MakeFolderView, EachWrongPartIsNamed) {
  struct Case {
    std::vector<std::string> columns;
    std::string sort;
    std::vector<std::string> groups;
    std::string filter;
    std::string link;
    const char* error;  // its beginning
  };
  // Each row is valid up to its wrong part. Parts are checked in the order columns, sort, groups,
  // filter, link, so an earlier mistake in a row would hide the one it is meant to show.
  const Case cases[] = {
      {{"PR_NO_SUCH"}, "", {}, "", "", "column \"PR_NO_SUCH\": unknown property tag"},
      {{"PR_SUBJECT_A:wide"}, "", {}, "", "", "column \"PR_SUBJECT_A:wide\": the width"},
      {{"PR_SUBJECT_A:40000"}, "", {}, "", "", "column \"PR_SUBJECT_A:40000\": the width"},
      {{"PR_SUBJECT_A"}, "1", {}, "", "", "sort \"1\": not the index of a column"},
      {{"PR_SUBJECT_A"}, "0:down", {}, "", "", "sort \"0:down\": expected"},
      {{"PR_SUBJECT_A", "PR_IMPORTANCE"}, "", {"up"}, "", "", "group \"up\": expected asc or desc"},
      {{"PR_SUBJECT_A"}, "", {"asc"}, "", "", "more grouping levels than columns"},
      {{"PR_SUBJECT_A"},
       "",
       {},
       R"({"exists": 1})",
       "",
       "filter: /exists: expected a property tag"},
      {{"PR_SUBJECT_A"}, "", {}, "", "abc", "the link is an entry identifier"},
  };
  for (const Case& c : cases) {
    ViewSpec spec{c.columns, c.sort, c.groups, c.filter, c.link};
    FolderView view;
    std::string error;
    EXPECT_FALSE(MakeFolderView(spec, &view, &error)) << c.error;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the message free.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << "wanted " << c.error << ", got " << error;
  }
}

}  // namespace
}  // namespace qv::mailclient
