// The values a formula works with: null, booleans, numbers, texts and date-times.
//
// A Value is a plain copyable record.  Numbers are the field's own value (the record's scaled
// forms are undone before a value is made), texts are UTF-8, and a date-time is an instant in
// 100-nanosecond ticks since 1601-01-01 UTC, the platform's file-time count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qv::formula {

enum class ValueType { kNull, kBoolean, kNumber, kText, kDateTime };

// An instant, as a file-time tick count (UTC).
struct DateTime {
  int64_t ticks = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

class Value {
 public:
  Value() = default;
  static Value Boolean(bool b) { return Value(Storage(b)); }
  static Value Number(double n) { return Value(Storage(n)); }
  static Value Text(std::string s) { return Value(Storage(std::move(s))); }
  static Value Time(DateTime t) { return Value(Storage(t)); }

  ValueType type() const { return static_cast<ValueType>(storage_.index()); }
  bool IsNull() const { return type() == ValueType::kNull; }
  // REQUIRES: the value has the type asked for.
  bool boolean() const { return std::get<bool>(storage_); }
  double number() const { return std::get<double>(storage_); }
  const std::string& text() const { return std::get<std::string>(storage_); }
  DateTime time() const { return std::get<DateTime>(storage_); }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  using Storage = std::variant<std::monostate, bool, double, std::string, DateTime>;
  explicit Value(Storage s) : storage_(std::move(s)) {}
  Storage storage_;
};

// A name for a type in messages: "a text", "a number", ...
std::string_view TypeName(ValueType type);

// Reads a date-time text in local time: "1996/02/29  13:05:09" (any run of blanks between date and
// time), "1996/02/29 13:05" or a date alone, "1996/02/29" (midnight).  "-" may stand for "/".
// None when the text is not of that form or names no valid time.
std::optional<DateTime> ParseDateTimeText(std::string_view text);

// The local calendar fields of an instant.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int dayOfWeek = 0;  // 0 Sunday .. 6 Saturday
};
std::optional<LocalTime> ToLocalTime(DateTime t);
// The instant of a local calendar time; none when the fields are out of range.
std::optional<DateTime> FromLocalTime(const LocalTime& local);

// "1996/02/29  13:05:09", the way the system writes a date-time as text.
std::string FormatDateTimeText(DateTime t);
// "1996/02/29".
std::string FormatDateText(DateTime t);

// The value written for people: numbers without needless decimals, TRUE/FALSE, date-times in
// the system's text form, null as the empty text.
std::string DisplayText(const Value& v);

}  // namespace qv::formula
