/*
 * Checks the cursor against a folder of real messages and against a fake session that counts
 * references. Most tests open a table, prepare it, read it to the end and compare the subjects
 * with a generated list, which works because the sort order and the numbering agree. The QvFault
 * functions make chosen MAPI calls fail or answer busy and count the calls made. Their state lies
 * outside the cursor, so a test resets it before the calls it wants to count.
 */
#include "mapi/table_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "mapi/testing/fake_session.h"
#include "mapi/testing/store_fixture.h"

namespace {

const SizedSPropTagArray(1, kSubjectColumn) = {1, {PR_SUBJECT_A}};
// One sort column, no categories and none expanded.
const SizedSSortOrderSet(1, kBySubject) = {1, 0, 0, {{PR_SUBJECT_A, TABLE_SORT_ASCEND}}};
const SizedSPropTagArray(2, kNameColumns) = {2, {PR_DISPLAY_NAME_A, PR_ENTRYID}};

// The sized macros declare struct types of their own with the layout of SPropTagArray, so a cast
// is needed to pass them to Prepare.
const SPropTagArray* Columns(const auto& sized) {
  return reinterpret_cast<const SPropTagArray*>(&sized);
}
const SSortOrderSet* Sort(const auto& sized) {
  return reinterpret_cast<const SSortOrderSet*>(&sized);
}

// Padding to three digits makes text order equal number order: "Message 009" sorts before "Message
// 010", while an unpadded "Message 10" would sort before "Message 9".
std::string Subject(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "Message %03d", i);
  return text;
}

// A folder of 120 messages "Message 000" to "Message 119", read through the cursor.
class TableCursorTest : public testing_store::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before root is used.
    if (HasFatalFailure()) return;
    folder = MakeFolder(root.get(), "Inbox");
    for (int i = 0; i < kMessages; ++i) MakeMessage(folder.get(), Subject(i));
  }

  // Every subject the cursor hands out from where it stands.
  std::vector<std::string> ReadAll(MapiTableCursor& cursor) {
    std::vector<std::string> subjects;
    while (const SRow* row = cursor.NextRow()) {
      EXPECT_EQ(row->cValues, 1u);
      // The text is copied into a std::string because the row is freed when the cursor fetches its
      // next batch.
      subjects.push_back(row->lpProps[0].Value.lpszA);
    }
    return subjects;
  }

  std::vector<std::string> AllSubjects() {
    std::vector<std::string> subjects;
    for (int i = 0; i < kMessages; ++i) subjects.push_back(Subject(i));
    return subjects;
  }

  // Two full batches of 50 and a partial one of 20. Tests repeat the 120 as a literal and derive
  // call counts from it, so they change along with this number.
  static constexpr int kMessages = 120;
  MapiPtr<IMAPIFolder> folder;
};

TEST_F(TableCursorTest, ReadsEveryRowInBatchesOfFifty) {
  MapiTableCursor cursor;
  ASSERT_TRUE(cursor.OpenContentsTable(folder.get()));
  ASSERT_TRUE(cursor.Prepare(Columns(kSubjectColumn), nullptr, Sort(kBySubject)));
  EXPECT_EQ(cursor.RowCount(), 120u);
  QvFaultReset();
  EXPECT_EQ(ReadAll(cursor), AllSubjects());
  // 50 + 50 + 20 rows, then the empty answer that ends the table.
  EXPECT_EQ(QvFaultCallCount("IMAPITable::QueryRows"), 4u);
  // The end of the table is no error: a null row with S_OK means finished, a null row with a
  // failure code means the fetch broke off.
  EXPECT_EQ(cursor.LastResult(), S_OK);
  // At the end the cursor keeps answering no row.
  EXPECT_EQ(cursor.NextRow(), nullptr);
}

TEST_F(TableCursorTest, RewindStartsAgain) {
  MapiTableCursor cursor;
  ASSERT_TRUE(cursor.OpenContentsTable(folder.get()));
  ASSERT_TRUE(cursor.Prepare(Columns(kSubjectColumn), nullptr, Sort(kBySubject)));
  // Row 70 lies 20 rows into the second batch: the table stands at row 100 and 30 rows are still
  // buffered. Rewind must undo both, or reading would go on with the buffered rows or at row 100.
  for (int i = 0; i < 70; ++i) ASSERT_NE(cursor.NextRow(), nullptr);
  cursor.Rewind();
  EXPECT_EQ(cursor.LastResult(), S_OK);
  EXPECT_EQ(ReadAll(cursor), AllSubjects());
}

