/*
 * Turns a JSON description of a search condition into a MAPI restriction tree. ReadRestrictionJson
 * parses the text, allocates the root node and passes it to a Builder, whose Node method recurses
 * through the nested objects and fills one SRestriction per level. Every further block is linked
 * to the root, so freeing the root releases the tree even when it is only half built. A failure
 * records a JSON path with a message and returns false through all levels, and the caller receives
 * the tree only once it is complete.
 */
#include "description/restriction_json.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "description/prop_values.h"
#include "description/property_names.h"
#include "description/store_json_reader.h"

namespace qv::store {
namespace {

using json = nlohmann::json;

struct Relop {
  const char* text;
  ULONG value;
};
// Op compares these texts exactly, so "=" is refused. Its error message lists them too and has to
// change along with this table.
constexpr Relop kRelops[] = {{"<", RELOP_LT},   {"<=", RELOP_LE}, {">", RELOP_GT},
                             {">=", RELOP_GE},  {"==", RELOP_EQ}, {"!=", RELOP_NE},
                             {"like", RELOP_RE}};

// Serves one tree. A method that returns false has recorded an error, and its caller returns false
// at once without cleaning up, because the blocks belong to the root.
class Builder {
 public:
  // `root` must come from MAPIAllocateBuffer, since later blocks are linked to it. The Builder
  // does not own it.
  explicit Builder(void* root) : root_(root) {}
  const std::string& error() const { return error_; }

