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

// Drives the provider's IMAPITable over freshly filled stores and checks what a client sees: row
// order and counts, cursor position, cut values and injected busy codes. Most tests start from
// Numbered, whose rows carry their own index in kIndex, so expected results can be written as
// lists of indexes. Columns, sort order, restriction and cursor stay with a table between calls,
// so a test sets its columns and seeks before it reads a position it depends on.
constexpr ULONG kIndex = PROP_TAG(PT_LONG, 0x6710);
constexpr ULONG kGroup = PROP_TAG(PT_LONG, 0x6711);

// A store whose folder holds n messages numbered 0..n-1, in groups of i % 3.
struct Numbered {
  explicit Numbered(int n) {
    // EXPECT is used because ASSERT returns from the function, which gtest does not allow in a
    // constructor. The table is opened only after the bulk load ends, so it starts on a complete
    // folder.
    EXPECT_EQ(QvBeginBulk(s.store.get()), S_OK);
    for (int i = 0; i < n; ++i) {
      // The moduli 4, 3 and 2 give each sortable column its own pattern of ties: with nine
      // messages, "subject 0" belongs to 0, 4 and 8, while group 0 belongs to 0, 3 and 6.
      std::string subject = "subject " + std::to_string(i % 4);
      s.AddMessage({Long(kIndex, i), Long(kGroup, i % 3), Text(PR_SUBJECT_A, subject.c_str()),
                    Long(PR_IMPORTANCE, i % 2)});
    }
    EXPECT_EQ(QvEndBulk(s.store.get(), TRUE), S_OK);
    EXPECT_EQ(s.folder->GetContentsTable(0, t.put()), S_OK);
  }
  ProviderTestStore s;
  // Declared after the store because members are destroyed in reverse order, so the table is
  // released first.
  MapiPtr<IMAPITable> t;
};