TEST_F(TableCursorTest, BusyTablesAreWaitedFor) {
  // Each table call answers busy once; the cursor waits and still reads everything.
  const char* kCalls[] = {"IMAPITable::SortTable", "IMAPITable::SetColumns",
                          "IMAPITable::GetRowCount", "IMAPITable::SeekRow",
                          "IMAPITable::QueryRows"};
  // Restrict is not in the list because Prepare does not call it when there is no restriction to
  // set or lift. QueryRows is the one call that turns busy in ReadAll and not in Prepare.
  for (const char* call : kCalls) {
    SCOPED_TRACE(call);
    MapiTableCursor cursor;
    ASSERT_TRUE(cursor.OpenContentsTable(folder.get()));
    QvFaultReset();
    ASSERT_EQ(QvFaultBusy(call, 1), S_OK);
    ASSERT_TRUE(cursor.Prepare(Columns(kSubjectColumn), nullptr, Sort(kBySubject)));
    EXPECT_EQ(cursor.RowCount(), 120u);
    EXPECT_EQ(ReadAll(cursor), AllSubjects());
    EXPECT_EQ(cursor.LastResult(), S_OK);
    // One busy answer costs one wait, after which the repeated call succeeds.
    EXPECT_EQ(QvFaultCallCount("IMAPITable::WaitForCompletion"), 1u);
  }
}

TEST_F(TableCursorTest, FailuresStayInLastResult) {
  struct Case {
    const char* call;
    bool prepared;  // whether Prepare still succeeds
  };
  // QueryRows is not part of Prepare, so its failure first shows in NextRow.
  const Case kCases[] = {{"IMAPITable::SortTable", false},
                         {"IMAPITable::SetColumns", false},
                         {"IMAPITable::GetRowCount", false},
                         {"IMAPITable::QueryRows", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.call);
    MapiTableCursor cursor;
    ASSERT_TRUE(cursor.OpenContentsTable(folder.get()));
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall(c.call, 1, MAPI_E_NETWORK_ERROR, QV_FAULT_ONCE), S_OK);
    EXPECT_EQ(cursor.Prepare(Columns(kSubjectColumn), nullptr, Sort(kBySubject)), c.prepared);
    if (!c.prepared) {
      EXPECT_EQ(cursor.RowCount(), 0u);
    } else {
      EXPECT_EQ(cursor.NextRow(), nullptr);
    }
    EXPECT_EQ(cursor.LastResult(), MAPI_E_NETWORK_ERROR);
  }
  // A table that cannot be opened leaves the cursor closed with the code.
  MapiTableCursor cursor;
  ASSERT_EQ(QvFaultFailCall("IMAPIFolder::GetContentsTable", 1, MAPI_E_NO_ACCESS, QV_FAULT_ONCE),
            S_OK);
  EXPECT_FALSE(cursor.OpenContentsTable(folder.get()));
  EXPECT_EQ(cursor.LastResult(), MAPI_E_NO_ACCESS);
  EXPECT_EQ(cursor.Table(), nullptr);
  EXPECT_FALSE(cursor.OpenContentsTable(nullptr));
}

TEST_F(TableCursorTest, RestrictionIsRemovedByTheNextPrepare) {
  // The restriction points to wanted, and wanted points into the buffer of subject, so all three
  // must live until the last Prepare that uses them.
  SPropValue wanted{};
  wanted.ulPropTag = PR_SUBJECT_A;
  std::string subject = Subject(5);
  wanted.Value.lpszA = subject.data();
  SRestriction restriction{};
  restriction.rt = RES_PROPERTY;
  restriction.res.resProperty = {RELOP_EQ, PR_SUBJECT_A, &wanted};

  MapiTableCursor cursor;
  ASSERT_TRUE(cursor.OpenContentsTable(folder.get()));
  ASSERT_TRUE(cursor.Prepare(Columns(kSubjectColumn), &restriction, nullptr));
  EXPECT_EQ(cursor.RowCount(), 1u);
  EXPECT_EQ(ReadAll(cursor), std::vector<std::string>{subject});

  // The null restriction has to reach the table as a Restrict call here; if it were skipped, the
  // count would still be 1.
  ASSERT_TRUE(cursor.Prepare(Columns(kSubjectColumn), nullptr, Sort(kBySubject)));
  EXPECT_EQ(cursor.RowCount(), 120u);
  EXPECT_EQ(ReadAll(cursor), AllSubjects());

  // A refused restriction fails the preparation with MAPI's code.
  QvFaultRefuseRestrictions(TRUE);
  EXPECT_FALSE(cursor.Prepare(Columns(kSubjectColumn), &restriction, nullptr));
  EXPECT_EQ(cursor.LastResult(), MAPI_E_TOO_COMPLEX);
  QvFaultRefuseRestrictions(FALSE);
}

