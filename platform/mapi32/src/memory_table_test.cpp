// The in-memory table: columns, positions, batches, bookmarks, sorts with ties, restrictions
// (the restriction semantics themselves are tabled in restriction_test.cpp), and the fault hook.
#include "memory_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapi/mapi.h"
#include "mapi/mapi_holders.h"
#include "mapi/qv_fault.h"

namespace qv::mapi {
namespace {

// Drives tables of generated rows through IMAPITable alone and checks what a reader sees: batches,
// positions, bookmarks, order, columns and error answers. Row names carry the original index and
// the numbers repeat every three rows, so expected orders and counts follow from the number of
// rows. Each test builds its own tables; the fault hook is shared state, so the tests that arm it
// reset it before and after.
constexpr ULONG kNumber = PROP_TAG(PT_LONG, 0x6601);

// Rows numbered 0..n-1 with PR_DISPLAY_NAME_A "row <i>" and a number (i % 3) for sorting ties.
std::vector<PropRow> NumberedRows(int n) {
  std::vector<PropRow> rows;
  for (int i = 0; i < n; ++i) {
    std::string name = "row " + std::to_string(i);
    SPropValue v[2]{};
    v[0].ulPropTag = PR_DISPLAY_NAME_A;
    v[0].Value.lpszA = name.data();
    v[1].ulPropTag = kNumber;
    v[1].Value.l = i % 3;
    PropRow row;
    // v points into name, which ends with this pass of the loop, so the row is usable later only
    // because Make copies the string as well.
    EXPECT_EQ(PropRow::Make(v, 2, &row), S_OK);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Owns one table of n rows with the name in column 0 and the number in column 1; Names depends on
// the name coming first.
class TableHolder {
 public:
  explicit TableHolder(int n) {
    EXPECT_EQ(CreateMemoryTable(NumberedRows(n), {PR_DISPLAY_NAME_A, kNumber}, t.put()), S_OK);
  }
  MapiPtr<IMAPITable> t;
};

std::vector<std::string> Names(LPSRowSet rows) {
  std::vector<std::string> names;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue& v = rows->aRow[i].lpProps[0];
    // Checks the type before reading the union, so an error value shows up as text in a failed
    // comparison and is not read as a string pointer.
    names.push_back(PROP_TYPE(v.ulPropTag) == PT_STRING8 ? v.Value.lpszA : "<error>");
  }
  return names;
}

// Reads the whole table in batches of `batch`, answering the batch sizes seen.
std::vector<ULONG> BatchSizes(IMAPITable* t, LONG batch, std::vector<std::string>* all) {
  std::vector<ULONG> sizes;
  while (true) {
    LPSRowSet rows = nullptr;
    EXPECT_EQ(t->QueryRows(batch, 0, &rows), S_OK);
    // A failed read leaves no row set; stopping here keeps a failing table from looping forever.
    if (!rows) break;
    sizes.push_back(rows->cRows);
    for (auto& n : Names(rows)) all->push_back(n);
    // An empty batch marks the end, and its zero has already been added to sizes.
    bool end = rows->cRows == 0;
    FreeProws(rows);
    if (end) break;
  }
  return sizes;
}

// The end shows only as an empty batch, even when the last batch was full: 50 rows give 50, 0 and
// 51 rows give 50, 1, 0. An empty table gives a single 0.
TEST(MemoryTable, BatchesOfFiftyCoverEveryRowOnce) {
  struct Case {
    int rows;
    std::vector<ULONG> sizes;
  };
  for (const Case& c :
       std::vector<Case>{{49, {49, 0}}, {50, {50, 0}}, {51, {50, 1, 0}}, {0, {0}}}) {
    TableHolder h(c.rows);
    std::vector<std::string> all;
    EXPECT_EQ(BatchSizes(h.t.get(), 50, &all), c.sizes) << c.rows << " rows";
    ASSERT_EQ(all.size(), static_cast<size_t>(c.rows));
    for (int i = 0; i < c.rows; ++i) EXPECT_EQ(all[i], "row " + std::to_string(i));
    ULONG count = 99;
    EXPECT_EQ(h.t->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, static_cast<ULONG>(c.rows));
  }
}

// Each case starts at row 4 of 10, and the answer is the distance really moved from the origin.
// From the current row, -10 stops at row 0 after -4; from the beginning, 20 stops at 10, the
// position just past the last row.
TEST(MemoryTable, SeekRowClampsAndAnswersRowsSought) {
  struct Case {
    BOOKMARK origin;
    LONG move;
    LONG sought;
    ULONG position;  // after the seek, starting from position 4
  };
  const Case cases[] = {
      {BOOKMARK_BEGINNING, 3, 3, 3},    {BOOKMARK_BEGINNING, -2, 0, 0},
      {BOOKMARK_BEGINNING, 20, 10, 10}, {BOOKMARK_CURRENT, 2, 2, 6},
      {BOOKMARK_CURRENT, -10, -4, 0},   {BOOKMARK_END, -1, -1, 9},
      {BOOKMARK_END, 5, 0, 10},         {BOOKMARK_END, -30, -10, 0},
  };
  for (const Case& c : cases) {
    TableHolder h(10);
    ASSERT_EQ(h.t->SeekRow(BOOKMARK_BEGINNING, 4, nullptr), S_OK);
    // A value that no case expects, so a call that left it unwritten would be noticed even where
    // the answer is 0.
    LONG sought = 1234;
    ASSERT_EQ(h.t->SeekRow(c.origin, c.move, &sought), S_OK);
    EXPECT_EQ(sought, c.sought) << c.origin << " " << c.move;
    ULONG row = 0, num = 0, den = 0;
    ASSERT_EQ(h.t->QueryPosition(&row, &num, &den), S_OK);
    EXPECT_EQ(row, c.position) << c.origin << " " << c.move;
    EXPECT_EQ(den, 10u);
  }
}

// The bookmark on row 7 holds while the cursor goes back to 0, and seeking -2 from it reaches row
// 5. Once freed, it is refused both for freeing again and for seeking.
TEST(MemoryTable, BookmarksReturnToTheirRowAndUnknownOnesAreRefused) {
  TableHolder h(10);
  ASSERT_EQ(h.t->SeekRow(BOOKMARK_BEGINNING, 7, nullptr), S_OK);
  BOOKMARK b = 0;
  ASSERT_EQ(h.t->CreateBookmark(&b), S_OK);
  ASSERT_EQ(h.t->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
  LONG sought = 0;
  ASSERT_EQ(h.t->SeekRow(b, -2, &sought), S_OK);
  EXPECT_EQ(sought, -2);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(h.t->QueryRows(1, 0, &rows), S_OK);
  EXPECT_EQ(Names(rows), std::vector<std::string>{"row 5"});
  FreeProws(rows);
  EXPECT_EQ(h.t->FreeBookmark(b), S_OK);
  EXPECT_EQ(h.t->FreeBookmark(b), MAPI_E_INVALID_BOOKMARK);
  EXPECT_EQ(h.t->SeekRow(b, 0, nullptr), MAPI_E_INVALID_BOOKMARK);
}

// Rows 0 to 6 carry the numbers 0, 1, 2, 0, 1, 2, 0. Descending order puts the 2s first, yet
// within equal numbers the lower row still leads, because the direction does not reverse ties.
TEST(MemoryTable, SortBreaksTiesByOriginalOrder) {
  TableHolder h(7);
  SizedSSortOrderSet(1, sort) = {1, 0, 0, {{kNumber, TABLE_SORT_DESCEND}}};
  ASSERT_EQ(h.t->SortTable(reinterpret_cast<LPSSortOrderSet>(&sort), 0), S_OK);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(h.t->QueryRows(50, 0, &rows), S_OK);
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"row 2", "row 5", "row 1", "row 4", "row 0",
                                                   "row 3", "row 6"}));
  FreeProws(rows);
}

TEST(MemoryTable, MissingColumnsComeBackAsNotFoundErrors) {
  TableHolder h(1);
  constexpr ULONG kAbsent = PROP_TAG(PT_STRING8, 0x6602);
  // Asks for an identifier no row has, an existing identifier under the wrong type, and a column
  // that matches.
  SizedSPropTagArray(3, cols) = {3,
                                 {kAbsent, PROP_TAG(PT_LONG, PROP_ID(PR_DISPLAY_NAME_A)), kNumber}};
  ASSERT_EQ(h.t->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0), S_OK);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(h.t->QueryRows(1, 0, &rows), S_OK);
  ASSERT_EQ(rows->cRows, 1u);
  const SPropValue* v = rows->aRow[0].lpProps;
  // The error value keeps the identifier asked for and changes only the type, so each requested
  // column still has its place in the row.
  EXPECT_EQ(v[0].ulPropTag, PROP_TAG(PT_ERROR, 0x6602));
  EXPECT_EQ(v[0].Value.err, MAPI_E_NOT_FOUND);
  // The right identifier with the wrong type is not the property either.
  EXPECT_EQ(v[1].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(PR_DISPLAY_NAME_A)));
  EXPECT_EQ(v[2].ulPropTag, kNumber);
  FreeProws(rows);
}