// Reads from the cursor to the end in steps of 50, appending each index to `all`. The returned
// sizes include the closing 0, since only an empty batch ends the loop, not a short one.
std::vector<ULONG> Batches(IMAPITable* t, std::vector<LONG>* all) {
  // The macro makes a fixed-size struct laid out like SPropTagArray, which is why the cast is
  // needed.
  SizedSPropTagArray(1, cols) = {1, {kIndex}};
  EXPECT_EQ(t->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0), S_OK);
  std::vector<ULONG> sizes;
  while (true) {
    LPSRowSet rows = nullptr;
    EXPECT_EQ(t->QueryRows(50, 0, &rows), S_OK);
    sizes.push_back(rows->cRows);
    for (ULONG i = 0; i < rows->cRows; ++i) all->push_back(rows->aRow[i].lpProps[0].Value.l);
    // Noted before FreeProws, because the count lives in the row set being freed.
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
  // With 50 rows the first batch is full and the next is empty; with 51 the next holds the single
  // row left over.
  for (const Case& c : {Case{49, {49, 0}}, Case{50, {50, 0}}, Case{51, {50, 1, 0}}}) {
    for (bool sorted : {false, true}) {
      Numbered n(c.rows);
      if (sorted) {
        // One sort key, no categories and none expanded. Descending on the index, 51 rows start at
        // 50, hence c.rows - 1 - i below.
        SizedSSortOrderSet(1, sort) = {1, 0, 0, {{kIndex, TABLE_SORT_DESCEND}}};
        ASSERT_EQ(n.t->SortTable(reinterpret_cast<LPSSortOrderSet>(&sort), 0), S_OK);
      }
      std::vector<LONG> all;
      EXPECT_EQ(Batches(n.t.get(), &all), c.sizes) << c.rows << (sorted ? " sorted" : "");
      ASSERT_EQ(all.size(), static_cast<size_t>(c.rows));
      for (int i = 0; i < c.rows; ++i) EXPECT_EQ(all[i], sorted ? c.rows - 1 - i : i);
      // The cursor now stands at the end, so this also checks that the count covers the whole
      // table and not the rows still to be read.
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
    // The signed number of rows really moved, which is nearer zero than `move` when the seek stops
    // at an end of the table.
    LONG sought;
    LONG firstRead;  // the index of the row read next (-1: none)
  };
  // The BOOKMARK_CURRENT cases start at row 10: +5 reads row 15, while -20 stops at row 0 after
  // moving only -10. The end lies behind row 59, so -1 reads row 59 and -100 is cut to -60.
  const Case cases[] = {
      {BOOKMARK_BEGINNING, 51, 51, 51}, {BOOKMARK_BEGINNING, -3, 0, 0},
      {BOOKMARK_CURRENT, 5, 5, 15},     {BOOKMARK_CURRENT, -20, -10, 0},
      {BOOKMARK_END, -1, -1, 59},       {BOOKMARK_END, 3, 0, -1},
      {BOOKMARK_END, -100, -60, 0},
  };
  for (bool restricted : {false, true}) {
    Numbered n(60);
    // Every message has kIndex, so this restriction keeps all 60 rows and the same expectations
    // serve for the restricted and the plain table.
    SRestriction all{};
    all.rt = RES_EXIST;
    all.res.resExist.ulPropTag = kIndex;
    if (restricted) {
      ASSERT_EQ(n.t->Restrict(&all, 0), S_OK);
    }
    SizedSPropTagArray(1, cols) = {1, {kIndex}};
    ASSERT_EQ(n.t->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0), S_OK);
    for (const Case& c : cases) {
      // Each case moves the cursor, so it is put back on row 10 before the next one.
      ASSERT_EQ(n.t->SeekRow(BOOKMARK_BEGINNING, 10, nullptr), S_OK);
      LONG sought = 0;
      ASSERT_EQ(n.t->SeekRow(c.origin, c.move, &sought), S_OK);
      EXPECT_EQ(sought, c.sought) << c.origin << " " << c.move;
      LPSRowSet rows = nullptr;
      ASSERT_EQ(n.t->QueryRows(1, 0, &rows), S_OK);
      EXPECT_EQ(rows->cRows ? rows->aRow[0].lpProps[0].Value.l : -1, c.firstRead)
          << c.origin << " " << c.move;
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
  // Messages are added in index order, and ties keep that order even when the sort descends: group
  // 2 comes first, but as 2, 5, 8 and not 8, 5, 2.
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
  // A multi-valued sort key is refused outright, although no message here carries that property.
  SizedSSortOrderSet(1, mv) = {1, 0, 0, {{PROP_TAG(PT_MV_STRING8, 0x6712), TABLE_SORT_ASCEND}}};
  EXPECT_EQ(n.t->SortTable(reinterpret_cast<LPSSortOrderSet>(&mv), 0), MAPI_E_TOO_COMPLEX);
}

TEST(ContentsTable, ColumnsARowLacksAreNotFoundErrors) {
  Numbered n(2);
  // The third column asks for kIndex's id as a string while the rows store a long, so a type
  // mismatch has to answer like an absent property.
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

// A text of n bytes whose bytes differ along it, so that a cut shows where it was made.
std::string Pattern(size_t n, char first) {
  // A cycle of 23 from each of the starting characters used here stays within printable ASCII, so
  // no zero byte ends the text early when it is passed as a C string.
  std::string text(n, ' ');
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(first + i % 23);
  return text;
}

// The texts of the columns of every row, in table order; a column without a text gives "<none>".
std::vector<std::vector<std::string>> TextRows(IMAPITable* t, std::vector<ULONG> columns) {
  std::vector<BYTE> buffer(CbNewSPropTagArray(columns.size()));
  auto* tags = reinterpret_cast<LPSPropTagArray>(buffer.data());
  tags->cValues = static_cast<ULONG>(columns.size());
  std::copy(columns.begin(), columns.end(), tags->aulPropTag);
  EXPECT_EQ(t->SetColumns(tags, 0), S_OK);
  // Earlier reads leave the cursor anywhere, so the helper rewinds and row r of the result is
  // always row r of the table.
  EXPECT_EQ(t->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
  LPSRowSet rows = nullptr;
  EXPECT_EQ(t->QueryRows(50, 0, &rows), S_OK);
  std::vector<std::vector<std::string>> out;
  for (ULONG r = 0; rows && r < rows->cRows; ++r) {
    std::vector<std::string> row;
    for (ULONG c = 0; c < rows->aRow[r].cValues; ++c) {
      const SPropValue& v = rows->aRow[r].lpProps[c];
      if (PROP_TYPE(v.ulPropTag) == PT_STRING8) {
        row.emplace_back(v.Value.lpszA);
      } else if (PROP_TYPE(v.ulPropTag) == PT_BINARY) {
        row.emplace_back(reinterpret_cast<const char*>(v.Value.bin.lpb), v.Value.bin.cb);
      } else {
        row.emplace_back("<none>");
      }
    }
    out.push_back(std::move(row));
  }
  FreeProws(rows);
  return out;
}

// Values too long to stay inline in their property rows appear cut, never absent: in the hot
// columns of the message row (subject, sender name) as in the property table (a text, a binary).
TEST(ContentsTable, LongValuesAppearCutInHotAndStoredColumnsAlike) {
  constexpr ULONG kBin = PROP_TAG(PT_BINARY, 0x6702);
  struct Case {
    size_t bytes;
    size_t shown;
  };
  // 4,096 bytes is the longest value shown whole; one byte more and only the first 255 appear.
  const Case cases[] = {{4095, 4095}, {4096, 4096}, {4097, 255}, {70000, 255}};
  ProviderTestStore s;
  std::vector<std::vector<std::string>> values;
  for (const Case& c : cases) {
    values.push_back({Pattern(c.bytes, 'a'), Pattern(c.bytes, 'A'), Pattern(c.bytes, '0'),
                      Pattern(c.bytes, '!')});
    auto& v = values.back();
    // Twelve bytes replace twelve, so the length stays 70,000. The mark lies far behind the 255
    // bytes shown, so only a search of the full value can find it.
    if (c.bytes == 70000) v[0].replace(6000, 12, "needle-6000!");
    std::vector<BYTE> binary(v[3].begin(), v[3].end());
    s.AddMessage({Text(PR_SUBJECT_A, v[0].c_str()), Text(PR_SENT_REPRESENTING_NAME_A, v[1].c_str()),
                  Text(PR_CONVERSATION_TOPIC_A, v[2].c_str()), testing::Binary(kBin, binary)});
  }
  // A long text of two-byte characters is cut by characters in both kinds of column.
  std::string wide;
  for (int i = 0; i < 3000; ++i) wide += "\xC3\xA9";
  s.AddMessage({Text(PR_SUBJECT_A, wide.c_str()), Text(PR_CONVERSATION_TOPIC_A, wide.c_str())});
  MapiPtr<IMAPITable> t;
  ASSERT_EQ(s.folder->GetContentsTable(0, t.put()), S_OK);
  const std::vector<ULONG> columns = {PR_SUBJECT_A, PR_SENT_REPRESENTING_NAME_A,
                                      PR_CONVERSATION_TOPIC_A, kBin};
  auto rows = TextRows(t.get(), columns);
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (size_t c = 0; c < columns.size(); ++c) {
      EXPECT_EQ(rows[i][c], values[i][c].substr(0, cases[i].shown))
          << cases[i].bytes << " bytes, column " << c;
    }
  }
  // 255 characters of two bytes make 510 bytes. A cut at 255 bytes would split the 128th
  // character.
  EXPECT_EQ(rows.back()[0], wide.substr(0, 510));
  EXPECT_EQ(rows.back()[2], wide.substr(0, 510));

  // A message saved again without touching its long subject keeps it, and the store's hot copies
  // still agree with its property rows.
  SizedSPropTagArray(1, entryColumn) = {1, {PR_ENTRYID}};
  ASSERT_EQ(t->SetColumns(reinterpret_cast<LPSPropTagArray>(&entryColumn), 0), S_OK);
  // Row 3 is the message with the 70,000-byte values.
  ASSERT_EQ(t->SeekRow(BOOKMARK_BEGINNING, 3, nullptr), S_OK);
  LPSRowSet entry = nullptr;
  ASSERT_EQ(t->QueryRows(1, 0, &entry), S_OK);
  ASSERT_EQ(entry->cRows, 1u);
  MapiPtr<IMessage> message;
  ULONG type = 0;
  // This refers into the row set, so the set may be freed only after OpenEntry has used the
  // identifier.
  const SBinary& id = entry->aRow[0].lpProps[0].Value.bin;
  ASSERT_EQ(s.folder->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMessage,
                                MAPI_MODIFY, &type, reinterpret_cast<LPUNKNOWN*>(message.put())),
            S_OK);
  FreeProws(entry);
  SPropValue importance = Long(PR_IMPORTANCE, 2);
  ASSERT_EQ(message->SetProps(1, &importance, nullptr), S_OK);
  ASSERT_EQ(message->SaveChanges(0), S_OK);
  EXPECT_EQ(TextRows(t.get(), {PR_SUBJECT_A})[3][0], values[3][0].substr(0, 255));
  EXPECT_EQ(s.db->Check(), S_OK);

  // Restrictions see the whole value of a hot column: a text 6,000 bytes into the subject.
  SPropValue needle = Text(PR_SUBJECT_A, "NEEDLE-6000");
  SRestriction content{};
  content.rt = RES_CONTENT;
  content.res.resContent = {FL_SUBSTRING | FL_IGNORECASE, PR_SUBJECT_A, &needle};
  ASSERT_EQ(t->Restrict(&content, 0), S_OK);
  ULONG count = 0;
  ASSERT_EQ(t->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 1u);
}

TEST(ContentsTable, BusyAnswersThenSucceeds) {
  Numbered n(3);
  // Fault rules belong to the whole process, so leftovers are cleared first, and only after the
  // store has been filled.
  QvFaultReset();
  // One rule counts calls across all methods of the interface: GetRowCount uses up the first busy
  // answer, QueryRows the second, and the third call goes through.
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
