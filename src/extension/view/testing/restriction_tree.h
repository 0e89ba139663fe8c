// Restriction trees for tests, built from small pieces: a RestrictionTree owns every value,
// child list and text the restrictions it makes point to, for as long as it lives.
#pragma once

#include <mapi/mapi.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_formula {

// Values and child arrays are handed out as raw pointers, so each goes into a deque that is only
// appended to: that leaves references to earlier elements valid, where a growing vector would move
// them. Restrictions are returned by value, and putting one under a parent copies the node, so
// later changes to the caller's copy don't reach the tree.
class RestrictionTree {
 public:
  SPropValue* Text(ULONG tag, const std::string& text) {
    texts_.push_back(text);
    SPropValue* v = NewValue(tag);
    // The pointer comes from the stored copy, not the argument, which may be a temporary. The copy
    // must stay in place because a short string can keep its characters inside itself.
    v->Value.lpszA = texts_.back().data();
    return v;
  }
  SPropValue* Binary(ULONG tag, const std::string& bytes) {
    texts_.push_back(bytes);
    SPropValue* v = NewValue(tag);
    // The length is carried by the count, so zero bytes inside the data survive: 01 00 02 gives cb
    // 3.
    v->Value.bin.cb = static_cast<ULONG>(bytes.size());
    v->Value.bin.lpb = reinterpret_cast<BYTE*>(texts_.back().data());
    return v;
  }
  SPropValue* Long(ULONG tag, LONG value) {
    SPropValue* v = NewValue(tag);
    v->Value.l = value;
    return v;
  }
  SPropValue* Value(const SPropValue& value) {
    // The copy is shallow: a pointer inside `value` still leads to the caller's data, which must
    // live as long as the value is used.
    values_.push_back(value);
    return &values_.back();
  }

  SRestriction Property(ULONG relop, ULONG tag, SPropValue* value) {
    SRestriction r{};
    r.rt = RES_PROPERTY;
    r.res.resProperty = {relop, tag, value};
    return r;
  }
  SRestriction Content(ULONG fuzzy, ULONG tag, SPropValue* value) {
    SRestriction r{};
    r.rt = RES_CONTENT;
    r.res.resContent = {fuzzy, tag, value};
    return r;
  }
  SRestriction BitMask(ULONG relation, ULONG tag, ULONG mask) {
    SRestriction r{};
    r.rt = RES_BITMASK;
    r.res.resBitMask = {relation, tag, mask};
    return r;
  }
  SRestriction Exist(ULONG tag) {
    SRestriction r{};
    r.rt = RES_EXIST;
    r.res.resExist = {0, tag, 0};
    return r;
  }
  SRestriction Size(ULONG relop, ULONG tag, ULONG cb) {
    SRestriction r{};
    r.rt = RES_SIZE;
    r.res.resSize = {relop, tag, cb};
    return r;
  }
  SRestriction CompareProps(ULONG relop, ULONG tag1, ULONG tag2) {
    SRestriction r{};
    r.rt = RES_COMPAREPROPS;
    r.res.resCompareProps = {relop, tag1, tag2};
    return r;
  }
  SRestriction And(std::initializer_list<SRestriction> children) { return List(RES_AND, children); }
  SRestriction Or(std::initializer_list<SRestriction> children) { return List(RES_OR, children); }
  SRestriction Not(const SRestriction& child) {
    SRestriction r{};
    r.rt = RES_NOT;
    r.res.resNot.lpRes = One(child);
    return r;
  }
  SRestriction Sub(ULONG object, const SRestriction& child) {
    SRestriction r{};
    r.rt = RES_SUBRESTRICTION;
    r.res.resSub = {object, One(child)};
    return r;
  }
  SRestriction Comment(const SRestriction& child, SPropValue* values, ULONG count) {
    SRestriction r{};
    r.rt = RES_COMMENT;
    // The tree doesn't check `count` against `values`; the caller must pass a matching pair.
    r.res.resComment = {count, One(child), values};
    return r;
  }

 private:
  SPropValue* NewValue(ULONG tag) {
    values_.push_back(SPropValue{});
    values_.back().ulPropTag = tag;
    return &values_.back();
  }
  SRestriction* One(const SRestriction& child) {
    lists_.emplace_back(1, child);
    return lists_.back().data();
  }
  SRestriction List(ULONG type, std::initializer_list<SRestriction> children) {
    lists_.emplace_back(children);
    SRestriction r{};
    r.rt = type;
    // Both types are filled through resAnd, because the AND and OR structures have the same two
    // fields, a count and an array pointer.
    r.res.resAnd.cRes = static_cast<ULONG>(children.size());
    // Without children the node gets count 0 and a null array.
    r.res.resAnd.lpRes = children.size() ? lists_.back().data() : nullptr;
    return r;
  }

  std::deque<std::string> texts_;
  std::deque<SPropValue> values_;
  std::deque<std::vector<SRestriction>> lists_;
};

}  // namespace testing_formula
