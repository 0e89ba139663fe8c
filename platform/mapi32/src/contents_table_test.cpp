// Contents tables on SQL: batches at the 50-row boundary, seeking, sorting with ties broken on
// the message id, restrict and unrestrict, columns a row lacks, and busy answers.
#include <gtest/gtest.h>

#include "mapi/qv_fault.h"
#include "testing/provider_test_store.h"

namespace qv::mapi {
namespace {

using testing::Long;
using testing::ProviderTestStore;
using testing::Text;

constexpr ULONG kIndex = PROP_TAG(PT_LONG, 0x6710);
constexpr ULONG kGroup = PROP_TAG(PT_LONG, 0x6711);

// A store whose folder holds n messages numbered 0..n-1, in groups of i % 3.
struct Numbered {
  explicit Numbered(int n) {
    EXPECT_EQ(QvBeginBulk(s.store.get()), S_OK);
    for (int i = 0; i < n; ++i) {
      std::string subject = "subject " + std::to_string(i % 4);
      s.AddMessage({Long(kIndex, i), Long(kGroup, i % 3), Text(PR_SUBJECT_A, subject.c_str()),
                    Long(PR_IMPORTANCE, i % 2)});
    }
    EXPECT_EQ(QvEndBulk(s.store.get(), TRUE), S_OK);
    EXPECT_EQ(s.folder->GetContentsTable(0, t.put()), S_OK);
  }
  ProviderTestStore s;
  MapiPtr<IMAPITable> t;
};

std::vector<ULONG> Batches(IMAPITable* t, std::vector<LONG>* all) {
  SizedSPropTagArray(1, cols) = {1, {kIndex}};
  EXPECT_EQ(t->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0), S_OK);
  std::vector<ULONG> sizes;
  while (true) {
    LPSRowSet rows = nullptr;
    EXPECT_EQ(t->QueryRows(50, 0, &rows), S_OK);
    sizes.push_back(rows->cRows);
    for (ULONG i = 0; i < rows->cRows; ++i) all->push_back(rows->aRow[i].lpProps[0].Value.l);
    bool end = rows->cRows == 0;
    FreeProws(rows);
    if (end) break;
  }
  return sizes;
}

TEST(ContentsTable, BatchesAtTheFiftyRowBoundaryReturnEveryRowOnce) {
  struct Case {
    int rows;
    std::vector<ULONG> sizes;
  };
  for (const Case& c : {Case{49, {49, 0}}, Case{50, {50, 0}}, Case{51, {50, 1, 0}}}) {
    for (bool sorted : {false, true}) {
      Numbered n(c.rows);
      if (sorted) {
        SizedSSortOrderSet(1, sort) = {1, 0, 0, {{kIndex, TABLE_SORT_DESCEND}}};
        ASSERT_EQ(n.t->SortTable(reinterpret_cast<LPSSortOrderSet>(&sort), 0), S_OK);
      }
      std::vector<LONG> all;
      EXPECT_EQ(Batches(n.t.get(), &all), c.sizes) << c.rows << (sorted ? " sorted" : "");
      ASSERT_EQ(all.size(), static_cast<size_t>(c.rows));
      for (int i = 0; i < c.rows; ++i) EXPECT_EQ(all[i], sorted ? c.rows - 1 - i : i);
      ULONG count = 0;
      ASSERT_EQ(n.t->GetRowCount(0, &count), S_OK);
      EXPECT_EQ(count, static_cast<ULONG>(c.rows));
    }
  }
}

TEST(ContentsTable, SeekRowFromEachOriginThenReadsThere) {
  struct Case {
    BOOKMARK origin;
    LONG move;
    LONG sought;
    LONG firstRead;  // the index of the row read next (-1: none)
  };
  const Case cases[] = {
      {BOOKMARK_BEGINNING, 51, 51, 51}, {BOOKMARK_BEGINNING, -3, 0, 0},  {BOOKMARK_CURRENT, 5, 5, 15},
      {BOOKMARK_CURRENT, -20, -10, 0},  {BOOKMARK_END, -1, -1, 59},      {BOOKMARK_END, 3, 0, -1},
      {BOOKMARK_END, -100, -60, 0},
  };
  for (bool restricted : {false, true}) {
    Numbered n(60);
    SRestriction all{};
    all.rt = RES_EXIST;
    all.res.resExist.ulPropTag = kIndex;
    if (restricted) {
      ASSERT_EQ(n.t->Restrict(&all, 0), S_OK);
    }
    SizedSPropTagArray(1, cols) = {1, {kIndex}};
    ASSERT_EQ(n.t->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0), S_OK);
    for (const Case& c : cases) {
      ASSERT_EQ(n.t->SeekRow(BOOKMARK_BEGINNING, 10, nullptr), S_OK);
      LONG sought = 0;
      ASSERT_EQ(n.t->SeekRow(c.origin, c.move, &sought), S_OK);
      EXPECT_EQ(sought, c.sought) << c.origin << " " << c.move;
      LPSRowSet rows = nullptr;
      ASSERT_EQ(n.t->QueryRows(1, 0, &rows), S_OK);
      EXPECT_EQ(rows->cRows ? rows->aRow[0].lpProps[0].Value.l : -1, c.firstRead) << c.origin << " " << c.move;
      FreeProws(rows);
    }
  }
}

