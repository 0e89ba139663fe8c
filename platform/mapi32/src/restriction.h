// The restriction evaluator: checks a restriction tree once, keeps its own copy, and evaluates it
// against one object's properties at a time.
//
// The semantics, shared by every table of the provider (the SQL translation of contents tables
// answers the same; restriction_test.cpp holds the table of cases):
// - A leaf on an absent property is false, for every operator (so NOT of it is true).
// - An operand must be comparable with its property's tag: a RES_PROPERTY or RES_CONTENT value of
//   the tag's type (for a multi-valued tag, of its element type or, RES_PROPERTY only, of the
//   tag's own type), the two tags of RES_COMPAREPROPS of one type; 8- and 16-bit texts compare
//   with each other (an operand is converted to its tag's width when compiled).  Anything else is
//   refused with MAPI_E_TOO_COMPLEX.
// - RES_PROPERTY, RES_CONTENT, RES_COMPAREPROPS and RES_BITMASK need the property's stored type to
//   equal the tag's type; a mismatch is false.  RES_EXIST and RES_SIZE look at the identifier only.
// - A scalar operand against a multi-valued property matches when any value matches; a
//   multi-valued operand compares whole arrays (element by element, then by count).
// - Texts compare ignoring case (the provider's collation, text_fold.h); RES_CONTENT folds as its
//   fuzzy level says; RELOP_RE is an ECMAScript regular expression searched in the text.
// - RES_SUBRESTRICTION is true when any recipient (PR_MESSAGE_RECIPIENTS) or attachment
//   (PR_MESSAGE_ATTACHMENTS) satisfies the inner restriction; only message contents support it.
// - RES_COMMENT evaluates its inner restriction, or is true without one; an empty RES_AND is
//   true, an empty RES_OR false.
// What cannot be evaluated is refused when the restriction is set, with MAPI_E_TOO_COMPLEX.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <regex>

#include "mapi/mapi_types.h"
#include "mapi_memory.h"

namespace qv::mapi {

// The properties of one object, as a restriction sees them.  Implemented by each kind of table
// row; borrowed for the duration of one evaluation.
class PropertySource {
 public:
  virtual ~PropertySource() = default;
  // The object's value of property identifier propId (any type), or null when it has none.
  virtual const SPropValue* Find(ULONG propId) const = 0;
  // Whether visit answers true for one of the object's sub-objects of the given kind.
  virtual bool AnySubObject(ULONG subObject,
                            const std::function<bool(const PropertySource&)>& visit) const;
};

struct RestrictionSupport {
  bool subObjects = false;  // RES_SUBRESTRICTION over recipients and attachments
};

// A checked copy of a restriction tree.  Created by Compile, owned by the table that restricts.
class Restriction {
 public:
  // Checks r and copies it.  MAPI_E_TOO_COMPLEX for a tree this provider cannot evaluate (unknown
  // type or operator, an operand not comparable with its property, RELOP_RE with a bad expression,
  // a sub-restriction where none is supported, nesting deeper than 64), MAPI_E_INVALID_PARAMETER
  // for a malformed one (null pointers), MAPI_E_NOT_ENOUGH_MEMORY.  *out is null on failure.
  [[nodiscard]] static HRESULT Compile(const SRestriction& r, const RestrictionSupport& support,
                                       std::unique_ptr<Restriction>* out);
  Restriction(const Restriction&) = delete;
  Restriction& operator=(const Restriction&) = delete;

  bool Matches(const PropertySource& source) const { return Evaluate(*root_, source); }
  // Evaluates one node of this restriction (used by the SQL path for leaves it hands back).
  bool Evaluate(const SRestriction& node, const PropertySource& source) const;
  const SRestriction& root() const { return *root_; }

 private:
  Restriction() = default;
  HRESULT Check(const SRestriction& r, const RestrictionSupport& support, int depth, bool inSub);

  ProviderBuffer<SRestriction> root_;
  std::map<const SRestriction*, std::regex> regexes_;  // compiled RELOP_RE operands by node
};

}  // namespace qv::mapi
