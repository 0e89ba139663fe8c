// The tree a selection formula is built as before it becomes text: empty nodes (no text),
// composites that join their children with "and", "or" or "not", and comparisons of one report
// field.  A node owns its children; the tree lives for one conversion.
#pragma once

#include <string>
#include <vector>

struct FormulaNode {
  enum Kind { kEmpty = 0, kComposite = 1, kComparison = 2 };

  Kind kind = kEmpty;
  std::string op;                     // composite: "and", "or" or "not"
  std::vector<FormulaNode> children;  // composite: in order; "not" negates its last child
  std::string prefix;                 // comparison: the text before the field reference
  std::string field;                  // comparison: the report field's name
  std::string suffix;                 // comparison: the text after the field reference

  // Makes this node a comparison of `fieldName`.
  void SetComparison(std::string before, std::string fieldName, std::string after);
  // Makes this node a composite of `count` empty children.
  void SetComposite(const char* word, size_t count);
};

// Whether the node renders to any text at all.
bool YieldsText(const FormulaNode& node);

// The formula text of the node, field references written "{alias.name}".  An "and" or "or" joins
// only the children that yield text: the first opens the text as "( X )", each later one follows
// a line break and the operator as "and ( Y )".  A "not" of X is a line break and "not ( X )".
std::string RenderFormulaNode(const FormulaNode& node, const std::string& alias);
