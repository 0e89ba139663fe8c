// The tree of a parsed formula.
//
// The parser creates the tree; its owner (a Formula) frees it.  Binding fills in each field
// reference's field number and every node's static type; constant folding turns an operator or
// function over literals into a literal.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "value.h"

namespace qv::formula {

enum class NodeKind {
  kLiteral,   // literal
  kField,     // {alias.name}: fieldText, then fieldIndex once bound
  kNot,       // not child0
  kAnd,       // child0 and child1 and ...
  kOr,        // child0 or child1 or ...
  kCompare,   // child0 op child1
  kAdd,       // child0 + child1: numbers add, texts join
  kSubtract,  // child0 - child1
  kNegate,    // - child0
  kCall,      // function(children...)
};

enum class CompareOp { kEq, kNe, kLt, kLe, kGt, kGe, kIn, kStartsWith, kLike };

// The operator as written in a formula: "=", "<>", ..., "in", "startswith", "like".
const char* CompareOpText(CompareOp op);

// The functions of the language.
enum class Function {
  kLowerCase,
  kUpperCase,
  kIsNull,
  kRemainder,
  kLength,
  kDomain,
  kDay,
  kWeek,
  kMonth,
  kYear,
};

// The function's name as written in formulas: "LowerCase", "IsNull", ...
const char* FunctionText(Function f);

struct Node {
  NodeKind kind = NodeKind::kLiteral;
  size_t position = 0;            // offset of the node's first character in the formula text
  Value literal;                  // kLiteral
  std::string fieldText;          // kField: the text between the braces
  int fieldIndex = -1;            // kField: the bound field's number
  CompareOp op = CompareOp::kEq;  // kCompare
  Function function = Function::kLowerCase;  // kCall
  std::vector<std::unique_ptr<Node>> children;
  ValueType type = ValueType::kNull;  // the node's type after binding (kNull: unknown)
};

// The formula text of a tree, in a canonical spelling with brackets around every operation, so
// that the reading the parser took is plain to see.
std::string RenderNode(const Node& node);

}  // namespace qv::formula