  // Fills `out`, which the caller has allocated, from an object such as {"not": {"exists":
  // "PR_BODY_A"}}. There the root becomes RES_NOT, Child allocates a second node, and a nested
  // call at depth 1 fills it with RES_EXIST. `where` is the path of `value` for messages, empty at
  // the root.
  bool Node(const json& value, const std::string& where, size_t depth, SRestriction* out) {
    // Bounds the recursion, and with it the stack used for a hostile or mistaken nesting. The root
    // has depth 0, and a node exactly at the limit is still accepted.
    if (depth > kMaxRestrictionDepth) return Fail(where, "restrictions nest too deeply");
    // Also guarantees that begin() below refers to a member; {} is refused here.
    if (!value.is_object() || value.size() != 1) {
      return Fail(where, "expected an object with one member naming the restriction");
    }
    const std::string kind = value.begin().key();
    const json& body = value.begin().value();
    const std::string at = where + "/" + kind;
    // Since unknown kinds end here, the last branch below needs no test of its own. A kind added
    // to this list without its own branch would be treated as a comment.
    static constexpr const char* kKinds[] = {"and",     "or",       "not",     "exists",
                                             "content", "property", "compare", "bitmask",
                                             "size",    "sub",      "comment"};
    bool known = false;
    for (const char* name : kKinds) known = known || kind == name;
    if (!known) return Fail(where, "unknown restriction \"" + kind + "\"");
    if (kind == "and" || kind == "or") {
      if (!body.is_array()) return Fail(at, "expected an array of restrictions");
      ULONG count = static_cast<ULONG>(body.size());
      // An empty array is valid and yields count 0 with a null pointer, without an allocation.
      LPSRestriction children = count == 0 ? nullptr : Nodes(count);
      if (count > 0 && children == nullptr) return Fail(at, "out of memory");
      for (ULONG i = 0; i < count; ++i) {
        // The children form one contiguous array, as MAPI expects, and each is filled in place.
        // The path gains the index, for example "/and/1".
        if (!Node(body[i], at + "/" + std::to_string(i), depth + 1, &children[i])) return false;
      }
      out->rt = kind == "and" ? RES_AND : RES_OR;
      if (kind == "and") {
        out->res.resAnd = {count, children};
      } else {
        out->res.resOr = {count, children};
      }
      return true;
    }
    if (kind == "not") {
      out->rt = RES_NOT;
      return Child(body, at, depth, &out->res.resNot.lpRes);
    }
    // The body is the tag text itself, so this kind must be handled before the test for an object.
    if (kind == "exists") {
      out->rt = RES_EXIST;
      return Tag(body, at, &out->res.resExist.ulPropTag);
    }
    if (!body.is_object()) return Fail(at, "expected an object");
    if (kind == "content") {
      // Refusing unknown members matters for the optional ones: a misspelt "ignorecase" would
      // otherwise be dropped silently and change what matches.
      if (!Members(body, at, {"tag", "value", "match", "ignoreCase", "ignoreNonSpace", "loose"})) {
        return false;
      }
      out->rt = RES_CONTENT;
      SContentRestriction& r = out->res.resContent;
      // The tag must be read first, because its type decides how Value reads the JSON value.
      if (!Tag(body, "tag", at, &r.ulPropTag) || !Value(body, at, r.ulPropTag, &r.lpProp)) {
        return false;
      }
      // A missing member gives the default, but one that is not a string makes value() throw;
      // ReadRestrictionJson catches that.
      std::string match = body.value("match", "substring");
      if (match == "substring") {
        r.ulFuzzyLevel = FL_SUBSTRING;
      } else if (match == "prefix") {
        r.ulFuzzyLevel = FL_PREFIX;
      } else if (match == "full") {
        r.ulFuzzyLevel = FL_FULLSTRING;
      } else {
        return Fail(at + "/match", "expected \"substring\", \"prefix\" or \"full\"");
      }
      // These flags occupy the high half of the fuzzy level and the match kind the low half, so
      // they combine: "prefix" with "ignoreCase" gives 0x00010002.
      const std::pair<const char*, ULONG> flags[] = {{"ignoreCase", FL_IGNORECASE},
                                                     {"ignoreNonSpace", FL_IGNORENONSPACE},
                                                     {"loose", FL_LOOSE}};
      for (const auto& [name, flag] : flags) {
        if (!body.contains(name)) continue;
        if (!body[name].is_boolean()) return Fail(at + "/" + name, "expected true or false");
        if (body[name].get<bool>()) r.ulFuzzyLevel |= flag;
      }
      return true;
    }
    if (kind == "property") {
      if (!Members(body, at, {"tag", "op", "value"})) return false;
      out->rt = RES_PROPERTY;
      SPropertyRestriction& r = out->res.resProperty;
      // Evaluated left to right and stopped at the first failure, so Value never sees a tag that
      // was not read.
      return Tag(body, "tag", at, &r.ulPropTag) && Op(body, at, &r.relop) &&
             Value(body, at, r.ulPropTag, &r.lpProp);
    }
    if (kind == "compare") {
      if (!Members(body, at, {"tag", "op", "with"})) return false;
      out->rt = RES_COMPAREPROPS;
      SComparePropsRestriction& r = out->res.resCompareProps;
      return Tag(body, "tag", at, &r.ulPropTag1) && Op(body, at, &r.relop) &&
             Tag(body, "with", at, &r.ulPropTag2);
    }
    if (kind == "bitmask") {
      if (!Members(body, at, {"tag", "mask", "test"})) return false;
      out->rt = RES_BITMASK;
      SBitMaskRestriction& r = out->res.resBitMask;
      if (!Tag(body, "tag", at, &r.ulPropTag) || !Unsigned(body, "mask", at, &r.ulMask)) {
        return false;
      }
      std::string test = body.value("test", "nonzero");
      if (test != "nonzero" && test != "zero") {
        return Fail(at + "/test", "expected \"zero\" or \"nonzero\"");
      }
      // BMR_NEZ holds when property AND mask is not zero. With mask 1 on PR_MESSAGE_FLAGS, "zero"
      // selects the messages not marked as read.
      r.relBMR = test == "nonzero" ? BMR_NEZ : BMR_EQZ;
      return true;
    }
    if (kind == "size") {
      if (!Members(body, at, {"tag", "op", "size"})) return false;
      out->rt = RES_SIZE;
      SSizeRestriction& r = out->res.resSize;
      return Tag(body, "tag", at, &r.ulPropTag) && Op(body, at, &r.relop) &&
             Unsigned(body, "size", at, &r.cb);
    }
    if (kind == "sub") {
      if (!Members(body, at, {"object", "restriction"})) return false;
      out->rt = RES_SUBRESTRICTION;
      SSubRestriction& r = out->res.resSub;
      // The pointer avoids indexing a const object with an absent key, which the JSON library does
      // not allow.
      const json* object = body.contains("object") ? &body["object"] : nullptr;
      if (object != nullptr && *object == "recipients") {
        r.ulSubObject = PR_MESSAGE_RECIPIENTS;
      } else if (object != nullptr && *object == "attachments") {
        r.ulSubObject = PR_MESSAGE_ATTACHMENTS;
      } else {
        return Fail(at + "/object", "expected \"recipients\" or \"attachments\"");
      }
      if (!body.contains("restriction")) return Fail(at, "missing member \"restriction\"");
      return Child(body["restriction"], at + "/restriction", depth, &r.lpRes);
    }
    // The last kind: a comment.
    if (!Members(body, at, {"values", "restriction"})) return false;
    out->rt = RES_COMMENT;
    SCommentRestriction& r = out->res.resComment;
    // Unlike "and" and "or", a comment needs at least one element, so the allocation below is
    // never of size zero.
    if (!body.contains("values") || !body["values"].is_array() || body["values"].empty()) {
      return Fail(at + "/values", "expected an array of one or more values");
    }
    const json& values = body["values"];
    r.cValues = static_cast<ULONG>(values.size());
    r.lpProp = static_cast<LPSPropValue>(More(sizeof(SPropValue) * r.cValues));
    if (r.lpProp == nullptr) return Fail(at, "out of memory");
    for (ULONG i = 0; i < r.cValues; ++i) {
      const std::string place = at + "/values/" + std::to_string(i);
      const json& item = values[i];
      if (!item.is_object()) return Fail(place, "expected an object with tag and value");
      if (!Members(item, place, {"tag", "value"})) return false;
      ULONG tag = 0;
      // The tag goes to a local first; ToPropValue, called by ValueInto, stores it in the array
      // element together with the value.
      if (!Tag(item, "tag", place, &tag) || !ValueInto(item, place, tag, &r.lpProp[i])) {
        return false;
      }
    }
    if (!body.contains("restriction")) return Fail(at, "missing member \"restriction\"");
    return Child(body["restriction"], at + "/restriction", depth, &r.lpRes);
  }

