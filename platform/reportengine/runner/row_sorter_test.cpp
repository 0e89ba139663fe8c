#include "row_sorter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "spill_test_support.h"
#include "temp_home.h"

namespace qv::engine {
namespace {

using formula::Value;

// Rows (key, sequence): the sequence shows whether equal keys kept their order.
std::vector<render::Cells> Rows() {
  const char* keys[] = {"b", "a", "c", "a", "b", nullptr, "a", "c", nullptr, "b"};
  std::vector<render::Cells> rows;
  for (int i = 0; i < 10; ++i)
    rows.push_back(
        {keys[i] ? Value::Text(keys[i]) : Value(), Value::Number(i), Value::Number(i % 3)});
  return rows;
}

std::vector<int> Sequences(RowSorter& s) {
  std::vector<int> out;
  render::Cells row;
  while (s.Next(&row)) out.push_back(static_cast<int>(row[1].number()));
  EXPECT_FALSE(s.Failed());
  return out;
}

TEST(RowSorterTest, StableInMemoryAndSpilled) {
  // A budget of one byte spills every row as a run of its own.
  for (size_t budget : {size_t(64) << 20, size_t(1), size_t(300)}) {
    RowSorter s({{0, true}}, budget);
    for (auto& r : Rows()) ASSERT_TRUE(s.Add(r));
    ASSERT_TRUE(s.Finish());
    // Nulls first, then a, b, c; equal keys in the order they came.
    EXPECT_EQ(Sequences(s), (std::vector<int>{5, 8, 1, 3, 6, 0, 4, 9, 2, 7}))
        << "budget " << budget;
    if (budget == 1) {
      EXPECT_EQ(s.runs(), 10u);
    }
  }
}

TEST(RowSorterTest, SeveralKeysAndDescending) {
  RowSorter s({{2, false}, {0, true}}, 1);
  for (auto& r : Rows()) ASSERT_TRUE(s.Add(r));
  ASSERT_TRUE(s.Finish());
  // i % 3 descending: 2 (2,5,8), 1 (1,4,7), 0 (0,3,6,9); within each by key, nulls first.
  EXPECT_EQ(Sequences(s), (std::vector<int>{5, 8, 2, 1, 4, 7, 3, 6, 0, 9}));
}

TEST(RowSorterTest, SpilledRowsComeBackWhole) {
  RowSorter s({{0, true}}, 1);
  auto when = formula::ParseDateTimeText("2001/02/03  04:05:06");
  render::Cells row = {Value::Text(std::string(1000, 'x')),
                       Value::Boolean(true),
                       Value::Time(*when),
                       Value(),
                       Value::Number(-2.5),
                       Value::Text("")};
  ASSERT_TRUE(s.Add(row));
  ASSERT_TRUE(s.Finish());
  render::Cells back;
  ASSERT_TRUE(s.Next(&back));
  EXPECT_EQ(back, row);
  EXPECT_FALSE(s.Next(&back));
}

// Text keys are first told apart by their first sixteen bytes: texts that share them or fall
// short of them, bytes above 0x7F, an embedded NUL and nulls among them still sort as
// CompareForSort orders them, either way, with equal keys in the order they came.
TEST(RowSorterTest, TextKeysSortByEveryByte) {
  const char* texts[] = {"Subject 10",
                         "Subject 9",
                         "Subject",
                         "Subjec",
                         "",
                         "\xC3\xA9t\xC3\xA9",
                         "A common beginning 2",
                         "zz",
                         "Subject 100",
                         "A common beginning 10",
                         "Subject 9",
                         "A common beginning"};
  std::vector<render::Cells> rows;
  for (int i = 0; i < 40; ++i) {
    Value key = i % 13 == 12 ? Value() : Value::Text(texts[i % 12]);
    if (i == 25) key = Value::Text(std::string("Subj\0ct", 7));
    rows.push_back({key, Value::Number(i)});
  }
  for (bool ascending : {true, false}) {
    std::vector<render::Cells> expected = rows;
    std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
      int c = CompareForSort(a[0], b[0]);
      return ascending ? c < 0 : c > 0;
    });
    RowSorter s({{0, ascending}}, size_t(64) << 20);
    for (const auto& r : rows) ASSERT_TRUE(s.Add(r));
    ASSERT_TRUE(s.Finish());
    std::vector<render::Cells> got;
    render::Cells row;
    while (s.Next(&row)) got.push_back(row);
    EXPECT_EQ(got, expected) << (ascending ? "ascending" : "descending");
  }
}

