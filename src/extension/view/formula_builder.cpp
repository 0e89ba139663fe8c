#include "extension/view/formula_builder.h"

#include <cstdint>
#include <optional>
#include <string>

#include "extension/view/formula_address_conditions.h"
#include "extension/view/formula_literal.h"

namespace {

// The literal of a condition's value and the field of its property; none when the condition has
// no value, the value no literal or a type other than the property's, or the property is
// multi-valued (a report field holds such a property as one text) or not a report field.
struct Operand {
  std::string field;
  std::string literal;
};
std::optional<Operand> OperandOf(ULONG tag, const SPropValue* value, const FieldMap& map) {
  if (!value || (PROP_TYPE(tag) & MV_FLAG) || PROP_TYPE(value->ulPropTag) != PROP_TYPE(tag)) {
    return std::nullopt;
  }
  std::optional<std::string> literal = FormatFormulaLiteral(*value);
  if (!literal) return std::nullopt;
  const std::string* field = map.Find(tag);
  if (!field) return std::nullopt;
  return Operand{*field, *literal};
}

void BuildContent(FormulaNode& node, const SContentRestriction& r, FormulaBuild& build,
                  FormulaPlace place) {
  std::optional<Operand> operand = OperandOf(r.ulPropTag, r.lpProp, build.map);
  // The level of exactly FL_IGNORENONSPACE (the whole text, diacritics ignored, case kept) is
  // left out.
  if (!operand || PROP_TYPE(r.ulPropTag) != PT_STRING8 || r.ulFuzzyLevel == FL_IGNORENONSPACE) {
    build.fidelity.LeftOut(place);
    return;
  }
  const std::string& v = operand->literal;
  // The store ignores case under FL_LOOSE as well as under FL_IGNORECASE.
  bool ignoreCase = (r.ulFuzzyLevel & (FL_IGNORECASE | FL_LOOSE)) != 0;
  switch (r.ulFuzzyLevel & 0xFFFF) {
    case FL_FULLSTRING:
      if (ignoreCase) {
        node.SetComparison("LowerCase( ", operand->field, " ) = LowerCase( " + v + " )");
      } else {
        node.SetComparison("", operand->field, " = " + v);
      }
      break;
    case FL_SUBSTRING:
      if (ignoreCase) {
        node.SetComparison("LowerCase( " + v + " ) in LowerCase( ", operand->field, " )");
      } else {
        node.SetComparison(v + " in ", operand->field, "");
      }
      break;
    case FL_PREFIX:
      if (ignoreCase) {
        node.SetComparison("LowerCase( ", operand->field, " ) startswith LowerCase( " + v + " )");
      } else {
        node.SetComparison("", operand->field, " startswith " + v);
      }
      break;
    default:
      build.fidelity.LeftOut(place);
      return;
  }
  // The engine folds neither diacritics nor the case of letters beyond ASCII.
  if (r.ulFuzzyLevel & (FL_IGNORENONSPACE | FL_LOOSE)) build.fidelity.Widened(place);
}

const char* RelationText(ULONG relop) {
  switch (relop) {
    case RELOP_LT:
      return " < ";
    case RELOP_LE:
      return " <= ";
    case RELOP_GT:
      return " > ";
    case RELOP_GE:
      return " >= ";
    case RELOP_EQ:
      return " = ";
    case RELOP_NE:
      return " <> ";
    default:
      return nullptr;
  }
}

// A time literal names whole seconds.  A relation with a time between two seconds is moved to
// the second on its open side, so that it keeps every row; "=" and "<>" with such a time name
// no second the report can use.
std::optional<SPropValue> WholeSecondTime(ULONG relop, const SPropValue& value) {
  constexpr uint64_t kTicksPerSecond = 10000000;
  uint64_t ticks = (uint64_t{value.Value.ft.dwHighDateTime} << 32) | value.Value.ft.dwLowDateTime;
  uint64_t fraction = ticks % kTicksPerSecond;
  if (fraction == 0) return value;
  switch (relop) {
    case RELOP_LT:
    case RELOP_LE:
      ticks += kTicksPerSecond - fraction;
      break;
    case RELOP_GT:
    case RELOP_GE:
      ticks -= fraction;
      break;
    default:
      return std::nullopt;
  }
  SPropValue whole = value;
  whole.Value.ft.dwLowDateTime = static_cast<DWORD>(ticks);
  whole.Value.ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return whole;
}

void BuildProperty(FormulaNode& node, const SPropertyRestriction& r, FormulaBuild& build,
                   FormulaPlace place) {
  if (r.ulPropTag == kSenderSearchKeyTag) {
    BuildSenderCondition(node, r.relop, r.ulPropTag, r.lpProp, build, place);
    return;
  }
  if (r.ulPropTag == kRecipientSearchKeyTag) {
    BuildRecipientCondition(node, r.relop, r.ulPropTag, r.lpProp, build, place);
    return;
  }
  std::optional<SPropValue> value;
  if (r.lpProp)
    value = PROP_TYPE(r.lpProp->ulPropTag) == PT_SYSTIME ? WholeSecondTime(r.relop, *r.lpProp)
                                                         : *r.lpProp;
  std::optional<Operand> operand =
      value ? OperandOf(r.ulPropTag, &*value, build.map) : std::nullopt;
  // A regular expression is searched in the text; the engine's "like" matches whole patterns,
  // which would lose rows.
  const char* relation = RelationText(r.relop);
  if (!operand || !relation) {
    build.fidelity.LeftOut(place);
    return;
  }
  if (PROP_TYPE(r.ulPropTag) == PT_STRING8) {
    // The store compares texts of property conditions without regard to case.
    node.SetComparison("LowerCase( ", operand->field,
                       std::string(" )") + relation + "LowerCase( " + operand->literal + " )");
  } else {
    node.SetComparison("", operand->field, relation + operand->literal);
  }
}

void BuildBitMask(FormulaNode& node, const SBitMaskRestriction& r, FormulaBuild& build,
                  FormulaPlace place) {
  const std::string* field = build.map.Find(r.ulPropTag);
  ULONG type = PROP_TYPE(r.ulPropTag);
  if (!field || (type != PT_LONG && type != PT_I2) ||
      (r.relBMR != BMR_EQZ && r.relBMR != BMR_NEZ) || r.ulMask == 0) {
    build.fidelity.LeftOut(place);
    return;
  }
  // Every masked bit clear: all tests hold; some bit set: any test holds.  The powers of two are
  // 64-bit so that bit 31 is tested against 2^32.
  bool allClear = r.relBMR == BMR_EQZ;
  size_t bits = 0;
  for (ULONG mask = r.ulMask; mask; mask &= mask - 1) ++bits;
  node.SetComposite(allClear ? "and" : "or", bits);
  size_t child = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if (!(r.ulMask & (ULONG{1} << bit))) continue;
    uint64_t below = uint64_t{1} << bit;
    node.children[child++].SetComparison("Remainder ( ", *field,
                                         " , " + std::to_string(below * 2) + " ) " +
                                             (allClear ? "< " : ">= ") + std::to_string(below));
  }
}