 private:
  // Keeps the first error, which is the most precise one. Returning false lets callers fail in one
  // statement. An empty path, the root, is shown as "/".
  bool Fail(const std::string& where, const std::string& what) {
    if (error_.empty()) error_ = (where.empty() ? "/" : where) + ": " + what;
    return false;
  }

  void* More(size_t size) {
    void* block = nullptr;
    if (FAILED(MAPIAllocateMore(static_cast<ULONG>(size), root_, &block))) return nullptr;
    // Zeroing leaves members that are not yet filled as null or 0 if building stops early.
    std::memset(block, 0, size);
    return block;
  }
  // Callers pass at least 1, so null always means that the allocation failed.
  LPSRestriction Nodes(ULONG count) {
    return static_cast<LPSRestriction>(More(sizeof(SRestriction) * count));
  }

  // Links the new node into its parent before filling it, and adds the one level of depth; callers
  // therefore pass their own depth unchanged.
  bool Child(const json& value, const std::string& where, size_t depth, LPSRestriction* out) {
    *out = Nodes(1);
    if (*out == nullptr) return Fail(where, "out of memory");
    return Node(value, where, depth + 1, *out);
  }

  // Checks only for surplus members; each reader reports the missing ones itself.
  bool Members(const json& object, const std::string& where,
               std::initializer_list<const char*> allowed) {
    for (const auto& member : object.items()) {
      bool known = false;
      for (const char* name : allowed) known = known || member.key() == name;
      if (!known) return Fail(where, "unknown member \"" + member.key() + "\"");
    }
    return true;
  }

