// Fuzz target for the formula parser: any bytes, read as a formula.
//
// A formula that parses, rendered in its canonical spelling, parses to the same tree, and the
// canonical spelling of that tree is the same text again.  A refused formula names a position
// inside the text.  A parsed formula is also bound to four fields of each value type and
// evaluated over one record, which must answer without crashing.  A violation aborts, which the
// fuzzer reports.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "formula.h"

namespace {

using qv::formula::Node;
using qv::formula::Value;
using qv::formula::ValueType;

void Check(bool holds) {
  if (!holds) abort();
}

// The same reading: kinds, operators, functions, literals and field texts, positions aside.
bool SameTree(const Node& a, const Node& b) {
  if (a.kind != b.kind || a.children.size() != b.children.size()) return false;
  switch (a.kind) {
    case qv::formula::NodeKind::kLiteral:
      if (!(a.literal == b.literal)) return false;
      break;
    case qv::formula::NodeKind::kField:
      if (a.fieldText != b.fieldText) return false;
      break;
    case qv::formula::NodeKind::kCompare:
      if (a.op != b.op) return false;
      break;
    case qv::formula::NodeKind::kCall:
      if (a.function != b.function) return false;
      break;
    default:
      break;
  }
  for (size_t i = 0; i < a.children.size(); ++i) {
    if (!SameTree(*a.children[i], *b.children[i])) return false;
  }
  return true;
}

// Every reference names one of four fields, picked by the reference's length, so that each
// operator meets operands of every type.
class AnyFields : public qv::formula::FieldResolver {
 public:
  std::optional<qv::formula::FieldSlot> Resolve(std::string_view reference) const override {
    static const ValueType kTypes[] = {ValueType::kNumber, ValueType::kText, ValueType::kDateTime,
                                       ValueType::kBoolean};
    const int index = static_cast<int>(reference.size() % 4);
    return qv::formula::FieldSlot{index, kTypes[index]};
  }
};

class OneRecord : public qv::formula::Record {
 public:
  const Value& Field(int index) const override { return values_[index]; }

 private:
  const Value values_[4] = {Value::Number(-7.5), Value::Text("Ab*c?d\xC3\xA9"),
                            Value::Time(qv::formula::DateTime{125911584000000000}),
                            Value::Boolean(true)};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = qv::formula::ParseFormula(text);
  if (auto* error = std::get_if<qv::formula::FormulaError>(&parsed)) {
    Check(error->position <= text.size() && !error->expected.empty());
    return 0;
  }
  const Node& tree = *std::get<std::unique_ptr<Node>>(parsed);
  const std::string rendered = qv::formula::RenderNode(tree);
  auto again = qv::formula::ParseFormula(rendered);
  // The canonical spelling brackets every operation, so a formula near the nesting limit can
  // spell out past it; that is the one refusal allowed here.
  if (auto* error = std::get_if<qv::formula::FormulaError>(&again)) {
    Check(error->expected.find("levels of brackets") != std::string::npos);
    return 0;
  }
  const Node& reread = *std::get<std::unique_ptr<Node>>(again);
  Check(SameTree(tree, reread));
  Check(qv::formula::RenderNode(reread) == rendered);

  auto compiled = qv::formula::Formula::Compile(text, AnyFields());
  if (auto* formula = std::get_if<qv::formula::Formula>(&compiled)) {
    const OneRecord record;
    (void)formula->Evaluate(record);
    (void)formula->Selects(record);
    (void)formula->TopLevelConditions();
    (void)formula->FieldsUsed();
  }
  return 0;
}
