/*
 * Checks the exact order and content of the events GroupWriter sends, by comparing the lines a
 * recording renderer collects. Each test builds a writer over its own Recorder, feeds it rows and
 * ends it, so the expected lists cover whole documents from the first row to the end line. Begin
 * is absent from them because GroupWriter does not call it.
 */
#include "group_writer.h"

#include <gtest/gtest.h>

namespace qv::engine {
namespace {

using formula::Value;

// Records the events as lines.
class Recorder : public render::Renderer {
 public:
  void Begin(const render::ReportLayout&) override { lines.push_back("begin"); }
  void GroupHeader(size_t level, const Value& key) override {
    lines.push_back("header " + std::to_string(level) + " " + formula::DisplayText(key));
  }
  void Row(const render::Cells& cells) override {
    std::string line = "row";
    for (const Value& v : cells) line += " " + formula::DisplayText(v);
    lines.push_back(line);
  }
  void GroupFooter(size_t level, const Value& key, const render::Totals& t) override {
    std::string line = "footer " + std::to_string(level) + " " + formula::DisplayText(key) +
                       " n=" + std::to_string(t.count);
    for (auto& c : t.columns)
      line += " col=" + std::to_string(c.column) + " sum=" + render::NumberText(c.sum) +
              " min=" + render::NumberText(c.minimum) + " max=" + render::NumberText(c.maximum) +
              " avg=" + render::NumberText(c.average());
    lines.push_back(line);
  }
  void End(const render::Totals& t, bool interrupted) override {
    lines.push_back("end n=" + std::to_string(t.count) + (interrupted ? " interrupted" : ""));
  }
  std::vector<std::string> lines;
};

// Covers a change of the inner key alone (Ann 01 to Ann 02) and a change of the outer key with an
// equal inner one (Ann 02 to Bob 02), where level 1 must still close and open again. The rows have
// four slots and two shown cells, so the keys must not turn up in the row lines.
TEST(GroupWriterTest, TwoLevelsWithTotals) {
  Recorder r;
  // Slots: 0 Subject (shown), 1 Size (shown, summed), 2 sender key, 3 month key.
  GroupWriter w(r, {2, 3}, {1}, 2);
  auto row = [](const char* subject, double size, const char* from, const char* month) {
    // A negative size stands for a null value.
    return render::Cells{Value::Text(subject), size < 0 ? Value() : Value::Number(size),
                         Value::Text(from), Value::Text(month)};
  };
  w.Row(row("s1", 10, "Ann", "01"));
  w.Row(row("s2", 30, "Ann", "01"));
  w.Row(row("s3", -1, "Ann", "02"));  // a null size is counted but not summed
  w.Row(row("s4", 5, "Bob", "02"));
  w.End(false);
  // Ann's footer has n=3 but avg=20, since 40 is divided by the two sizes present. A group without
  // any number shows zeros.
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "header 0 Ann", "header 1 01", "row s1 10", "row s2 30",
                         "footer 1 01 n=2 col=1 sum=40 min=10 max=30 avg=20", "header 1 02",
                         "row s3 ", "footer 1 02 n=1 col=1 sum=0 min=0 max=0 avg=0",
                         "footer 0 Ann n=3 col=1 sum=40 min=10 max=30 avg=20", "header 0 Bob",
                         "header 1 02", "row s4 5", "footer 1 02 n=1 col=1 sum=5 min=5 max=5 avg=5",
                         "footer 0 Bob n=1 col=1 sum=5 min=5 max=5 avg=5", "end n=4"}));
  // The grand sum spans both senders: 10 + 30 + 5.
  EXPECT_EQ(w.grand().columns[0].sum, 45);
}

// An interrupted run still gets its footers, and only the end line differs. Here the group key is
// also the shown cell.
TEST(GroupWriterTest, InterruptionClosesOpenGroups) {
  Recorder r;
  GroupWriter w(r, {0}, {}, 1);
  w.Row({Value::Text("x")});
  w.End(true);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"header 0 x", "row x", "footer 0 x n=1",
                                               "end n=1 interrupted"}));
}

// With no levels there is nothing to open, so neither headers nor footers appear, but the grand
// count still runs.
TEST(GroupWriterTest, NoGroupsPassesRowsThrough) {
  Recorder r;
  GroupWriter w(r, {}, {}, 1);
  w.Row({Value::Number(1)});
  w.Row({Value::Number(2)});
  w.End(false);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"row 1", "row 2", "end n=2"}));
}

}  // namespace
}  // namespace qv::engine
