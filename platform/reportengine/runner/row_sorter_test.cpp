#include "row_sorter.h"

#include <gtest/gtest.h>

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

TEST(RowSorterTest, CompareForSortOrdersNullsFirst) {
  EXPECT_LT(CompareForSort(Value(), Value::Number(-1e9)), 0);
  EXPECT_EQ(CompareForSort(Value(), Value()), 0);
  EXPECT_GT(CompareForSort(Value::Text("b"), Value::Text("a")), 0);
  EXPECT_LT(CompareForSort(Value::Boolean(false), Value::Boolean(true)), 0);
}

}  // namespace
}  // namespace qv::engine