// Under a collation the keys are collated once per row: the order is still the collation's,
// texts it finds equal in byte order, then the next key; held or spilled, either direction.
TEST(RowSorterTest, CollatedKeysGiveTheCollationsOrder) {
  std::string error;
  auto collation = TextCollation::Open("en", &error);
  ASSERT_TRUE(collation) << error;
  const char* texts[] = {"Bob",          "bob",   "\xc3\x89mile",   "E\xcc\x81mile",
                         "alice",        nullptr, "Status 10 of x", "Status 9 of x",
                         "\xc3\x84rger", "zed"};
  std::vector<render::Cells> rows;
  for (int i = 0; i < 60; ++i)
    rows.push_back({texts[i * 7 % 10] ? Value::Text(texts[i * 7 % 10]) : Value(),
                    Value::Number(i % 4), Value::Number(i)});
  for (bool ascending : {true, false}) {
    const std::vector<SortKey> keys = {{0, ascending, collation.get()}, {1, true}};
    std::vector<render::Cells> expected = rows;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const auto& a, const auto& b) { return CompareOnKeys(keys, a, b) < 0; });
    for (size_t budget : {size_t(64) << 20, size_t(2000)}) {
      RowSorter s(keys, budget);
      for (const auto& r : rows) ASSERT_TRUE(s.Add(r));
      ASSERT_TRUE(s.Finish());
      std::vector<render::Cells> got;
      render::Cells row;
      while (s.Next(&row)) got.push_back(row);
      EXPECT_EQ(got, expected) << (ascending ? "ascending" : "descending") << ", budget " << budget;
    }
  }
}

// Many runs whose rows straddle the runs' read buffers, some larger than a buffer: the merge
// gives every row back whole, in key order, equal keys in the order they came.
TEST(RowSorterTest, ManyRunsReadThroughTheirBuffersInOrder) {
  std::vector<render::Cells> rows;
  for (int i = 0; i < 3000; ++i) {
    const size_t length = static_cast<size_t>(i * 7919 % 9000);
    rows.push_back({Value::Number(i * 37 % 101), Value::Number(i),
                    Value::Text(std::string(length, static_cast<char>('a' + i % 26)))});
  }
  std::vector<render::Cells> expected = rows;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a[0].number() < b[0].number(); });
  for (size_t budget : {size_t(20000), size_t(1) << 20}) {
    RowSorter s({{0, true}}, budget);
    for (const auto& r : rows) ASSERT_TRUE(s.Add(r));
    ASSERT_TRUE(s.Finish());
    ASSERT_GT(s.runs(), 5u) << budget;
    render::Cells row;
    size_t n = 0;
    while (s.Next(&row)) {
      ASSERT_LT(n, expected.size());
      ASSERT_EQ(row, expected[n]) << "row " << n << ", budget " << budget;
      ++n;
    }
    EXPECT_FALSE(s.Failed());
    EXPECT_EQ(n, expected.size());
  }
}

using testing::OpenFilesIn;
using RowSorterFileTest = testing::SpillDirectoryTest;

// The rows are the report's values: the spill file lies in the temporary directory but never has
// a name there, so nothing of it is left however the run ends.
TEST_F(RowSorterFileTest, TheSpillFileIsInTheTemporaryDirectoryWithoutAName) {
  {
    RowSorter s({{0, true}}, 1);
    for (auto& r : Rows()) ASSERT_TRUE(s.Add(r));
    EXPECT_EQ(OpenFilesIn(temporary_.path()).size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(temporary_.path()));
    ASSERT_TRUE(s.Finish());
    EXPECT_EQ(Sequences(s), (std::vector<int>{5, 8, 1, 3, 6, 0, 4, 9, 2, 7}));
  }
  EXPECT_EQ(OpenFilesIn(temporary_.path()), std::vector<int>{});
}

TEST_F(RowSorterFileTest, ASpillFileThatCannotBeMadeFailsTheAdd) {
  setenv("TMPDIR", (temporary_.path() / "missing").c_str(), 1);
  RowSorter s({{0, true}}, 1);
  EXPECT_FALSE(s.Add(Rows()[0]));
}

// A run that cannot be read during the merge ends it as failed, never as the last row.
TEST_F(RowSorterFileTest, ARunThatCannotBeReadIsAFailureNotTheEnd) {
  // Rows far larger than the file's buffer, two to a run.
  RowSorter s({{0, true}}, 30000);
  for (auto& r : Rows()) {
    r.push_back(Value::Text(std::string(20000, 'x')));
    ASSERT_TRUE(s.Add(r));
  }
  ASSERT_TRUE(s.Finish());
  ASSERT_GT(s.runs(), 1u);
  const std::vector<int> fds = OpenFilesIn(temporary_.path());
  ASSERT_EQ(fds.size(), 1u);
  ASSERT_EQ(ftruncate(fds[0], 0), 0);
  size_t rows = 0;
  render::Cells row;
  while (s.Next(&row)) ++rows;
  EXPECT_LT(rows, Rows().size());
  EXPECT_TRUE(s.Failed());
}

TEST(RowSorterTest, CompareForSortOrdersNullsFirst) {
  EXPECT_LT(CompareForSort(Value(), Value::Number(-1e9)), 0);
  EXPECT_EQ(CompareForSort(Value(), Value()), 0);
  EXPECT_GT(CompareForSort(Value::Text("b"), Value::Text("a")), 0);
  EXPECT_LT(CompareForSort(Value::Boolean(false), Value::Boolean(true)), 0);
}

}  // namespace
}  // namespace qv::engine