void BuildExist(FormulaNode& node, const SExistRestriction& r, FormulaBuild& build,
                FormulaPlace place) {
  const std::string* field = build.map.Find(r.ulPropTag);
  if (!field) {
    build.fidelity.LeftOut(place);
    return;
  }
  node.SetComparison("not IsNull( ", *field, " )");
  // A memo field is never null to the engine: the test keeps the messages without a value too.
  if (build.map.IsMemo(r.ulPropTag)) build.fidelity.Widened(place);
}

// An "and" (alternatives false) or an "or" (true) of the `count` nodes at `list`.
void BuildList(FormulaNode& node, bool alternatives, ULONG count, const SRestriction* list,
               FormulaBuild& build, FormulaPlace place) {
  FormulaPlace below{alternatives, place.negated};
  if (count == 0 || !list) {
    // No conditions: an "and" holds for every row, an "or" for none.
    if (alternatives) build.fidelity.LeftOut(place);
    return;
  }
  node.SetComposite(alternatives ? "or" : "and", count);
  for (ULONG i = 0; i < count; ++i) {
    BuildFormulaNode(node.children[i], list[i], build, below);
    // An alternative without text would take its rows out of the selection.
    if (below.inOr && !YieldsText(node.children[i])) build.fidelity.LeftOut(below);
  }
}

void BuildNot(FormulaNode& node, const SRestriction* negated, FormulaBuild& build,
              FormulaPlace place) {
  if (!negated) {
    build.fidelity.LeftOut(place);
    return;
  }
  node.SetComposite("not", 2);
  BuildFormulaNode(node.children[1], *negated, build, FormulaPlace{false, true});
  if (!YieldsText(node.children[1])) build.fidelity.LeftOut(place);
}

// The single child of a sub-object or comment restriction, built in this same node.
void BuildInner(FormulaNode& node, const SRestriction* inner, FormulaBuild& build,
                FormulaPlace place) {
  if (!inner) {
    build.fidelity.LeftOut(place);
    return;
  }
  BuildFormulaNode(node, *inner, build, place);
}

}  // namespace

void BuildFormulaNode(FormulaNode& node, const SRestriction& r, FormulaBuild& build,
                      FormulaPlace place) {
  switch (r.rt) {
    case RES_AND:
      BuildList(node, false, r.res.resAnd.cRes, r.res.resAnd.lpRes, build, place);
      return;
    case RES_OR:
      BuildList(node, true, r.res.resOr.cRes, r.res.resOr.lpRes, build, place);
      return;
    case RES_NOT:
      BuildNot(node, r.res.resNot.lpRes, build, place);
      return;
    case RES_CONTENT:
      BuildContent(node, r.res.resContent, build, place);
      return;
    case RES_PROPERTY:
      BuildProperty(node, r.res.resProperty, build, place);
      return;
    case RES_BITMASK:
      BuildBitMask(node, r.res.resBitMask, build, place);
      return;
    case RES_EXIST:
      BuildExist(node, r.res.resExist, build, place);
      return;
    case RES_SUBRESTRICTION:
      BuildInner(node, r.res.resSub.lpRes, build, place);
      return;
    case RES_COMMENT:
      BuildInner(node, r.res.resComment.lpRes, build, place);
      return;
    default:
      // Comparisons of two properties and of sizes, and unknown types.
      build.fidelity.LeftOut(place);
      return;
  }
}
