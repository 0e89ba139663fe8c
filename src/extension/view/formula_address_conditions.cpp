#include "extension/view/formula_address_conditions.h"

#include <string>
#include <string_view>

#include "extension/view/formula_literal.h"

namespace {

// The key's bytes, when the condition is one the report can express.
const SBinary* KeyOf(ULONG relop, const SPropValue* value) {
  if (relop != RELOP_EQ && relop != RELOP_NE) return nullptr;
  if (!value || PROP_TYPE(value->ulPropTag) != PT_BINARY) return nullptr;
  if (value->Value.bin.cb == 0 || !value->Value.bin.lpb) return nullptr;
  return &value->Value.bin;
}

// "is not": the node becomes the negation of what it was built as.
void NegateWhenNotEqual(FormulaNode& node, ULONG relop) {
  if (relop != RELOP_NE) return;
  FormulaNode condition = std::move(node);
  node = FormulaNode();
  node.SetComposite("not", 2);
  node.children[1] = std::move(condition);
}

constexpr char kSenderType[] = "Sender Address Type";
constexpr char kSenderAddress[] = "Sender Email Address";
constexpr char kTo[] = "To";
constexpr char kCc[] = "Cc";

}  // namespace

void BuildSenderCondition(FormulaNode& node, ULONG relop, ULONG, const SPropValue* value,
                          FormulaBuild& build, FormulaPlace place) {
  const SBinary* key = KeyOf(relop, value);
  if (!key || !build.map.HasTableField(kSenderType) || !build.map.HasTableField(kSenderAddress)) {
    build.fidelity.LeftOut(place);
    return;
  }
  // The key is its byte count long; the terminating NUL is no part of the address.
  std::string_view text(reinterpret_cast<const char*>(key->lpb), key->cb);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    build.fidelity.LeftOut(place);
    return;
  }
  node.SetComposite("and", 2);
  node.children[0].SetComparison(
      "LowerCase( ", kSenderType,
      " ) = LowerCase( " + FormatStringLiteral(text.substr(0, colon)) + " )");
  node.children[1].SetComparison(
      "LowerCase( ", kSenderAddress,
      " ) = LowerCase( " + FormatStringLiteral(text.substr(colon + 1)) + " )");
  NegateWhenNotEqual(node, relop);
  build.fidelity.Widened(place);
}

void BuildRecipientCondition(FormulaNode& node, ULONG relop, ULONG, const SPropValue* value,
                             FormulaBuild& build, FormulaPlace place) {
  const SBinary* key = KeyOf(relop, value);
  std::string name;
  if (!key || !build.map.HasTableField(kTo) || !build.map.HasTableField(kCc) ||
      !build.resolver.Resolve(key->cb, key->lpb, name)) {
    build.fidelity.LeftOut(place);
    return;
  }
  std::string contains = "LowerCase( " + FormatStringLiteral(name) + " ) in LowerCase( ";
  node.SetComposite("or", 2);
  node.children[0].SetComparison(contains, kTo, " )");
  FormulaNode& inCc = node.children[1];
  inCc.SetComposite("and", 2);
  inCc.children[0].SetComparison("not IsNull( ", kCc, " )");
  inCc.children[1].SetComparison(contains, kCc, " )");
  NegateWhenNotEqual(node, relop);
  // A name found as a piece of a list keeps more rows; negated, it loses rows ("not to Ann"
  // would drop a message to Joanne).
  if (relop == RELOP_NE) place.negated = !place.negated;
  build.fidelity.Widened(place);
}
