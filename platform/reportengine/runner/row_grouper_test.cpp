#include "row_grouper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "spill_test_support.h"
#include "temp_home.h"

namespace qv::engine {
namespace {

using formula::Value;

// Rows (text key, sequence, number key, time key, a longer text or a boolean): texts that the
// collation finds equal but whose bytes differ ("é" composed and decomposed), capitals, nulls, 0
// and -0.
std::vector<render::Cells> Rows() {
  const char* texts[] = {"bob", "Bob", "\xC3\xA9mile", "e\xCC\x81mile", nullptr, "alice", "Bob"};
  const double numbers[] = {1, 0, -0.0, 2, 1};
  std::vector<render::Cells> rows;
  for (int i = 0; i < 420; ++i) {
    const char* text = texts[i * 5 % 7];
    rows.push_back({text ? Value::Text(text) : Value(), Value::Number(i),
                    i % 11 == 3 ? Value() : Value::Number(numbers[i % 5]),
                    Value::Time(formula::DateTime{int64_t(i % 4) * 864000000000}),
                    i % 3 ? Value::Text(std::string(40 + i % 7, 'x')) : Value::Boolean(i % 2)});
  }
  return rows;
}

std::vector<render::Cells> Drain(OrderedRows& rows) {
  std::vector<render::Cells> out;
  render::Cells row;
  while (rows.Next(&row)) out.push_back(row);
  EXPECT_FALSE(rows.Failed());
  return out;
}

// However the rows go (held, spilled per group, handed over to the sorter), they come out as a
// stable sort on the group keys puts them.
TEST(RowGrouperTest, GivesTheOrderOfAStableSortOnTheKeys) {
  std::string error;
  auto collation = TextCollation::Open("en", &error);
  ASSERT_TRUE(collation) << error;
  enum class Road { kHeld, kSpilled, kSorted };
  const struct {
    const char* name;
    std::vector<SortKey> keys;
    size_t budget;
    Road road;
  } cases[] = {
      {"text by bytes", {{0, true}}, size_t(64) << 20, Road::kHeld},
      {"text by bytes, spilled", {{0, true}}, 12000, Road::kSpilled},
      {"text collated, descending", {{0, false, collation.get()}}, 12000, Road::kSpilled},
      {"number then collated text",
       {{2, true}, {0, true, collation.get()}},
       size_t(64) << 20,
       Road::kHeld},
      {"number descending then text, spilled", {{2, false}, {0, true}}, 40000, Road::kSpilled},
      {"time then number, sorted", {{3, true}, {2, true}}, 1, Road::kSorted},
      {"collated text, sorted", {{0, true, collation.get()}}, 600, Road::kSorted},
  };
  for (const auto& c : cases) {
    RowSorter sorter(c.keys, size_t(64) << 20);
    RowGrouper grouper(c.keys, c.budget);
    for (const auto& r : Rows()) {
      ASSERT_TRUE(sorter.Add(r));
      ASSERT_TRUE(grouper.Add(r)) << c.name;
    }
    ASSERT_TRUE(sorter.Finish());
    ASSERT_TRUE(grouper.Finish()) << c.name;
    EXPECT_EQ(grouper.spilled(), c.road == Road::kSpilled) << c.name;
    EXPECT_EQ(grouper.sorting(), c.road == Road::kSorted) << c.name;
    EXPECT_EQ(Drain(grouper), Drain(sorter)) << c.name;
  }
}

TEST(RowGrouperTest, EqualKeysAreOneGroupInTheOrderAdded) {
  // 0 and -0 are one number; "Bob" and "bob" are two texts, "é" in its two forms two as well.
  RowGrouper g({{0, true}}, 12000);
  for (const auto& r : Rows()) ASSERT_TRUE(g.Add(r));
  ASSERT_TRUE(g.Finish());
  EXPECT_EQ(g.groups(), 6u);
  RowGrouper numbers({{2, true}}, 12000);
  for (const auto& r : Rows()) ASSERT_TRUE(numbers.Add(r));
  ASSERT_TRUE(numbers.Finish());
  EXPECT_EQ(numbers.groups(), 4u);  // null, 0, 1, 2
  std::vector<int> firstSequences;
  for (const render::Cells& row : Drain(numbers))
    if (firstSequences.size() < 6) firstSequences.push_back(static_cast<int>(row[1].number()));
  // Nulls (every eleventh row from 3), then 0 and -0 as they came.
  EXPECT_EQ(firstSequences, (std::vector<int>{3, 14, 25, 36, 47, 58}));
}

using testing::OpenFilesIn;
using RowGrouperFileTest = testing::SpillDirectoryTest;

TEST_F(RowGrouperFileTest, SpilledRowsLeaveNoFileAndAnUnreadableOneIsAFailure) {
  {
    RowGrouper g({{0, true}}, 12000);
    for (const auto& r : Rows()) ASSERT_TRUE(g.Add(r));
    ASSERT_TRUE(g.Finish());
    ASSERT_TRUE(g.spilled());
    EXPECT_TRUE(std::filesystem::is_empty(temporary_.path()));
    const std::vector<int> fds = OpenFilesIn(temporary_.path());
    ASSERT_EQ(fds.size(), 1u);
    ASSERT_EQ(ftruncate(fds[0], 0), 0);
    size_t rows = 0;
    render::Cells row;
    while (g.Next(&row)) ++rows;
    EXPECT_LT(rows, Rows().size());
    EXPECT_TRUE(g.Failed());
  }
  EXPECT_EQ(OpenFilesIn(temporary_.path()), std::vector<int>{});

  setenv("TMPDIR", (temporary_.path() / "missing").c_str(), 1);
  RowGrouper g({{0, true}}, 1);
  bool added = true;
  for (const auto& r : Rows()) added = added && g.Add(r);
  EXPECT_FALSE(added);
}

}  // namespace
}  // namespace qv::engine
