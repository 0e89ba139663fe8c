// The restriction semantics as one table of cases, each evaluated three ways over the same rows:
// the in-memory table (the C++ evaluator), a contents table on SQL (the translation), and a
// contents table with every leaf sent back to C++ through qv_leaf (the evaluator on stored
// messages).  All three must select exactly the expected rows, and FindRow on each must stop at
// exactly those rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memory_table.h"
#include "testing/provider_test_store.h"

namespace qv::mapi {
namespace {

using testing::Binary;
using testing::Long;
using testing::Text;
using testing::Texts;

constexpr ULONG kIndex = PROP_TAG(PT_LONG, 0x6710);
constexpr ULONG kNum = PROP_TAG(PT_LONG, 0x6700);
constexpr ULONG kNumAsText = PROP_TAG(PT_STRING8, 0x6700);
constexpr ULONG kTags = PROP_TAG(PT_MV_STRING8, 0x6701);
constexpr ULONG kBin = PROP_TAG(PT_BINARY, 0x6702);
constexpr ULONG kNote = PROP_TAG(PT_STRING8, 0x6703);
constexpr ULONG kOther = PROP_TAG(PT_LONG, 0x6704);
constexpr ULONG kWide = PROP_TAG(PT_UNICODE, 0x6705);

SPropValue Wide(ULONG tag, const char16_t* v) {
  SPropValue p{};
  p.ulPropTag = tag;
  p.Value.lpszW = reinterpret_cast<LPWSTR>(const_cast<char16_t*>(v));
  return p;
}

SPropValue Int64(ULONG tag, LONGLONG v) {
  SPropValue p{};
  p.ulPropTag = tag;
  p.Value.li.QuadPart = v;
  return p;
}

// The rows: absent properties, a type mismatch (row 2 keeps 0x6700 as text), multi-valued
// values, texts that differ in case and diacritics, a 16-bit text.
struct Fixture {
  std::vector<LPSTR> tags0{const_cast<LPSTR>("Red"), const_cast<LPSTR>("Blue")};
  std::vector<LPSTR> tags1{const_cast<LPSTR>("green")};
  std::vector<LPSTR> tags3{};
  std::vector<LPSTR> tags4{const_cast<LPSTR>("RED")};
  std::vector<BYTE> bin0{1, 2, 3}, bin1{1, 2}, bin3{9};
  // A body kept outside the hot columns, with a word 6,000 bytes in.
  std::string body3 = std::string(6000, '.') + "needle" + std::string(1000, '.');

  std::vector<std::vector<SPropValue>> Rows() {
    return {
        {Long(kIndex, 0), Text(PR_SUBJECT_A, "Hello World"), Long(kNum, 5), Long(PR_IMPORTANCE, 2),
         Texts(kTags, tags0), Binary(kBin, bin0), Text(kNote, "Caf\xC3\xA9 au lait"),
         Long(kOther, 5)},
        {Long(kIndex, 1), Text(PR_SUBJECT_A, "hello there"), Long(kNum, 10), Long(PR_IMPORTANCE, 1),
         Texts(kTags, tags1), Binary(kBin, bin1), Text(kNote, "cafe"), Long(kOther, 3)},
        {Long(kIndex, 2), Text(PR_SUBJECT_A, "Goodbye"), Text(kNumAsText, "5"),
         Long(PR_IMPORTANCE, 0), Text(kNote, "CAF\xC3\x89"), Wide(kWide, u"Goodbye")},
        {Long(kIndex, 3), Long(kNum, 0), Long(PR_IMPORTANCE, 2), Texts(kTags, tags3),
         Binary(kBin, bin3), Long(kOther, 0), Text(PR_BODY_A, body3.c_str())},
        {Long(kIndex, 4), Text(PR_SUBJECT_A, "\xC3\x84rger"), Long(kNum, -3), Texts(kTags, tags4),
         Text(kNote, "x")},
    };
  }

  std::vector<std::vector<std::vector<SPropValue>>> Recipients() {
    return {{{Text(PR_DISPLAY_NAME_A, "Ann"), Long(PR_RECIPIENT_TYPE, MAPI_TO),
              Text(PR_EMAIL_ADDRESS_A, "ann@x")}},
            {{Text(PR_DISPLAY_NAME_A, "Bob"), Long(PR_RECIPIENT_TYPE, MAPI_CC),
              Text(PR_EMAIL_ADDRESS_A, "bob@y")}},
            {},
            {},
            {}};
  }
};

// Restriction builders; the nodes live in a pool that outlives the case.
struct Builder {
  std::vector<std::unique_ptr<SRestriction[]>> nodes;
  std::vector<std::unique_ptr<SPropValue>> values;
  std::vector<std::vector<BYTE>> bytes;