TEST_F(TableCursorTest, EmptyTableIsNeverQueried) {
  MapiPtr<IMAPIFolder> empty = MakeFolder(root.get(), "Empty");
  MapiTableCursor cursor;
  ASSERT_TRUE(cursor.OpenContentsTable(empty.get()));
  ASSERT_TRUE(cursor.Prepare(Columns(kSubjectColumn), nullptr, nullptr));
  EXPECT_EQ(cursor.RowCount(), 0u);
  QvFaultReset();
  // The null comes from the row count of 0 that Prepare stored, so no query is needed to find the
  // end.
  EXPECT_EQ(cursor.NextRow(), nullptr);
  EXPECT_EQ(QvFaultCallCount("IMAPITable::QueryRows"), 0u);
}

TEST_F(TableCursorTest, AssociatedContentsAreTheirOwnTable) {
  MakeMessage(folder.get(), "Hidden", nullptr, MAPI_ASSOCIATED);
  MapiTableCursor cursor;
  ASSERT_TRUE(cursor.OpenAssociatedContentsTable(folder.get()));
  ASSERT_TRUE(cursor.Prepare(Columns(kSubjectColumn), nullptr, nullptr));
  EXPECT_EQ(ReadAll(cursor), std::vector<std::string>{"Hidden"});
  // Opening another table closes the first.
  ASSERT_TRUE(cursor.OpenContentsTable(folder.get()));
  ASSERT_TRUE(cursor.Prepare(Columns(kSubjectColumn), nullptr, nullptr));
  // The hidden message is not counted here, or there would be 121 rows.
  EXPECT_EQ(cursor.RowCount(), 120u);
}

TEST_F(TableCursorTest, FindRowByNameIsExact) {
  MapiPtr<IMAPIFolder> projects = MakeFolder(folder.get(), "Projects");
  MakeFolder(folder.get(), "projects 2");
  MapiTableCursor cursor;
  ASSERT_TRUE(cursor.OpenHierarchyTable(folder.get()));
  ASSERT_TRUE(cursor.Prepare(Columns(kNameColumns), nullptr, nullptr));
  const SRow* row = cursor.FindRowByName("Projects");
  ASSERT_NE(row, nullptr);
  // The row is examined before the next search, which rewinds the cursor and frees the batch it
  // lies in.
  EXPECT_STREQ(row->lpProps[0].Value.lpszA, "Projects");
  EXPECT_EQ(PROP_TYPE(row->lpProps[1].ulPropTag), PT_BINARY);
  // Found again from the beginning, whatever the cursor read before.
  ASSERT_NE(cursor.FindRowByName("projects 2"), nullptr);
  ASSERT_NE(cursor.FindRowByName("Projects"), nullptr);
  // Differs from "Projects" in case and from "projects 2" in length, so neither folder matches.
  EXPECT_EQ(cursor.FindRowByName("projects"), nullptr);
  EXPECT_EQ(cursor.FindRowByName("Project"), nullptr);
  EXPECT_EQ(cursor.FindRowByName(""), nullptr);
}

TEST_F(TableCursorTest, FetchLastErrorNeedsAnOpenTable) {
  MapiTableCursor cursor;
  // Without a table the cursor answers by itself and leaves ErrorInfo() null.
  EXPECT_EQ(cursor.FetchLastError(), MAPI_E_INVALID_OBJECT);
  EXPECT_EQ(cursor.ErrorInfo(), nullptr);
}

