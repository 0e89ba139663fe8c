// Reads a formula text into a tree.
//
// The language: field references {alias.name} (or {name}), texts in double or single quotes (a
// quote of the same kind ends the text, so a double quote is written "a" + '"' + "b"), numbers
// (123, 1.5, 1.500000e+00), TRUE and FALSE; comparisons = <> < <= > >= in startswith like;
// + and - ; and, or, not; brackets; and function calls name( arguments ).  Keywords and function
// names are read without regard to case; blanks, tabs and line breaks separate words.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "formula_node.h"

namespace qv::formula {

// Where a formula went wrong and what would have been right there.
struct FormulaError {
  size_t position = 0;   // offset of the offending character (the text's length at its end)
  std::string expected;  // what the parser expected, e.g. "a closing bracket \")\""
  std::string found;     // what stood there, e.g. "end of formula" or "\"and\""
  // "at position 12: expected ... but found ...", positions counted from 1.
  std::string Message() const;
};

using ParseResult = std::variant<std::unique_ptr<Node>, FormulaError>;

// Parses a whole formula; an empty formula (blanks only) is an error.
ParseResult ParseFormula(std::string_view text);

}  // namespace qv::formula