  bool Tag(const json& value, const std::string& where, ULONG* out) {
    if (!value.is_string()) return Fail(where, "expected a property tag");
    std::optional<ULONG> tag = TagFromText(value.get<std::string>());
    if (!tag) return Fail(where, "unknown property tag \"" + value.get<std::string>() + "\"");
    *out = *tag;
    return true;
  }
  bool Tag(const json& object, const char* key, const std::string& where, ULONG* out) {
    if (!object.contains(key)) return Fail(where, std::string("missing member \"") + key + "\"");
    return Tag(object[key], where + "/" + key, out);
  }

  // A missing, non-text or unknown operator all end in the same message.
  bool Op(const json& object, const std::string& where, ULONG* out) {
    if (object.contains("op") && object["op"].is_string()) {
      for (const Relop& relop : kRelops) {
        if (object["op"] == relop.text) {
          *out = relop.value;
          return true;
        }
      }
    }
    return Fail(where + "/op", "expected one of <, <=, >, >=, ==, != and like");
  }

  bool Unsigned(const json& object, const char* key, const std::string& where, ULONG* out) {
    const json* value = object.contains(key) ? &object[key] : nullptr;
    // The parser stores nonnegative integers as unsigned, so -1 and 1.0 are refused. The range
    // test runs before the cast: 4294967295 passes, while 4294967296 would otherwise become 0.
    if (value == nullptr || !value->is_number_unsigned() ||
        value->get<uint64_t>() > 0xFFFFFFFFull) {
      return Fail(where + "/" + key, "expected an unsigned 32-bit number");
    }
    *out = static_cast<ULONG>(value->get<uint64_t>());
    return true;
  }

  bool ValueInto(const json& object, const std::string& where, ULONG tag, SPropValue* out) {
    if (!object.contains("value")) return Fail(where, "missing member \"value\"");
    // Qualified because the member function Value hides the type's name inside this class.
    store::Value value;
    std::string error;
    if (!ReadPropertyValueJson(object["value"], PROP_TYPE(tag), &value, &error)) {
      return Fail(where + "/value", error);
    }
    // Passing root_ ties texts, bytes and arrays of the value to the tree's lifetime.
    if (FAILED(ToPropValue(tag, value, root_, out))) return Fail(where, "out of memory");
    return true;
  }
  bool Value(const json& object, const std::string& where, ULONG tag, LPSPropValue* out) {
    *out = static_cast<LPSPropValue>(More(sizeof(SPropValue)));
    if (*out == nullptr) return Fail(where, "out of memory");
    return ValueInto(object, where, tag, *out);
  }

  void* root_;
  std::string error_;
};

}  // namespace

bool ReadRestrictionJson(std::string_view text, MapiBuffer<SRestriction>* out, std::string* error) {
  // Frees an earlier tree at once, so after any failure *out is empty.
  out->reset();
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    *error = std::string("not valid JSON: ") + e.what();
    return false;
  }
  void* block = nullptr;
  if (FAILED(MAPIAllocateBuffer(sizeof(SRestriction), &block))) {
    *error = "out of memory";
    return false;
  }
  std::memset(block, 0, sizeof(SRestriction));
  // From here on each early return frees the root and all blocks linked to it.
  MapiBuffer<SRestriction> tree(static_cast<LPSRestriction>(block));
  Builder builder(block);
  bool built = false;
  try {
    // The root is already zeroed and counts as depth 0.
    built = builder.Node(root, "", 0, tree.get());
  } catch (const json::exception&) {
    // A member of the wrong JSON type read as text ("match": 1).
    *error = builder.error().empty() ? "a member holds a value of the wrong kind" : builder.error();
    return false;
  }
  if (!built) {
    *error = builder.error();
    return false;
  }
  *out = std::move(tree);
  return true;
}

}  // namespace qv::store