TEST(ContentsTable, SortsOnHotAndStoredColumnsBreakTiesOnTheMessage) {
  Numbered n(9);
  struct Case {
    ULONG tag;
    ULONG order;
    std::vector<LONG> rows;
  };
  const Case cases[] = {
      {kGroup, TABLE_SORT_ASCEND, {0, 3, 6, 1, 4, 7, 2, 5, 8}},
      {kGroup, TABLE_SORT_DESCEND, {2, 5, 8, 1, 4, 7, 0, 3, 6}},
      {PR_SUBJECT_A, TABLE_SORT_DESCEND, {3, 7, 2, 6, 1, 5, 0, 4, 8}},
      {PR_IMPORTANCE, TABLE_SORT_ASCEND, {0, 2, 4, 6, 8, 1, 3, 5, 7}},
  };
  for (const Case& c : cases) {
    SizedSSortOrderSet(1, sort) = {1, 0, 0, {{c.tag, c.order}}};
    ASSERT_EQ(n.t->SortTable(reinterpret_cast<LPSSortOrderSet>(&sort), 0), S_OK);
    EXPECT_EQ(testing::ReadLongColumn(n.t.get(), kIndex), c.rows) << std::hex << c.tag;
  }
  SizedSSortOrderSet(1, mv) = {1, 0, 0, {{PROP_TAG(PT_MV_STRING8, 0x6712), TABLE_SORT_ASCEND}}};
  EXPECT_EQ(n.t->SortTable(reinterpret_cast<LPSSortOrderSet>(&mv), 0), MAPI_E_TOO_COMPLEX);
}

TEST(ContentsTable, ColumnsARowLacksAreNotFoundErrors) {
  Numbered n(2);
  SizedSPropTagArray(3, cols) = {3, {PR_BODY_A, kIndex, PROP_TAG(PT_STRING8, PROP_ID(kIndex))}};
  ASSERT_EQ(n.t->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0), S_OK);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(n.t->QueryRows(5, 0, &rows), S_OK);
  ASSERT_EQ(rows->cRows, 2u);
  EXPECT_EQ(rows->aRow[1].lpProps[0].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(PR_BODY_A)));
  EXPECT_EQ(rows->aRow[1].lpProps[0].Value.err, MAPI_E_NOT_FOUND);
  EXPECT_EQ(rows->aRow[1].lpProps[1].Value.l, 1);
  EXPECT_EQ(rows->aRow[1].lpProps[2].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(kIndex)));
  FreeProws(rows);
}

TEST(ContentsTable, BusyAnswersThenSucceeds) {
  Numbered n(3);
  QvFaultReset();
  ASSERT_EQ(QvFaultBusy("IMAPITable::*", 2), S_OK);
  ULONG count = 0;
  EXPECT_EQ(n.t->GetRowCount(0, &count), MAPI_E_BUSY);
  LPSRowSet rows = nullptr;
  EXPECT_EQ(n.t->QueryRows(5, 0, &rows), MAPI_E_BUSY);
  EXPECT_EQ(n.t->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 3u);
  QvFaultReset();
}

}  // namespace
}  // namespace qv::mapi
