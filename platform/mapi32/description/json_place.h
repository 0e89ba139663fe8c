// A place in a store description, as the reader and the loader name it in their messages: a
// chain of JSON pointer components built on the stack as they descend, made into text only when
// a message needs it, so that descending costs nothing per level.
//
// A JsonPlace refers to the place it was made from and must not outlive it: it lives in a
// parameter, a local or a temporary of one call, made in one step from a place that lives longer.
// The keys it holds are views: of constants, or of member names of a JSON value that outlives it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::store {

class JsonPlace {
 public:
  JsonPlace() = default;  // the top of the description
  JsonPlace(const JsonPlace&) = default;
  JsonPlace& operator=(const JsonPlace&) = delete;

  // The member `key` of this place, its element `index`, or the element `index` of its array
  // member `key`.  Only a place that has a name can be descended from: a place made from a
  // temporary would outlive it.
  JsonPlace At(std::string_view key) const& { return JsonPlace(this, true, key, false, 0); }
  JsonPlace At(size_t index) const& { return JsonPlace(this, false, {}, true, index); }
  JsonPlace At(std::string_view key, size_t index) const& {
    return JsonPlace(this, true, key, true, index);
  }
  JsonPlace At(std::string_view key) const&& = delete;
  JsonPlace At(size_t index) const&& = delete;
  JsonPlace At(std::string_view key, size_t index) const&& = delete;

  // The JSON pointer ("/stores/0/folders/2"); "" for the top.
  std::string Text() const;

  // A JSON pointer component: "~" written "~0" and "/" written "~1".
  static std::string PointerPart(std::string_view key);

 private:
  JsonPlace(const JsonPlace* parent, bool hasKey, std::string_view key, bool hasIndex, size_t index)
      : parent_(parent), key_(key), hasKey_(hasKey), hasIndex_(hasIndex), index_(index) {}

  const JsonPlace* parent_ = nullptr;  // null for the top
  std::string_view key_;               // the member, when hasKey_
  bool hasKey_ = false;
  bool hasIndex_ = false;
  size_t index_ = 0;  // the element, when hasIndex_
};

}  // namespace qv::store