  SRestriction* Node() {
    nodes.emplace_back(new SRestriction[1]{});
    return nodes.back().get();
  }
  SPropValue* Value(SPropValue v) {
    values.push_back(std::make_unique<SPropValue>(v));
    return values.back().get();
  }
  SRestriction Property(ULONG relop, ULONG tag, SPropValue v) {
    SRestriction r{};
    r.rt = RES_PROPERTY;
    r.res.resProperty = {relop, tag, Value(v)};
    return r;
  }
  SRestriction Content(ULONG fuzzy, ULONG tag, SPropValue v) {
    SRestriction r{};
    r.rt = RES_CONTENT;
    r.res.resContent = {fuzzy, tag, Value(v)};
    return r;
  }
  SRestriction BinaryContent(ULONG fuzzy, ULONG tag, std::vector<BYTE> b) {
    bytes.push_back(std::move(b));
    return Content(fuzzy, tag, Binary(PT_BINARY, bytes.back()));
  }
  SRestriction Exist(ULONG tag) {
    SRestriction r{};
    r.rt = RES_EXIST;
    r.res.resExist.ulPropTag = tag;
    return r;
  }
  SRestriction Bitmask(ULONG rel, ULONG tag, ULONG mask) {
    SRestriction r{};
    r.rt = RES_BITMASK;
    r.res.resBitMask = {rel, tag, mask};
    return r;
  }
  SRestriction Size(ULONG relop, ULONG tag, ULONG cb) {
    SRestriction r{};
    r.rt = RES_SIZE;
    r.res.resSize = {relop, tag, cb};
    return r;
  }
  SRestriction Compare(ULONG relop, ULONG a, ULONG b) {
    SRestriction r{};
    r.rt = RES_COMPAREPROPS;
    r.res.resCompareProps = {relop, a, b};
    return r;
  }
  SRestriction Not(SRestriction inner) {
    SRestriction* n = Node();
    *n = inner;
    SRestriction r{};
    r.rt = RES_NOT;
    r.res.resNot.lpRes = n;
    return r;
  }
  SRestriction Combine(ULONG rt, std::vector<SRestriction> children) {
    nodes.emplace_back(new SRestriction[children.size() + 1]{});
    std::copy(children.begin(), children.end(), nodes.back().get());
    SRestriction r{};
    r.rt = rt;
    r.res.resAnd = {static_cast<ULONG>(children.size()), nodes.back().get()};
    return r;
  }
  SRestriction Sub(ULONG object, SRestriction inner) {
    SRestriction* n = Node();
    *n = inner;
    SRestriction r{};
    r.rt = RES_SUBRESTRICTION;
    r.res.resSub = {object, n};
    return r;
  }
  SRestriction Comment(const SRestriction* inner) {
    SRestriction r{};
    r.rt = RES_COMMENT;
    if (inner) {
      SRestriction* n = Node();
      *n = *inner;
      r.res.resComment.lpRes = n;
    }
    return r;
  }
};

struct Case {
  const char* what;
  SRestriction restriction;
  std::vector<LONG> rows;  // the indices selected, in index order
  bool storeOnly = false;  // sub-restrictions exist only on message contents
};

std::vector<Case> Cases(Builder& b) {
  SRestriction goodbye = b.Property(RELOP_EQ, PR_SUBJECT_A, Text(PR_SUBJECT_A, "goodbye"));
  return {
      {"equal text ignores case",
       b.Property(RELOP_EQ, PR_SUBJECT_A, Text(PR_SUBJECT_A, "hello world")),
       {0}},
      {"not-equal skips the absent",
       b.Property(RELOP_NE, PR_SUBJECT_A, Text(PR_SUBJECT_A, "hello world")),
       {1, 2, 4}},
      {"NOT of a leaf takes the absent",
       b.Not(b.Property(RELOP_EQ, PR_SUBJECT_A, Text(PR_SUBJECT_A, "hello world"))),
       {1, 2, 3, 4}},
      {"greater than; a stored text is a mismatch",
       b.Property(RELOP_GT, kNum, Long(kNum, 4)),
       {0, 1}},
      {"less or equal, negatives", b.Property(RELOP_LE, kNum, Long(kNum, 0)), {3, 4}},
      {"the stored text type", b.Property(RELOP_EQ, kNumAsText, Text(kNumAsText, "5")), {2}},
      {"scalar against multi-valued: any value",
       b.Property(RELOP_EQ, kTags, Text(PT_STRING8, "red")),
       {0, 4}},
      {"scalar tag on a multi-valued property",
       b.Property(RELOP_EQ, PROP_TAG(PT_STRING8, 0x6701), Text(PT_STRING8, "Red")),
       {}},
      {"binary equal",
       b.Property(RELOP_EQ, kBin, Binary(kBin, b.bytes.emplace_back(std::vector<BYTE>{1, 2}))),
       {1}},
      {"binary less: prefix first",
       b.Property(RELOP_LT, kBin, Binary(kBin, b.bytes.emplace_back(std::vector<BYTE>{1, 2, 3}))),
       {1}},
      {"a 16-bit text operand of an 8-bit text",
       b.Property(RELOP_EQ, PR_SUBJECT_A, Wide(PT_UNICODE, u"goodbye")),
       {2}},
      {"an 8-bit text operand of a 16-bit text",
       b.Property(RELOP_EQ, kWide, Text(PT_STRING8, "Goodbye")),
       {2}},
      {"16-bit content of an 8-bit text",
       b.Content(FL_SUBSTRING | FL_IGNORECASE, PR_SUBJECT_A, Wide(PT_UNICODE, u"HELLO")),
       {0, 1}},
      {"8-bit content of a 16-bit text",
       b.Content(FL_PREFIX, kWide, Text(PT_STRING8, "Good")),
       {2}},
      {"compare texts of the two widths", b.Compare(RELOP_EQ, PR_SUBJECT_A, kWide), {2}},
      {"regular expression",
       b.Property(RELOP_RE, PR_SUBJECT_A, Text(PR_SUBJECT_A, "^[Hh]ello")),
       {0, 1}},
      {"substring ignoring case",
       b.Content(FL_SUBSTRING | FL_IGNORECASE, PR_SUBJECT_A, Text(PR_SUBJECT_A, "HELLO")),
       {0, 1}},
      {"substring with case",
       b.Content(FL_SUBSTRING, PR_SUBJECT_A, Text(PR_SUBJECT_A, "hello")),
       {1}},
      {"prefix", b.Content(FL_PREFIX, PR_SUBJECT_A, Text(PR_SUBJECT_A, "Good")), {2}},
      {"full string ignoring case",
       b.Content(FL_FULLSTRING | FL_IGNORECASE, PR_SUBJECT_A, Text(PR_SUBJECT_A, "goodbye")),
       {2}},
      {"loose: case and diacritics",
       b.Content(FL_FULLSTRING | FL_LOOSE, kNote, Text(kNote, "cafe")),
       {1, 2}},
      {"diacritics only",
       b.Content(FL_SUBSTRING | FL_IGNORENONSPACE, kNote, Text(kNote, "Cafe")),
       {0}},
      {"folded non-ASCII capital",
       b.Content(FL_FULLSTRING | FL_IGNORECASE, PR_SUBJECT_A, Text(PR_SUBJECT_A, "\xC3\xA4rger")),
       {4}},
      {"content of a multi-valued property",
       b.Content(FL_SUBSTRING | FL_IGNORECASE, kTags, Text(PT_STRING8, "REE")),
       {1}},
      {"content far into a long body",
       b.Content(FL_SUBSTRING | FL_IGNORECASE, PR_BODY_A, Text(PR_BODY_A, "NEEDLE")),
       {3}},
      {"binary prefix", b.BinaryContent(FL_PREFIX, kBin, {1, 2}), {0, 1}},
      {"bitmask not zero", b.Bitmask(BMR_NEZ, PR_IMPORTANCE, 2), {0, 3}},
      {"bitmask zero skips the absent", b.Bitmask(BMR_EQZ, PR_IMPORTANCE, 2), {1, 2}},
      {"exists", b.Exist(kNote), {0, 1, 2, 4}},
      {"exists by identifier, any type", b.Exist(kNum), {0, 1, 2, 3, 4}},
      {"not exists", b.Not(b.Exist(PR_SUBJECT_A)), {3}},
      {"size in bytes with terminator", b.Size(RELOP_LE, PR_SUBJECT_A, 8), {2, 4}},
      {"compare properties equal", b.Compare(RELOP_EQ, kNum, kOther), {0, 3}},
      {"compare properties greater", b.Compare(RELOP_GT, kNum, kOther), {1}},
      {"and",
       b.Combine(RES_AND,
                 {b.Exist(kNote), b.Property(RELOP_GE, PR_IMPORTANCE, Long(PR_IMPORTANCE, 1))}),
       {0, 1}},
      {"or", b.Combine(RES_OR, {goodbye, b.Property(RELOP_LT, kNum, Long(kNum, 0))}), {2, 4}},
      {"empty and", b.Combine(RES_AND, {}), {0, 1, 2, 3, 4}},
      {"empty or", b.Combine(RES_OR, {}), {}},
      {"comment with a restriction", b.Comment(&goodbye), {2}},
      {"comment alone", b.Comment(nullptr), {0, 1, 2, 3, 4}},
      {"recipient sub-restriction",
       b.Sub(PR_MESSAGE_RECIPIENTS,
             b.Property(RELOP_EQ, PR_DISPLAY_NAME_A, Text(PR_DISPLAY_NAME_A, "ann"))),
       {0},
       true},
      {"no recipient at all",
       b.Not(b.Sub(PR_MESSAGE_RECIPIENTS, b.Exist(PR_DISPLAY_NAME_A))),
       {2, 3, 4},
       true},
      {"computed flags in a sub-tree",
       b.Combine(RES_AND, {b.Bitmask(BMR_NEZ, PR_MESSAGE_FLAGS, MSGFLAG_READ),
                           b.Exist(PR_DISPLAY_TO_A), goodbye}),
       {2},
       true},
  };
}

std::vector<LONG> Sorted(std::vector<LONG> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// FindRow from every position of the unrestricted table, forward and backward, stops at the rows
// that Restrict keeps (`kept`, by index): forward at the first at or after the position, backward
// at the last before it.
void ExpectFindRowAgrees(IMAPITable* t, SRestriction* r, const std::vector<LONG>& kept,
                         const std::string& what) {
  ASSERT_EQ(t->Restrict(nullptr, 0), S_OK) << what;
  const std::vector<LONG> order = testing::ReadLongColumn(t, kIndex);
  auto isKept = [&](size_t position) {
    return std::find(kept.begin(), kept.end(), order[position]) != kept.end();
  };
  for (ULONG from = 0; from <= order.size(); ++from) {
    for (bool backward : {false, true}) {
      int64_t want = -1;
      if (backward) {
        for (int64_t p = int64_t{from} - 1; p >= 0 && want < 0; --p)
          want = isKept(static_cast<size_t>(p)) ? p : -1;
      } else {
        for (size_t p = from; p < order.size() && want < 0; ++p)
          want = isKept(p) ? static_cast<int64_t>(p) : -1;
      }
      ASSERT_EQ(t->SeekRow(BOOKMARK_BEGINNING, static_cast<LONG>(from), nullptr), S_OK);
      const HRESULT hr = t->FindRow(r, BOOKMARK_CURRENT, backward ? DIR_BACKWARD : 0);
      const std::string where =
          what + (backward ? " / backward from " : " / forward from ") + std::to_string(from);
      if (want < 0) {
        EXPECT_EQ(hr, MAPI_E_NOT_FOUND) << where;
        continue;
      }
      ASSERT_EQ(hr, S_OK) << where;
      ULONG row = 0, numerator = 0, denominator = 0;
      ASSERT_EQ(t->QueryPosition(&row, &numerator, &denominator), S_OK);
      EXPECT_EQ(row, static_cast<ULONG>(want)) << where;
    }
  }
}

class RestrictionSemantics : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rows = fixture.Rows();
    auto recipients = fixture.Recipients();
    std::vector<PropRow> memoryRows;
    for (size_t i = 0; i < rows.size(); ++i) {
      store.AddMessage(rows[i], recipients[i]);
      PropRow row;
      ASSERT_EQ(PropRow::Make(rows[i].data(), static_cast<ULONG>(rows[i].size()), &row), S_OK);
      memoryRows.push_back(std::move(row));
    }
    ASSERT_EQ(CreateMemoryTable(std::move(memoryRows), {kIndex}, memory.put()), S_OK);
    ASSERT_EQ(OpenContentsTable(store.db, store.db->ipmSubtree(), false, sql.put()), S_OK);
    ASSERT_EQ(OpenContentsTable(store.db, store.db->ipmSubtree(), false, fallback.put(), true),
              S_OK);
  }

