// Conditions pushed down to the store against the engine's own evaluation.  The engine compares a
// row's flat value with a condition's bounds and evaluates its whole selection on every row it
// reads, so the rows the store keeps for a condition, evaluated by the engine, must be exactly
// the rows of the table read whole and evaluated: a restriction may keep more rows, never fewer.
#include <gtest/gtest.h>
#include <mapi/qv_admin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "temp_home.h"
#include "test_engine.h"

namespace qv::testing {
namespace {

// ---- The fixture ------------------------------------------------------------------------------

// Times at the edges that conversions lose: fractions of a second, the last second and the last
// tick of a day, and the nights the zone's offset changes (local time is CET/CEST).
const char* const kTimes[] = {
    "2000-01-09T23:00:00Z",          // 2000/01/10 00:00:00 local
    "2000-01-09T23:00:00.5Z",        // 00:00:00.5
    "2000-01-10T11:00:00Z",          // 12:00:00
    "2000-01-10T22:59:59Z",          // 23:59:59
    "2000-01-10T22:59:59.5Z",        // 23:59:59.5
    "2000-01-10T22:59:59.9999999Z",  // the last tick of the day
    "2000-01-10T23:00:00Z",          // 2000/01/11 00:00:00
    "2000-03-26T00:30:00Z",          // 01:30:00, before summer time
    "2000-03-26T01:30:00Z",          // 03:30:00, summer time
    "2000-10-29T00:30:00Z",          // 02:30:00 summer time
    "2000-10-29T01:30:00Z",          // 02:30:00 again, winter time
    "2000-10-29T02:00:00.25Z",       // 03:00:00.25
};
constexpr int kTimeCount = sizeof kTimes / sizeof kTimes[0];
constexpr int kMessages = 240;

// The values of message i: i/1000 as the floating types, multiples of 3/10,000 as currency, and
// 64-bit integers past 2^53 where a double no longer holds every integer.
double Weight(int i) { return (i - 120) / 1000.0; }
float Ratio(int i) { return static_cast<float>((i - 120) / 1000.0); }
double Moment(int i) { return 36526.0 + i / 1000.0; }
long long Price(int i) { return (i - 120) * 3LL; }
long long Count(int i) { return (i - 120) * 123456789012345LL; }

struct NumberField {
  const char* name;
  const char* type;
};
const NumberField kNumberFields[] = {
    {"Weight", "PT_DOUBLE"},  {"Ratio", "PT_R4"}, {"Moment", "PT_APPTIME"},
    {"Price", "PT_CURRENCY"}, {"Count", "PT_I8"},
};

std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string Description() {
  std::string forms;
  for (const NumberField& f : kNumberFields) {
    forms += std::string(forms.empty() ? "" : ",") + R"({"displayName": ")" + f.name +
             R"(", "name": ")" + f.name + R"(", "set": "PS_PUBLIC_STRINGS", "type": ")" + f.type +
             R"("})";
  }
  std::string messages;
  for (int i = 0; i < kMessages; ++i) {
    const std::string values[] = {Number(Weight(i)), Number(Ratio(i)), Number(Moment(i)),
                                  std::to_string(Price(i)), std::to_string(Count(i))};
    std::string named;
    for (size_t f = 0; f < std::size(kNumberFields); ++f) {
      named += std::string(f ? "," : "") + R"({"name": ")" + kNumberFields[f].name +
               R"(", "set": "PS_PUBLIC_STRINGS", "type": ")" + kNumberFields[f].type +
               R"(", "value": )" + values[f] + "}";
    }
    messages += std::string(i ? "," : "") + R"({"named": [)" + named + R"(], "properties": {)" +
                R"("PR_MESSAGE_CLASS_A": "IPM.Note.Measure", "PR_SUBJECT_A": "m)" +
                std::to_string(i) + R"(", "PR_MESSAGE_DELIVERY_TIME": ")" + kTimes[i % kTimeCount] +
                R"("}})";
  }
  return R"({"version": 1, "profile": {"name": "Fixture"}, "forms": [{"displayName": "Measure", )"
         R"("messageClass": "IPM.Note.Measure", "fields": [)" +
         forms +
         R"(]}], "stores": [{"name": "Personal Folders", "default": true, "folders": [)"
         R"({"name": "Inbox", "messages": [)" +
         messages + "]}]}]}";
}