// Among nine rows, numbers 1, 4 and 7 carry the value 1, hence the count of 3. A null restriction
// then removes the filter.
TEST(MemoryTable, RestrictThenUnrestrictRestoresTheCount) {
  TableHolder h(9);
  SPropValue one{};
  one.ulPropTag = kNumber;
  one.Value.l = 1;
  SRestriction r{};
  r.rt = RES_PROPERTY;
  r.res.resProperty = {RELOP_EQ, kNumber, &one};
  ASSERT_EQ(h.t->Restrict(&r, 0), S_OK);
  ULONG count = 0;
  ASSERT_EQ(h.t->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(h.t->Restrict(nullptr, 0), S_OK);
  ASSERT_EQ(h.t->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 9u);
}

// The inner existence test is an ordinary one, so the refusal is due to the RES_SUBRESTRICTION
// around it.
TEST(MemoryTable, SubRestrictionsAreRefusedAsTooComplex) {
  TableHolder h(3);
  SRestriction exist{};
  exist.rt = RES_EXIST;
  exist.res.resExist.ulPropTag = PR_DISPLAY_NAME_A;
  SRestriction sub{};
  sub.rt = RES_SUBRESTRICTION;
  sub.res.resSub = {PR_MESSAGE_RECIPIENTS, &exist};
  EXPECT_EQ(h.t->Restrict(&sub, 0), MAPI_E_TOO_COMPLEX);
}

TEST(MemoryTable, FaultHookFailsBusiesAndRefuses) {
  QvFaultReset();
  TableHolder h(5);
  // Two calls are answered busy with no rows, and the third one reads normally.
  ASSERT_EQ(QvFaultBusy("IMAPITable::QueryRows", 2), S_OK);
  LPSRowSet rows = nullptr;
  EXPECT_EQ(h.t->QueryRows(1, 0, &rows), MAPI_E_BUSY);
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(h.t->QueryRows(1, 0, &rows), MAPI_E_BUSY);
  ASSERT_EQ(h.t->QueryRows(1, 0, &rows), S_OK);
  EXPECT_EQ(rows->cRows, 1u);
  FreeProws(rows);

  QvFaultReset();
  // Only the second call fails; the count of 3 at the end includes it.
  ASSERT_EQ(QvFaultFailCall("IMAPITable::GetRowCount", 2, MAPI_E_CALL_FAILED, QV_FAULT_ONCE), S_OK);
  ULONG count = 0;
  EXPECT_EQ(h.t->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(h.t->GetRowCount(0, &count), MAPI_E_CALL_FAILED);
  EXPECT_EQ(h.t->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(QvFaultCallCount("IMAPITable::GetRowCount"), 3u);

  QvFaultRefuseRestrictions(TRUE);
  SRestriction exist{};
  exist.rt = RES_EXIST;
  exist.res.resExist.ulPropTag = kNumber;
  // The restriction itself is acceptable: the same one passes on the same table after the reset.
  EXPECT_EQ(h.t->Restrict(&exist, 0), MAPI_E_TOO_COMPLEX);
  QvFaultReset();
  EXPECT_EQ(h.t->Restrict(&exist, 0), S_OK);
}

TEST(MemoryTable, FailedAllocationsFailTheCallWithoutRows) {
  // Built before the faults are armed, because creating the table allocates memory too.
  TableHolder h(5);
  // Every allocation from the first on fails: QueryRows must answer out-of-memory, no rows.
  QvFaultReset();
  ASSERT_EQ(QvFaultFailAllocations(1, QV_FAULT_FROM), S_OK);
  LPSRowSet rows = reinterpret_cast<LPSRowSet>(1);
  EXPECT_EQ(h.t->QueryRows(5, 0, &rows), MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(rows, nullptr);
  QvFaultReset();
  ULONG row = 0, num = 0, den = 0;
  ASSERT_EQ(h.t->QueryPosition(&row, &num, &den), S_OK);
  // A failed read must not advance the cursor, or a retry would skip the rows that were never
  // delivered.
  EXPECT_EQ(row, 0u);
}

}  // namespace
}  // namespace qv::mapi