// Whichever table call fails, the cursor either reads every row or stops with the failing code.
TEST_F(TableCursorTest, AFailureAtAnyCallEndsTheReadWithItsCode) {
  // Runs one whole open, prepare and read with a new cursor, so nothing carries over from one
  // injected failure to the next. The result is taken before the cursor is destroyed.
  auto read = [&](std::vector<std::string>& subjects) {
    MapiTableCursor cursor;
    if (!cursor.OpenContentsTable(folder.get()) ||
        !cursor.Prepare(Columns(kSubjectColumn), nullptr, Sort(kBySubject)))
      return cursor.LastResult();
    subjects = ReadAll(cursor);
    return cursor.LastResult();
  };
  std::vector<std::string> subjects;
  QvFaultReset();
  ASSERT_EQ(read(subjects), S_OK);
  // The undisturbed run tells how many calls there are to break. Among them are the open, the four
  // calls of Prepare and four QueryRows.
  const ULONG calls = QvFaultCallCount("*");
  for (ULONG n = 1; n <= calls; ++n) {
    SCOPED_TRACE(testing::Message() << "failing call " << n << " of " << calls);
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall("*", n, MAPI_E_NETWORK_ERROR, QV_FAULT_ONCE), S_OK);
    subjects.clear();
    const HRESULT hr = read(subjects);
    // Success is accepted only with the full list, so a failure cannot vanish together with some
    // rows.
    if (hr == S_OK) {
      EXPECT_EQ(subjects, AllSubjects());
    } else {
      // The rows handed out before the failure are the table's first rows, in order.
      EXPECT_EQ(hr, MAPI_E_NETWORK_ERROR);
      const std::vector<std::string> all = AllSubjects();
      // std::equal reads as many elements of all as subjects has, so a longer list must stop the
      // test first. If the third QueryRows fails, for example, subjects holds 100 entries.
      ASSERT_LE(subjects.size(), all.size());
      EXPECT_TRUE(std::equal(subjects.begin(), subjects.end(), all.begin()));
    }
  }
}

// The cursor holds exactly one reference to the table it has open, and none once closed.
TEST(TableCursorReferencesTest, OneReferencePerOpenTable) {
  // This test has no fixture, so it binds the MAPI functions itself: the fake allocates its rows
  // through them and the cursor frees them there.
  SetMapiFunctions(LinkedMapiFunctions());
  fake::Session session({{MAPI_SUBSYSTEM, "Work"}});
  {
    MapiTableCursor cursor;
    ASSERT_TRUE(cursor.OpenStatusTable(&session));
    // The fake starts at 1 for its own reference and GetStatusTable adds one, which the cursor
    // takes over without adding another.
    EXPECT_EQ(session.table.references, 2u);
    // Opening again gives the first table back before taking the new one.
    ASSERT_TRUE(cursor.OpenStatusTable(&session));
    // Closing first takes the count from 2 to 1 and opening brings it back to 2; a reference left
    // behind would show as 3.
    EXPECT_EQ(session.table.references, 2u);
    // The fake table does not support Restrict or SortTable, so this succeeds only because Prepare
    // skips both when given null.
    ASSERT_TRUE(
        cursor.Prepare(reinterpret_cast<const SPropTagArray*>(&kNameColumns), nullptr, nullptr));
    EXPECT_NE(cursor.NextRow(), nullptr);
    cursor.Close();
    EXPECT_EQ(session.table.references, 1u);
    EXPECT_EQ(cursor.Table(), nullptr);
    EXPECT_EQ(cursor.RowCount(), 0u);
    EXPECT_EQ(cursor.NextRow(), nullptr);
    ASSERT_TRUE(cursor.OpenStatusTable(&session));
  }
  // Destroying an open cursor releases its table.
  EXPECT_EQ(session.table.references, 1u);
  // A null object opens nothing.
  MapiTableCursor cursor;
  EXPECT_FALSE(cursor.OpenStatusTable(nullptr));
  EXPECT_FALSE(cursor.OpenStoresTable(nullptr));
  EXPECT_FALSE(cursor.OpenHierarchyTable(nullptr));
  EXPECT_FALSE(cursor.OpenAssociatedContentsTable(nullptr));
}

}  // namespace