// ---- The engine's own evaluation --------------------------------------------------------------

// A date text's numbers (year, month, day and as many of hour, minute, second as it has).
std::vector<int> DateParts(const std::string& text) {
  int p[6] = {};
  const int n =
      std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  return std::vector<int>(p, p + (n > 0 ? n : 0));
}

// <0, 0, >0: a flat value against a bound; a date text compares at the bound's precision, so that
// every time a bound's text covers equals it.
int CompareFlat(const Value& flat, const Bound& bound) {
  if (const auto* number = std::get_if<double>(&flat)) {
    double b;
    std::memcpy(&b, bound.bytes.data(), sizeof b);
    return *number < b ? -1 : *number > b ? 1 : 0;
  }
  if (const auto* day = std::get_if<int64_t>(&flat)) {
    int32_t b;
    std::memcpy(&b, bound.bytes.data(), sizeof b);
    return *day < b ? -1 : *day > b ? 1 : 0;
  }
  const std::vector<int> value = DateParts(std::get<std::string>(flat));
  const std::vector<int> limit = DateParts(reinterpret_cast<const char*>(bound.bytes.data()));
  for (size_t i = 0; i < limit.size(); ++i) {
    if (value.at(i) != limit[i]) return value.at(i) < limit[i] ? -1 : 1;
  }
  return 0;
}

bool Holds(const Value& flat, const Condition& condition) {
  if (std::holds_alternative<std::monostate>(flat)) return false;
  bool inRange = false;
  for (const Range& range : condition.ranges) {
    bool in = true;
    if (range.low) {
      const int c = CompareFlat(flat, *range.low);
      in = in && (range.low->inclusive ? c >= 0 : c > 0);
    }
    if (range.high) {
      const int c = CompareFlat(flat, *range.high);
      in = in && (range.high->inclusive ? c <= 0 : c < 0);
    }
    inRange = inRange || in;
  }
  return condition.include ? inRange : !inRange;
}

// ---- The conditions ---------------------------------------------------------------------------

// Each operator of the engine over one bound: = <> < <= > >=, and a range of two bounds.
std::vector<Condition> EveryOperator(const std::string& field, const Bound& b, const Bound& other) {
  auto exclusive = [](Bound bound) {
    bound.inclusive = false;
    return bound;
  };
  return {
      {"Inbox", field, true, {{b, b}}},
      {"Inbox", field, false, {{b, b}}},
      {"Inbox", field, true, {{std::nullopt, exclusive(b)}}},
      {"Inbox", field, true, {{std::nullopt, b}}},
      {"Inbox", field, true, {{exclusive(b), std::nullopt}}},
      {"Inbox", field, true, {{b, std::nullopt}}},
      {"Inbox", field, true, {{b, other}}},
      {"Inbox", field, false, {{b, other}, {other, other}}},
  };
}

// Bounds on the values themselves as the engine holds them (each value's own flat form) and as a
// user writes them (the decimal number, times 100).
std::vector<Condition> NumberConditions() {
  std::vector<Condition> conditions;
  for (int i = 0; i < kMessages; i += 11) {
    const double own[] = {Weight(i) * 100.0, static_cast<double>(Ratio(i)) * 100.0,
                          Moment(i) * 100.0, static_cast<double>(Price(i)) * 0.01,
                          static_cast<double>(Count(i)) * 100.0};
    const double written[] = {(i - 120) / 10.0, (i - 120) / 10.0, 3652600.0 + i / 10.0,
                              (i - 120) * 0.03, (i - 120) * 12345678901234500.0};
    for (size_t f = 0; f < std::size(kNumberFields); ++f) {
      for (const auto& c : EveryOperator(kNumberFields[f].name, Bound::Number(own[f]),
                                         Bound::Number(written[f] + 1)))
        conditions.push_back(c);
      for (const auto& c :
           EveryOperator(kNumberFields[f].name, Bound::Number(written[f]), Bound::Number(own[f])))
        conditions.push_back(c);
    }
  }
  return conditions;
}

std::vector<Condition> DayConditions() {
  std::vector<Condition> conditions;
  // 2000-01-10, 2000-01-11, and the nights of 2000-03-26 and 2000-10-29.
  for (int32_t day : {2451553, 2451554, 2451629, 2451846}) {
    for (const auto& c : EveryOperator("Received", Bound::Int32(day), Bound::Int32(day + 1)))
      conditions.push_back(c);
  }
  return conditions;
}

