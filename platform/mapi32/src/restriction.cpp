// Checking and evaluating restriction trees.
#include "restriction.h"

#include <cstring>

#include "mapi/mapi_tags.h"
#include "prop_value.h"
#include "text_fold.h"
#include "wide_string.h"

namespace qv::mapi {
namespace {

// Turns a caller's restriction tree into a private copy that can be tested against property
// sources. Compile runs Check on the original, deep-copies it, converts text operands to the width
// of their property and prepares the regular expressions; only then does it hand out the result.
// Evaluate walks the copy recursively and relies on what Check has established, such as non-null
// children and comparable types, without testing it again. The depth limit applied in Check
// therefore bounds the later recursive walks too.
constexpr int kMaxDepth = 64;

// The relational operators are numbered from 0 up to RELOP_NE, so one bound is enough. RELOP_RE
// lies above it and is handled separately.
bool ValidRelop(ULONG relop) { return relop <= RELOP_NE; }

bool IsText(ULONG type) { return type == PT_STRING8 || type == PT_UNICODE; }

// Whether values of two property types compare with each other: the same type, or texts of
// either width (8-bit texts are UTF-8, 16-bit ones UTF-16).
bool Comparable(ULONG a, ULONG b) { return a == b || (IsText(a) && IsText(b)); }

// A text value of either width as UTF-8; `storage` keeps a converted 16-bit text.
std::string_view Utf8Of(const SPropValue& v, std::string* storage) {
  // An 8-bit text is returned as a view of the value itself, a converted one as a view of storage.
  // Both the value and storage must outlive the result.
  if (PROP_TYPE(v.ulPropTag) != PT_UNICODE) return TextOf(v);
  *storage = WideToUtf8(v.Value.lpszW);
  return *storage;
}

// Rewrites a text operand into the width of the property it is compared with, in memory linked
// to `parent`, so that evaluation and the SQL translation see operands of the property's type.
HRESULT MatchTextWidth(ULONG propertyType, LPSPropValue operand, void* parent) {
  const ULONG from = PROP_TYPE(operand->ulPropTag);
  // Leaves non-text operands alone, including whole arrays of texts, whose multi-valued type is
  // not a text type here.
  if (!IsText(from) || !IsText(propertyType) || from == propertyType) return S_OK;
  if (propertyType == PT_STRING8) {
    const std::string text = WideToUtf8(operand->Value.lpszW);
    // Sized by the converted bytes, not by the source's units: a single é becomes 2 bytes of
    // UTF-8, plus 1 for the terminator.
    auto* copy = AllocateMore<char>(text.size() + 1, parent);
    if (!copy) return MAPI_E_NOT_ENOUGH_MEMORY;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    operand->Value.lpszA = copy;
  } else {
    const std::u16string text = Utf8ToWide(TextOf(*operand));
    auto* copy = AllocateMore<WCHAR>((text.size() + 1) * sizeof(WCHAR), parent);
    if (!copy) return MAPI_E_NOT_ENOUGH_MEMORY;
    for (size_t i = 0; i < text.size(); ++i) copy[i] = text[i];
    copy[text.size()] = 0;
    operand->Value.lpszW = copy;
  }
  // The tag changes together with the pointer, because it decides which member of the union is
  // read. The old text stays allocated until the parent is freed.
  operand->ulPropTag = PROP_TAG(propertyType, PROP_ID(operand->ulPropTag));
  return S_OK;
}

// Compares whole multi-valued properties: element by element, then by count.
int CompareArrays(const SPropValue& a, const SPropValue& b) {
  ULONG type = ScalarType(PROP_TYPE(a.ulPropTag));
  ULONG na = MultiValueCount(a), nb = MultiValueCount(b);
  for (ULONG i = 0; i < na && i < nb; ++i) {
    // The first difference decides, so {1, 3} follows {1, 2, 9}. Only when one array is the start
    // of the other does the count matter, as with {1, 2} before {1, 2, 3}.
    int c = CompareScalars(type, MultiValueElement(a, i), MultiValueElement(b, i), false);
    if (c != 0) return c;
  }
  return na < nb ? -1 : na > nb ? 1 : 0;
}

// Applies test to the value, or to each element of a multi-valued value, until one holds.
template <typename Test>
bool AnyValue(const SPropValue& v, Test test) {
  // An empty multi-valued property matches nothing, not even RELOP_NE. With {1, 2}, "not equal to
  // 1" holds because the 2 passes the test.
  if (!IsMultiValued(PROP_TYPE(v.ulPropTag))) return test(v);
  for (ULONG i = 0, n = MultiValueCount(v); i < n; ++i) {
    if (test(MultiValueElement(v, i))) return true;
  }
  return false;
}

bool ContentHolds(const SPropValue& value, const SPropValue& pattern, ULONG fuzzy) {
  ContentMatch how;
  Fold fold;
  if (!DecodeFuzzyLevel(fuzzy, &how, &fold)) return false;
  if (PROP_TYPE(pattern.ulPropTag) == PT_BINARY) {
    std::string_view text(reinterpret_cast<const char*>(value.Value.bin.lpb), value.Value.bin.cb);
    std::string_view pat(reinterpret_cast<const char*>(pattern.Value.bin.lpb),
                         pattern.Value.bin.cb);
    // Binary data is matched byte for byte, so the folding asked for in the fuzzy level is not
    // applied.
    return MatchContent(text, pat, how, Fold::kNone);
  }
  // Two separate buffers, since both sides may need converting and both views are in use at once.
  std::string valueText, patternText;
  return MatchContent(Utf8Of(value, &valueText), Utf8Of(pattern, &patternText), how, fold);
}

}  // namespace

// The default for a source without sub-objects: a subrestriction on it does not hold.
bool PropertySource::AnySubObject(ULONG, const std::function<bool(const PropertySource&)>&) const {
  return false;
}

HRESULT Restriction::Compile(const SRestriction& r, const RestrictionSupport& support,
                             std::unique_ptr<Restriction>* out) {
  out->reset();
  std::unique_ptr<Restriction> result(new Restriction);
  result->root_ = AllocateBuffer<SRestriction>(sizeof(SRestriction));
  if (!result->root_) return MAPI_E_NOT_ENOUGH_MEMORY;
  // Check before copying, so that a malformed tree is never followed further than checked.
  if (HRESULT hr = result->Check(r, support, 0, false); FAILED(hr)) return hr;
  // The root block is both the target of the copy and the parent of its allocations, so releasing
  // root_ frees the whole tree.
  if (HRESULT hr = CopyRestriction(result->root_.get(), r, result->root_.get()); FAILED(hr)) {
    return hr;
  }
  // Text operands take the width of their property.
  std::function<HRESULT(SRestriction&)> matchWidths = [&](SRestriction& n) -> HRESULT {
    switch (n.rt) {
      case RES_AND:
      case RES_OR:
        // RES_OR is read through resAnd as well, as the two structures have the same layout.
        for (ULONG i = 0; i < n.res.resAnd.cRes; ++i) {
          if (HRESULT hr = matchWidths(n.res.resAnd.lpRes[i]); FAILED(hr)) return hr;
        }
        return S_OK;
      case RES_NOT:
        // No null test is needed, because Check has refused a RES_NOT without a child. In a
        // RES_COMMENT the child is optional and is tested.
        return matchWidths(*n.res.resNot.lpRes);
      case RES_SUBRESTRICTION:
        return matchWidths(*n.res.resSub.lpRes);
      case RES_COMMENT:
        return n.res.resComment.lpRes ? matchWidths(*n.res.resComment.lpRes) : S_OK;
      case RES_PROPERTY:
        // For a multi-valued property the width of its elements counts, since a scalar operand is
        // compared with each of them.
        return MatchTextWidth(ScalarType(PROP_TYPE(n.res.resProperty.ulPropTag)),
                              n.res.resProperty.lpProp, result->root_.get());
      case RES_CONTENT:
        return MatchTextWidth(ScalarType(PROP_TYPE(n.res.resContent.ulPropTag)),
                              n.res.resContent.lpProp, result->root_.get());
      default:
        return S_OK;
    }
  };
  if (HRESULT hr = matchWidths(*result->root_); FAILED(hr)) return hr;
  // Regular expressions are compiled against the copy, keyed by its nodes.
  result->regexes_.clear();
  std::function<HRESULT(const SRestriction&)> compileRegexes =
      [&](const SRestriction& n) -> HRESULT {
    switch (n.rt) {
      case RES_AND:
      case RES_OR:
        for (ULONG i = 0; i < n.res.resAnd.cRes; ++i) {
          if (HRESULT hr = compileRegexes(n.res.resAnd.lpRes[i]); FAILED(hr)) return hr;
        }
        return S_OK;
      case RES_NOT:
        return compileRegexes(*n.res.resNot.lpRes);
      case RES_SUBRESTRICTION:
        return compileRegexes(*n.res.resSub.lpRes);
      case RES_COMMENT:
        return n.res.resComment.lpRes ? compileRegexes(*n.res.resComment.lpRes) : S_OK;
      case RES_PROPERTY:
        if (n.res.resProperty.relop == RELOP_RE) {
          try {
            // The node's address is the key Evaluate looks up later, so the tree must stay where
            // it is once this has run. Check has made sure that the pattern is a non-null 8-bit
            // text, so data() is terminated.
            result->regexes_.emplace(
                &n, std::regex(TextOf(*n.res.resProperty.lpProp).data(), std::regex::ECMAScript));
          } catch (const std::exception&) {
            // A malformed pattern makes std::regex throw; the exception is turned into an error
            // code here and *out stays empty.
            return MAPI_E_TOO_COMPLEX;
          }
        }
        return S_OK;
      default:
        return S_OK;
    }
  };
  if (HRESULT hr = compileRegexes(*result->root_); FAILED(hr)) return hr;
  *out = std::move(result);
  return S_OK;
}

// Goes through the caller's tree before anything is copied. A missing pointer gives
// MAPI_E_INVALID_PARAMETER; an operator, type or nesting that is not supported gives
// MAPI_E_TOO_COMPLEX.
HRESULT Restriction::Check(const SRestriction& r, const RestrictionSupport& support, int depth,
                           bool inSub) {
  // The root has depth 0, so a chain of 65 nodes passes and the 66th is refused.
  if (depth > kMaxDepth) return MAPI_E_TOO_COMPLEX;
  switch (r.rt) {
    case RES_AND:
    case RES_OR: {
      const auto& a = r.res.resAnd;
      // A list without children is accepted and needs no array. Evaluate then gives true for
      // RES_AND and false for RES_OR.
      if (a.cRes && !a.lpRes) return MAPI_E_INVALID_PARAMETER;
      for (ULONG i = 0; i < a.cRes; ++i) {
        if (HRESULT hr = Check(a.lpRes[i], support, depth + 1, inSub); FAILED(hr)) return hr;
      }
      return S_OK;
    }
    case RES_NOT:
      if (!r.res.resNot.lpRes) return MAPI_E_INVALID_PARAMETER;
      return Check(*r.res.resNot.lpRes, support, depth + 1, inSub);
    case RES_CONTENT: {
      const auto& c = r.res.resContent;
      if (!c.lpProp) return MAPI_E_INVALID_PARAMETER;
      ContentMatch how;
      Fold fold;
      if (!DecodeFuzzyLevel(c.ulFuzzyLevel, &how, &fold)) return MAPI_E_TOO_COMPLEX;
      ULONG type = PROP_TYPE(c.lpProp->ulPropTag);
      if (!IsText(type) && type != PT_BINARY) return MAPI_E_TOO_COMPLEX;
      if (!Comparable(ScalarType(PROP_TYPE(c.ulPropTag)), type)) return MAPI_E_TOO_COMPLEX;
      return S_OK;
    }
    case RES_PROPERTY: {
      const auto& p = r.res.resProperty;
      if (!p.lpProp) return MAPI_E_INVALID_PARAMETER;
      ULONG type = PROP_TYPE(p.lpProp->ulPropTag);
      // The instance flag says nothing about how the value is stored, so it is dropped before
      // types are compared. Evaluate does the same.
      ULONG tagType = PROP_TYPE(p.ulPropTag) & ~MV_INSTANCE;
      if (p.relop == RELOP_RE) {
        // A regular expression needs an 8-bit pattern and an 8-bit property, as no width
        // conversion is made for it.
        if (type != PT_STRING8 || !p.lpProp->Value.lpszA) return MAPI_E_TOO_COMPLEX;
        return ScalarType(tagType) == PT_STRING8 ? S_OK : MAPI_E_TOO_COMPLEX;
      }
      if (!ValidRelop(p.relop) || !IsKnownType(type)) return MAPI_E_TOO_COMPLEX;
      // A scalar operand compares with each value of a multi-valued property; an operand of the
      // multi-valued type itself with the whole array.
      bool wholeArray = IsMultiValued(tagType) && type == tagType;
      // For a PT_MV_LONG property, a PT_LONG operand is tested per element and a PT_MV_LONG one
      // against the whole array. A PT_MV_LONG operand on a PT_LONG property is refused.
      return wholeArray || Comparable(ScalarType(tagType), type) ? S_OK : MAPI_E_TOO_COMPLEX;
    }
    case RES_COMPAREPROPS: {
      const auto& c = r.res.resCompareProps;
      if (!ValidRelop(c.relop)) return MAPI_E_TOO_COMPLEX;
      return Comparable(PROP_TYPE(c.ulPropTag1), PROP_TYPE(c.ulPropTag2)) ? S_OK
                                                                          : MAPI_E_TOO_COMPLEX;
    }
    case RES_BITMASK:
      // The two bit mask operators are 0 and 1, so the upper bound covers both.
      return r.res.resBitMask.relBMR <= BMR_NEZ ? S_OK : MAPI_E_TOO_COMPLEX;
    case RES_SIZE:
      return ValidRelop(r.res.resSize.relop) ? S_OK : MAPI_E_TOO_COMPLEX;
    case RES_EXIST:
      return S_OK;
    case RES_SUBRESTRICTION: {
      const auto& s = r.res.resSub;
      // inSub is passed down through every nested node, so a subrestriction inside another is
      // refused even with RES_AND or RES_NOT between them.
      if (!support.subObjects || inSub) return MAPI_E_TOO_COMPLEX;
      if (s.ulSubObject != PR_MESSAGE_RECIPIENTS && s.ulSubObject != PR_MESSAGE_ATTACHMENTS) {
        return MAPI_E_TOO_COMPLEX;
      }
      if (!s.lpRes) return MAPI_E_INVALID_PARAMETER;
      return Check(*s.lpRes, support, depth + 1, true);
    }
    case RES_COMMENT:
      if (r.res.resComment.cValues && !r.res.resComment.lpProp) return MAPI_E_INVALID_PARAMETER;
      return r.res.resComment.lpRes ? Check(*r.res.resComment.lpRes, support, depth + 1, inSub)
                                    : S_OK;
    default:
      return MAPI_E_TOO_COMPLEX;
  }
}

// Expects a node of the compiled tree. A leaf whose property is missing or has another type is
// false, even with RELOP_NE, so a RES_NOT around that leaf is true.
bool Restriction::Evaluate(const SRestriction& r, const PropertySource& source) const {
  switch (r.rt) {
    case RES_AND:
      for (ULONG i = 0; i < r.res.resAnd.cRes; ++i) {
        if (!Evaluate(r.res.resAnd.lpRes[i], source)) return false;
      }
      return true;
    case RES_OR:
      for (ULONG i = 0; i < r.res.resOr.cRes; ++i) {
        if (Evaluate(r.res.resOr.lpRes[i], source)) return true;
      }
      return false;
    case RES_NOT:
      return !Evaluate(*r.res.resNot.lpRes, source);
    case RES_CONTENT: {
      const auto& c = r.res.resContent;
      const SPropValue* v = source.Find(PROP_ID(c.ulPropTag));
      // Find goes by id alone, so the type has to be checked here: a text stored in the other
      // width does not match and is not converted.
      if (!v || PROP_TYPE(v->ulPropTag) != (PROP_TYPE(c.ulPropTag) & ~MV_INSTANCE)) return false;
      return AnyValue(
          *v, [&](const SPropValue& e) { return ContentHolds(e, *c.lpProp, c.ulFuzzyLevel); });
    }
    case RES_PROPERTY: {
      const auto& p = r.res.resProperty;
      const SPropValue* v = source.Find(PROP_ID(p.ulPropTag));
      if (!v) return false;
      ULONG vt = PROP_TYPE(v->ulPropTag);
      if (vt != (PROP_TYPE(p.ulPropTag) & ~MV_INSTANCE)) return false;
      ULONG ot = PROP_TYPE(p.lpProp->ulPropTag);
      if (p.relop == RELOP_RE) {
        if (ScalarType(vt) != PT_STRING8) return false;
        // The lookup is by node address and at() throws for an unknown one, so r has to be the
        // very node that Compile registered.
        const std::regex& re = regexes_.at(&r);
        return AnyValue(*v, [&](const SPropValue& e) {
          std::string_view t = TextOf(e);
          // The pattern may match anywhere in the text; it has to use its own anchors to cover the
          // whole.
          return std::regex_search(t.begin(), t.end(), re);
        });
      }
      if (IsMultiValued(vt) && ot == vt) return RelopHolds(p.relop, CompareArrays(*v, *p.lpProp));
      return AnyValue(*v, [&](const SPropValue& e) {
        // Compile has given the operand the element's type, so ot describes both sides.
        return RelopHolds(p.relop, CompareScalars(ot, e, *p.lpProp, false));
      });
    }
    case RES_COMPAREPROPS: {
      const auto& c = r.res.resCompareProps;
      const SPropValue* a = source.Find(PROP_ID(c.ulPropTag1));
      const SPropValue* b = source.Find(PROP_ID(c.ulPropTag2));
      if (!a || !b) return false;
      ULONG ta = PROP_TYPE(a->ulPropTag);
      ULONG tb = PROP_TYPE(b->ulPropTag);
      // Testing one side for multiple values is enough: Check lets only equal types or two scalar
      // texts through.
      if (ta != PROP_TYPE(c.ulPropTag1) || tb != PROP_TYPE(c.ulPropTag2) || IsMultiValued(ta))
        return false;
      if (ta != tb) {
        // Texts of the two widths compare as UTF-8.
        std::string textA, textB;
        return RelopHolds(c.relop, CompareTextIgnoringCase(Utf8Of(*a, &textA), Utf8Of(*b, &textB)));
      }
      return RelopHolds(c.relop, CompareScalars(ta, *a, *b, false));
    }
    case RES_BITMASK: {
      const auto& b = r.res.resBitMask;
      const SPropValue* v = source.Find(PROP_ID(b.ulPropTag));
      if (!v || PROP_TYPE(v->ulPropTag) != PT_LONG || PROP_TYPE(b.ulPropTag) != PT_LONG)
        return false;
      // With a mask of 4, the value 6 leaves 4, so zero is false and BMR_NEZ holds; the value 3
      // leaves 0 and BMR_EQZ holds.
      bool zero = (v->Value.ul & b.ulMask) == 0;
      return b.relBMR == BMR_EQZ ? zero : !zero;
    }
    case RES_SIZE: {
      const auto& s = r.res.resSize;
      const SPropValue* v = source.Find(PROP_ID(s.ulPropTag));
      if (!v) return false;
      // A multi-valued property is measured once as the sum of its elements, not element by
      // element.
      ULONG size = PropValueSize(*v);
      // Compared in three ways rather than subtracted, because both sizes are unsigned: 3 - 5
      // would wrap to a large positive number.
      return RelopHolds(s.relop, size < s.cb ? -1 : size > s.cb ? 1 : 0);
    }
    case RES_EXIST:
      return source.Find(PROP_ID(r.res.resExist.ulPropTag)) != nullptr;
    case RES_SUBRESTRICTION: {
      const SRestriction& inner = *r.res.resSub.lpRes;
      // The inner tree is evaluated against one sub-object at a time, so its conditions must all
      // be met by the same recipient or attachment.
      return source.AnySubObject(r.res.resSub.ulSubObject,
                                 [&](const PropertySource& sub) { return Evaluate(inner, sub); });
    }
    case RES_COMMENT:
      // A comment without a restriction sets no condition and therefore holds.
      return r.res.resComment.lpRes ? Evaluate(*r.res.resComment.lpRes, source) : true;
    default:
      return false;
  }
}

}  // namespace qv::mapi
