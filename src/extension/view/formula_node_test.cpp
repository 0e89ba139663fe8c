/*
 * Builds small trees by hand and compares their rendered text character for character, line breaks
 * included. The helpers nest to form the trees, and the table of shapes also holds YieldsText to
 * the renderer's result for each one.
 */
#include "extension/view/formula_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

FormulaNode Comparison(const std::string& field, const std::string& suffix) {
  FormulaNode node;
  node.SetComparison("", field, suffix);
  return node;
}

FormulaNode Composite(const char* word, std::vector<FormulaNode> children) {
  FormulaNode node;
  node.SetComposite(word, 0);
  // The zero count above sets just the kind and operator; the finished children then replace the
  // empty list, so a case can have any number of them.
  node.children = std::move(children);
  return node;
}

FormulaNode Not(FormulaNode negated) {
  FormulaNode node;
  // Two children with the first left empty is the shape BuildNot makes; the last one is negated.
  node.SetComposite("not", 2);
  node.children[1] = std::move(negated);
  return node;
}

TEST(FormulaNodeTest, RendersEachShape) {
  const FormulaNode x = Comparison("X", " = 1");
  const FormulaNode y = Comparison("Y", " = 2");
  const FormulaNode empty;
  struct Case {
    const char* what;
    FormulaNode node;
    std::string text;
  } cases[] = {
      {"empty node", FormulaNode(), ""},
      {"comparison", x, "{A.X} = 1"},
      {"prefix and suffix",
       [] {
         FormulaNode n;
         n.SetComparison("not IsNull( ", "Subject", " )");
         return n;
       }(),
       "not IsNull( {A.Subject} )"},
      {"and of two", Composite("and", {x, y}), "( {A.X} = 1 )\r\nand ( {A.Y} = 2 )"},
      {"or of two", Composite("or", {x, y}), "( {A.X} = 1 )\r\nor ( {A.Y} = 2 )"},
      {"composite without children", Composite("and", {}), ""},
      {"all children empty", Composite("or", {empty, empty}), ""},
      // A first child without text must not leave a leading operator behind.
      {"first child empty", Composite("and", {empty, x, empty, y}),
       "( {A.X} = 1 )\r\nand ( {A.Y} = 2 )"},
      {"not", Not(x), "\r\nnot ( {A.X} = 1 )"},
      {"not of nothing", Not(FormulaNode()), ""},
      {"not first in and", Composite("and", {Not(x), y}),
       "( \r\nnot ( {A.X} = 1 ) )\r\nand ( {A.Y} = 2 )"},
      {"nested", Composite("or", {Composite("and", {x, y}), y}),
       "( ( {A.X} = 1 )\r\nand ( {A.Y} = 2 ) )\r\nor ( {A.Y} = 2 )"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RenderFormulaNode(c.node, "A"), c.text) << c.what;
    // Builders ask YieldsText instead of rendering, so it must agree with the text: a "not" of an
    // empty node gives false and an empty string.
    EXPECT_EQ(YieldsText(c.node), !c.text.empty()) << c.what;
  }
}

TEST(FormulaNodeTest, WritesTheAliasIntoEveryReference) {
  // The alias must reach comparisons below a composite, not just a lone one.
  FormulaNode node =
      Composite("and", {Comparison("Subject", " = \"a\""), Comparison("Size", " > 1")});
  EXPECT_EQ(RenderFormulaNode(node, "Inbox"),
            "( {Inbox.Subject} = \"a\" )\r\nand ( {Inbox.Size} > 1 )");
}

}  // namespace