  Fixture fixture;
  testing::ProviderTestStore store;
  MapiPtr<IMAPITable> memory, sql, fallback;
};

TEST_F(RestrictionSemantics, EveryPathSelectsTheExpectedRows) {
  Builder b;
  for (Case& c : Cases(b)) {
    struct Path {
      const char* name;
      IMAPITable* table;
    };
    for (Path p :
         {Path{"memory", memory.get()}, Path{"sql", sql.get()}, Path{"fallback", fallback.get()}}) {
      if (c.storeOnly && p.table == memory.get()) continue;
      ASSERT_EQ(p.table->Restrict(&c.restriction, 0), S_OK) << c.what << " / " << p.name;
      ULONG count = 99;
      ASSERT_EQ(p.table->GetRowCount(0, &count), S_OK);
      std::vector<LONG> got = Sorted(testing::ReadLongColumn(p.table, kIndex));
      EXPECT_EQ(got, c.rows) << c.what << " / " << p.name;
      EXPECT_EQ(count, c.rows.size()) << c.what << " / " << p.name;
      ExpectFindRowAgrees(p.table, &c.restriction, c.rows, std::string(c.what) + " / " + p.name);
    }
  }
  // Unrestricting restores every row.
  for (IMAPITable* t : {memory.get(), sql.get()}) {
    ASSERT_EQ(t->Restrict(nullptr, 0), S_OK);
    EXPECT_EQ(testing::ReadLongColumn(t, kIndex), (std::vector<LONG>{0, 1, 2, 3, 4}));
  }
}

TEST_F(RestrictionSemantics, WhatCannotBeEvaluatedIsRefusedAndTheViewIsKept) {
  Builder b;
  SRestriction badRelop = b.Size(RELOP_RE, PR_SUBJECT_A, 3);
  SRestriction badFuzzy = b.Content(3, PR_SUBJECT_A, Text(PR_SUBJECT_A, "x"));
  SRestriction badRegex = b.Property(RELOP_RE, PR_SUBJECT_A, Text(PR_SUBJECT_A, "("));
  SRestriction unknown{};
  unknown.rt = 99;
  SRestriction badSub = b.Sub(PR_DISPLAY_NAME_A, b.Exist(PR_SUBJECT_A));
  // Operands whose type does not compare with their property's.
  SRestriction textOfNumber = b.Property(RELOP_EQ, kNum, Text(kNumAsText, "5"));
  SRestriction wideOfNumber = b.Property(RELOP_EQ, kNum, Int64(PROP_TAG(PT_I8, 0x6700), 5));
  SRestriction binaryContentOfText = b.BinaryContent(FL_SUBSTRING, kNote, {'c', 'a'});
  SRestriction textContentOfBinary = b.Content(FL_SUBSTRING, kBin, Text(PT_STRING8, "a"));
  SRestriction numberWithText = b.Compare(RELOP_EQ, kNum, kNote);
  SRestriction regexOfNumber = b.Property(RELOP_RE, kNum, Text(PT_STRING8, "5"));
  SPropValue longs{};
  longs.ulPropTag = PT_MV_LONG;
  SRestriction otherArray = b.Property(RELOP_EQ, kTags, longs);
  SRestriction exists = b.Exist(kNote);
  const std::pair<const char*, SRestriction*> refused[] = {
      {"size with a regular expression", &badRelop},
      {"unknown fuzzy level", &badFuzzy},
      {"bad regular expression", &badRegex},
      {"unknown type", &unknown},
      {"unknown sub-object", &badSub},
      {"text of a number", &textOfNumber},
      {"64-bit value of a 32-bit number", &wideOfNumber},
      {"binary content of a text", &binaryContentOfText},
      {"text content of a binary", &textContentOfBinary},
      {"number compared with a text", &numberWithText},
      {"regular expression on a number", &regexOfNumber},
      {"array of another type", &otherArray}};
  for (IMAPITable* t : {memory.get(), sql.get(), fallback.get()}) {
    ASSERT_EQ(t->Restrict(&exists, 0), S_OK);
    for (const auto& [what, r] : refused) {
      EXPECT_EQ(t->Restrict(r, 0), MAPI_E_TOO_COMPLEX) << what;
      EXPECT_EQ(t->FindRow(r, BOOKMARK_BEGINNING, 0), MAPI_E_TOO_COMPLEX) << what;
    }
    // A refused restriction never leaves an unfiltered table behind.
    ULONG count = 0;
    ASSERT_EQ(t->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 4u);
  }
}

}  // namespace
}  // namespace qv::mapi
