// A formula ready to evaluate: parsed, bound to the fields of a table, and type-checked.
//
// Made by Formula::Compile; the caller owns it.  Evaluation is over a record: any object that
// answers a field's value by the field number the resolver gave.  Null handling: an operation on a
// null value gives null, a comparison with a null value is false, "not" of false is true, and
// IsNull tests for null.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formula_node.h"
#include "formula_parser.h"
#include "value.h"

namespace qv::formula {

// What a field reference names: a field number and the field's value type.
struct FieldSlot {
  int index = -1;
  ValueType type = ValueType::kNull;
};

// Answers field references during binding; the text is what stands between the braces.
class FieldResolver {
 public:
  virtual ~FieldResolver() = default;
  virtual std::optional<FieldSlot> Resolve(std::string_view reference) const = 0;
};

// The fields of one table: names in field order with their types, and the table's alias.  A
// reference {alias.name} or {name} resolves to the first field of that name (names compare
// without regard to case); the alias must be the table's own.
class TableFields : public FieldResolver {
 public:
  TableFields(std::string alias, std::vector<std::pair<std::string, ValueType>> fields);
  std::optional<FieldSlot> Resolve(std::string_view reference) const override;
  // The field number of a bare name, or -1.
  int Find(std::string_view name) const;
  const std::string& alias() const { return alias_; }

 private:
  std::string alias_;
  std::vector<std::pair<std::string, ValueType>> fields_;
};

// A record to evaluate against.
class Record {
 public:
  virtual ~Record() = default;
  // REQUIRES: index was answered by the resolver the formula was bound with.
  virtual const Value& Field(int index) const = 0;
};

// A condition "field op literal" that can be passed down to the driver: the field on the left.
struct SimpleCondition {
  int fieldIndex = -1;
  std::string fieldText;
  CompareOp op = CompareOp::kEq;  // one of = <> < <= > >=
  Value literal;
};

class Formula {
 public:
  // Parses and binds `text`.  On failure the error names the position and what was expected.
  static std::variant<Formula, FormulaError> Compile(std::string_view text,
                                                     const FieldResolver& fields);

  ValueType type() const { return root_->type; }
  Value Evaluate(const Record& record) const;
  // A selection formula's answer for a record: TRUE selects, FALSE and null do not.
  bool Selects(const Record& record) const;

  // The conditions field op literal among the top-level "and" terms.
  std::vector<SimpleCondition> TopLevelConditions() const;
  // The field numbers the formula reads, each once, in first-use order.
  std::vector<int> FieldsUsed() const;
  // The parsed formula in canonical spelling (see RenderNode).
  std::string Render() const { return RenderNode(*root_); }
  const Node& root() const { return *root_; }

 private:
  explicit Formula(std::unique_ptr<Node> root) : root_(std::move(root)) {}
  std::unique_ptr<Node> root_;
};

// Matches `text` against a like-pattern: "*" any run of characters, "?" one character (a UTF-8
// sequence counts as one), anything else itself; the whole text must match.
bool LikeMatches(std::string_view text, std::string_view pattern);

}  // namespace qv::formula
