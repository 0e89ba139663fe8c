/*
 * Tests the text made from property values and the rows a message list gets from a view. The first
 * test works on hand-built values alone. The others share a fixture that creates a demo profile,
 * logs on and opens one archive folder; they run ReadMessageList with a subject filter and check
 * its rows in a compact text form or its error code. The expected rows depend on the messages in
 * the demo profile.
 */
#include "host/message_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/folder_path.h"
#include "mapi/qv_admin.h"

namespace qv::mailclient {
namespace {

TEST(MessageListText, EachTypeAsTheListShowsIt) {
  struct Case {
    SPropValue value;
    const char* text;
  };
  SPropValue text{}, number{}, flag{}, time{}, missing{}, binary{};
  text.ulPropTag = PR_SUBJECT_A;
  text.Value.lpszA = const_cast<LPSTR>("Budget review");
  number.ulPropTag = PR_MESSAGE_FLAGS;
  // PR_MESSAGE_FLAGS has type PT_LONG, which is shown as a signed number, so the minus sign must
  // survive.
  number.Value.l = -42;
  flag.ulPropTag = PROP_TAG(PT_BOOLEAN, 0x0E1B);
  flag.Value.b = 1;
  time.ulPropTag = PR_MESSAGE_DELIVERY_TIME;
  // 2024-03-05 07:09:30 UTC in 100 ns steps since 1601.
  const unsigned long long ticks = 133540961700000000ULL;
  // FILETIME holds the count in two 32-bit halves. The 30 seconds are missing from the expected
  // text because times are shown to the minute.
  time.Value.ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  time.Value.ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // The type in the tag marks this as an error value; it gives the same empty text as the binary
  // value, whose type has no display form.
  missing.ulPropTag = PROP_TAG(PT_ERROR, 0x0037);
  missing.Value.err = MAPI_E_NOT_FOUND;
  binary.ulPropTag = PR_ENTRYID;
  const Case cases[] = {{text, "Budget review"},    {number, "-42"}, {flag, "Yes"},
                        {time, "2024-03-05 07:09"}, {missing, ""},   {binary, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DisplayText(c.value), c.text);
  }
}

class MessageListTest : public ::testing::Test {
 protected:
  // The order matters: the profile must exist and MAPI must be initialized before the logon. A
  // failure here skips the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_EQ(QvCreateDemoProfile("List"), S_OK);
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    ASSERT_EQ(MAPILogonEx(0, const_cast<LPSTR>("List"), nullptr,
                          MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_NEW_SESSION, session_.put()),
              S_OK);
    ASSERT_EQ(OpenFolderByPath(session_.get(), "Personal Folders@Archive@2019", folder_.put()),
              S_OK);
  }
  void TearDown() override {
    // The folder is released before its session logs off, and both before MAPIUninitialize; left
    // to the members' destructors, they would be released after it.
    folder_.reset();
    // The session is null when SetUp stopped before the logon succeeded.
    if (session_) session_->Logoff(0, 0, 0);
    session_.reset();
    MAPIUninitialize();
  }

  // The default view (From, Subject, Received) over the messages whose subject holds `word`.
  static FolderView View(const char* word) {
    FolderView view = DefaultFolderView();
    void* block = nullptr;
    EXPECT_EQ(MAPIAllocateBuffer(sizeof(SRestriction), &block), S_OK);
    auto* filter = static_cast<SRestriction*>(block);
    void* value = nullptr;
    // Linked to the filter's block, so freeing the filter frees this value too. The word is not
    // copied and must outlive the view; the tests pass literals.
    EXPECT_EQ(MAPIAllocateMore(sizeof(SPropValue), block, &value), S_OK);
    auto* prop = static_cast<SPropValue*>(value);
    *prop = {};
    prop->ulPropTag = PR_SUBJECT_A;
    prop->Value.lpszA = const_cast<LPSTR>(word);
    *filter = {};
    filter->rt = RES_CONTENT;
    // The word may stand anywhere in the subject, so "Weekly" also takes "RE: Weekly report".
    filter->res.resContent.ulFuzzyLevel = FL_SUBSTRING;
    filter->res.resContent.ulPropTag = PR_SUBJECT_A;
    filter->res.resContent.lpProp = prop;
    view.filter.reset(filter);
    return view;
  }

  // Each row as "== level text" for a heading, else its texts joined with "|".
  static std::vector<std::string> Describe(const MessageList& list) {
    std::vector<std::string> rows;
    for (const MessageListRow& row : list.rows) {
      if (row.heading) {
        rows.push_back("== " + std::to_string(row.level) + " " + row.texts[0]);
        continue;
      }
      // A message row needs its identifier to be selected; heading rows have none and skip this
      // check.
      EXPECT_FALSE(row.entry_id.empty());
      std::string text;
      for (const std::string& cell : row.texts) text += (text.empty() ? "" : "|") + cell;
      rows.push_back(text);
    }
    return rows;
  }

  MapiPtr<IMAPISession> session_;
  MapiPtr<IMAPIFolder> folder_;
};

// Every level starts a heading where its value changes, and an inner level starts again under a
// new outer heading even when its own value is the one before.
TEST_F(MessageListTest, GroupingLevelsStartHeadingsWhereTheirValueChanges) {
  FolderView view = View("Weekly");
  view.group_descending = {false, false};  // From, then Subject, both ascending
  view.sort_column = 2;
  MessageList list;
  ASSERT_EQ(ReadMessageList(folder_.get(), view, &list), S_OK);
  ASSERT_EQ(list.columns.size(), 3u);
  EXPECT_EQ(list.columns[0].heading, "From");
  // 24 characters at the 7 pixels that ReadMessageList counts for each make 168.
  EXPECT_EQ(list.columns[0].width, 24 * 7);
  // The second group has the same subject as the first, yet its level 1 heading is repeated.
  EXPECT_EQ(Describe(list), (std::vector<std::string>{
                                "== 0 From: Bob Stone",
                                "== 1 Subject: Weekly report",
                                "Bob Stone|Weekly report|2023-01-16 11:25",
                                "== 0 From: Cara Nguyen",
                                "== 1 Subject: Weekly report",
                                "Cara Nguyen|Weekly report|2019-12-19 20:38",
                                "== 0 From: Hiro Tanaka",
                                "== 1 Subject: RE: Weekly report",
                                "Hiro Tanaka|RE: Weekly report|2019-12-09 17:05",
                            }));

  // Without grouping, the sort column alone orders the rows, here the oldest first.
  view.group_descending.clear();
  view.columns[2].descending = false;
  ASSERT_EQ(ReadMessageList(folder_.get(), view, &list), S_OK);
  EXPECT_EQ(Describe(list), (std::vector<std::string>{
                                "Hiro Tanaka|RE: Weekly report|2019-12-09 17:05",
                                "Cara Nguyen|Weekly report|2019-12-19 20:38",
                                "Bob Stone|Weekly report|2023-01-16 11:25",
                            }));
}

TEST_F(MessageListTest, AViewTheTableRefusesIsTold) {
  FolderView view = View("Weekly");
  view.columns[0].tag = PROP_TAG(PT_MV_STRING8, 0x0C1A);  // a multi-valued sort key
  // Grouping by column 0 makes the multi-valued tag the first sort key. The refusal must come back
  // as the table's own code.
  view.group_descending = {false};
  MessageList list;
  EXPECT_EQ(ReadMessageList(folder_.get(), view, &list), MAPI_E_TOO_COMPLEX);
}

}  // namespace
}  // namespace qv::mailclient
