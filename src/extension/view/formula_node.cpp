/*
 * Fills formula nodes and turns a tree of them into text by recursion. Each setter clears what the
 * other kind uses, so a node can be set again. YieldsText tells, without building the text,
 * whether RenderFormulaNode would return any, so the two must treat empty children and "not"
 * alike.
 */
#include "extension/view/formula_node.h"

void FormulaNode::SetComparison(std::string before, std::string fieldName, std::string after) {
  kind = kComparison;
  op.clear();
  children.clear();
  prefix = std::move(before);
  field = std::move(fieldName);
  suffix = std::move(after);
}

void FormulaNode::SetComposite(const char* word, size_t count) {
  kind = kComposite;
  op = word;
  // Assigning, unlike resizing, also resets children left from an earlier use.
  children.assign(count, FormulaNode());
  prefix.clear();
  field.clear();
  suffix.clear();
}

bool YieldsText(const FormulaNode& node) {
  switch (node.kind) {
    case FormulaNode::kEmpty:
      return false;
    case FormulaNode::kComparison:
      return true;
    case FormulaNode::kComposite:
      if (node.op == "not") return !node.children.empty() && YieldsText(node.children.back());
      for (const FormulaNode& child : node.children)
        if (YieldsText(child)) return true;
      return false;
  }
  return false;
}

std::string RenderFormulaNode(const FormulaNode& node, const std::string& alias) {
  switch (node.kind) {
    case FormulaNode::kEmpty:
      return {};
    case FormulaNode::kComparison:
      return node.prefix + "{" + alias + "." + node.field + "}" + node.suffix;
    case FormulaNode::kComposite:
      break;
  }
  if (node.op == "not") {
    if (node.children.empty()) return {};
    std::string negated = RenderFormulaNode(node.children.back(), alias);
    return negated.empty() ? std::string() : "\r\nnot ( " + negated + " )";
  }
  std::string text;
  for (const FormulaNode& child : node.children) {
    std::string part = RenderFormulaNode(child, alias);
    if (part.empty()) continue;
    // Empty text, not the child's index, marks the first part: with children empty, x, empty, y
    // the operator appears only before y.
    if (text.empty()) {
      text = "( " + part + " )";
    } else {
      text += "\r\n" + node.op + " ( " + part + " )";
    }
  }
  return text;
}