std::vector<Condition> TextConditions() {
  std::vector<Condition> conditions;
  const char* const texts[] = {
      "2000/01/10 00:00:00", "2000/01/10 23:59:59", "2000/01/10",          "2000/01/11",
      "2000/01/10 12:00",    "2000/03/26 01:30:00", "2000/03/26 02:30:00", "2000/10/29 02:30:00",
      "2000/10/29 03:00:00", "2000/10/29",
  };
  for (const char* text : texts) {
    for (const auto& c :
         EveryOperator("Received", Bound::Text(text), Bound::Text("2000/10/29 02:30:00")))
      conditions.push_back(c);
  }
  return conditions;
}

std::string Describe(const Condition& c) {
  std::string text = c.field + (c.include ? " in" : " not in");
  for (const Range& r : c.ranges) {
    auto show = [&](const std::optional<Bound>& b) {
      if (!b) return std::string("_");
      if (c.field == "Received" && b->bytes.size() != 4)
        return std::string(reinterpret_cast<const char*>(b->bytes.data()));
      if (b->bytes.size() == 4)
        return std::to_string(*reinterpret_cast<const int32_t*>(b->bytes.data()));
      double v;
      std::memcpy(&v, b->bytes.data(), sizeof v);
      return Number(v);
    };
    text += std::string(" ") + (r.low && !r.low->inclusive ? "(" : "[") + show(r.low) + ", " +
            show(r.high) + (r.high && !r.high->inclusive ? ")" : "]");
  }
  return text;
}

class PushdownTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    LPSTR error = nullptr;
    const HRESULT hr = QvLoadDescription(Description().c_str(), "Fixture",
                                         (TestHome() / "pushdown.db").c_str(), &error);
    const std::string errorText = error ? error : "";
    MAPIFreeBuffer(error);
    ASSERT_EQ(hr, S_OK) << errorText;
    engine = TestEngine::Load();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->Start(), resultOk);
    engine->options().datesAsText = GetParam();
    ASSERT_EQ(engine->LogOn("Fixture", "Personal Folders@Inbox"), resultOk) << engine->errorText();
    ASSERT_EQ(engine->Open(), resultOk) << engine->errorText();
  }
  void TearDown() override { unsetenv("TZ"); }

  // The records read with `condition` passed down (none: the table whole).
  std::vector<Record> Read(const std::vector<Condition>& conditions) {
    EXPECT_EQ(engine->Query(selection, conditions), resultOk) << engine->errorText();
    DriverResult result = resultBadValue;
    std::vector<Record> records = engine->ReadAll(&result);
    EXPECT_EQ(result, resultOk);
    return records;
  }
  // The subjects of the records, all of them or those the engine keeps for `condition`.
  static std::set<std::string> Subjects(const std::vector<Record>& records,
                                        const Condition* condition = nullptr) {
    std::set<std::string> subjects;
    for (const Record& record : records) {
      if (condition == nullptr || Holds(record.flat.at(condition->field), *condition))
        subjects.insert(std::get<std::string>(record.flat.at("Subject")));
    }
    return subjects;
  }

  std::unique_ptr<TestEngine> engine;
  const Selection selection{{"Subject", "Received", "Weight", "Ratio", "Moment", "Price", "Count"},
                            {}};
};

TEST_P(PushdownTest, PushedDownThenEvaluatedIsEvaluatedAlone) {
  const bool datesAsText = GetParam();
  std::vector<Condition> conditions = datesAsText ? TextConditions() : DayConditions();
  if (!datesAsText) {
    for (const Condition& c : NumberConditions()) conditions.push_back(c);
  }
  const std::vector<Record> whole = Read({});
  ASSERT_EQ(whole.size(), static_cast<size_t>(kMessages));
  for (const Condition& condition : conditions) {
    SCOPED_TRACE(Describe(condition));
    const std::set<std::string> alone = Subjects(whole, &condition);
    const std::vector<Record> pushed = Read({condition});
    EXPECT_EQ(Subjects(pushed, &condition), alone);
    // Number and day bounds are exact: the store keeps just the engine's rows.
    if (!datesAsText) {
      EXPECT_EQ(Subjects(pushed), alone);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DatesAsNumbersAndAsTexts, PushdownTest, ::testing::Bool());

}  // namespace
}  // namespace qv::testing
