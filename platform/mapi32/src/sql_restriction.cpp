// Restrictions and sort orders as SQL.
#include "sql_restriction.h"

#include <cstring>

#include "mapi/mapi_tags.h"
#include "prop_value.h"
#include "store_db.h"

namespace qv::mapi {
namespace {

// Turns a restriction tree into an SQL condition and sort keys into an ORDER BY list, with operand
// values bound as parameters. Node walks the tree and appends to one shared fragment; a leaf goes
// to Leaf, and to Fallback when Leaf returns false. Text and parameters must be appended in the
// same order, because the nth ? takes the nth entry of params. Leaf therefore has to return false
// before it appends anything. The context names the row a leaf tests: m, r or a.
enum class Context { kMessage, kRecipient, kAttachment };

// Computed message properties that are columns of the message row.
struct ComputedColumn {
  ULONG tag;
  const char* expression;
};
constexpr ComputedColumn kComputedColumns[] = {
    {PR_MESSAGE_FLAGS, "m.flags"},     {PR_MESSAGE_SIZE, "m.size"},
    {PR_HASATTACH, "m.has_attach"},    {PR_DISPLAY_TO_A, "m.display_to"},
    {PR_DISPLAY_CC_A, "m.display_cc"}, {PR_DISPLAY_BCC_A, "m.display_bcc"},
};
// Computed message properties that every saved message has (for RES_EXIST).
constexpr ULONG kAlwaysPresent[] = {
    PR_ENTRYID,       PR_RECORD_KEY,   PR_INSTANCE_KEY,  PR_PARENT_ENTRYID, PR_STORE_RECORD_KEY,
    PR_STORE_ENTRYID, PR_OBJECT_TYPE,  PR_MESSAGE_FLAGS, PR_MESSAGE_SIZE,   PR_HASATTACH,
    PR_DISPLAY_TO_A,  PR_DISPLAY_CC_A, PR_DISPLAY_BCC_A, PR_MESSAGE_TO_ME,  PR_MESSAGE_CC_ME,
    PR_ACCESS,        PR_ACCESS_LEVEL,
};

// The whole tag is compared, type included, so a known identifier with another type gives null and
// the caller tries its next route.
const char* HotColumnFor(ULONG tag) {
  for (size_t i = 0; i < kHotColumnCount; ++i) {
    if (kHotColumns[i].tag == tag) return kHotColumns[i].column;
  }
  return nullptr;
}

const char* ComputedColumnFor(ULONG tag) {
  for (const auto& c : kComputedColumns) {
    if (c.tag == tag) return c.expression;
  }
  return nullptr;
}

// Only identifiers are compared, so a computed property asked for under another type is still
// caught after ComputedColumnFor has missed it. Value tests then go to C++ and a sort is refused,
// instead of searching the property rows.
bool IsAlwaysPresent(ULONG id) {
  for (ULONG t : kAlwaysPresent) {
    if (PROP_ID(t) == id) return true;
  }
  return false;
}

// Whatever is not listed becomes <>, so RELOP_RE has to be turned away before the call, as Leaf
// does.
const char* Operator(ULONG relop) {
  switch (relop) {
    case RELOP_LT:
      return " < ";
    case RELOP_LE:
      return " <= ";
    case RELOP_GT:
      return " > ";
    case RELOP_GE:
      return " >= ";
    case RELOP_EQ:
      return " = ";
    default:
      return " <> ";
  }
}

// Whether values of a scalar type compare in SQL exactly as CompareScalars orders them.
bool ComparableInSql(ULONG type) {
  // Types left out, PT_UNICODE among them, send a property leaf to C++ and make TranslateSort give
  // up. A type added here also needs a case in Param, whose default reads the value as a counted
  // binary.
  switch (type) {
    case PT_I2:
    case PT_LONG:
    case PT_BOOLEAN:
    case PT_I8:
    case PT_CURRENCY:
    case PT_SYSTIME:
    case PT_R4:
    case PT_DOUBLE:
    case PT_APPTIME:
    case PT_STRING8:
    case PT_BINARY:
    case PT_CLSID:
      return true;
    default:
      return false;
  }
}

// A scalar operand as a parameter, in the form the store keeps it.
SqlParam Param(ULONG type, const SPropValue& v) {
  switch (type) {
    case PT_I2:
      return SqlParam::Int(v.Value.i);
    case PT_LONG:
      return SqlParam::Int(v.Value.l);
    case PT_BOOLEAN:
      // Any nonzero value is bound as 1, so 0xFFFF and 1 compare alike.
      return SqlParam::Int(v.Value.b != 0);
    case PT_I8:
      return SqlParam::Int(v.Value.li.QuadPart);
    case PT_CURRENCY:
      return SqlParam::Int(v.Value.cur.int64);
    case PT_SYSTIME:
      // The high half is widened before the shift, since shifting a 32-bit value by 32 is
      // undefined. High 1 and low 5 give 4294967301.
      return SqlParam::Int(static_cast<int64_t>((uint64_t{v.Value.ft.dwHighDateTime} << 32) |
                                                v.Value.ft.dwLowDateTime));
    case PT_R4:
      return SqlParam::Real(v.Value.flt);
    case PT_DOUBLE:
      return SqlParam::Real(v.Value.dbl);
    case PT_APPTIME:
      return SqlParam::Real(v.Value.at);
    case PT_STRING8:
      return SqlParam::Text(std::string(TextOf(v)));
    case PT_CLSID:
      return SqlParam::Blob(v.Value.lpguid, v.Value.lpguid ? sizeof(GUID) : 0);
    default:
      return SqlParam::Blob(v.Value.bin.lpb, v.Value.bin.cb);
  }
}

class Translator {
 public:
  Translator(int64_t token, bool forceFallback) : token_(token), forceFallback_(forceFallback) {}

  // Appends the condition for r and its children. An AND of leaf A and a NOT over leaf B comes out
  // as "(A AND (NOT B))"; the parentheses keep nested nodes from regrouping.
  HRESULT Node(const SRestriction& r, Context ctx, SqlFragment* out) {
    switch (r.rt) {
      case RES_AND:
      case RES_OR: {
        const auto& a = r.res.resAnd;
        // An empty AND is true and an empty OR false; without this case the text would be "()",
        // which SQL rejects.
        if (a.cRes == 0) {
          out->sql += r.rt == RES_AND ? "1" : "0";
          return S_OK;
        }
        out->sql += "(";
        for (ULONG i = 0; i < a.cRes; ++i) {
          if (i) out->sql += r.rt == RES_AND ? " AND " : " OR ";
          if (HRESULT hr = Node(a.lpRes[i], ctx, out); FAILED(hr)) return hr;
        }
        out->sql += ")";
        return S_OK;
      }
      case RES_NOT:
        out->sql += "(NOT ";
        if (HRESULT hr = Node(*r.res.resNot.lpRes, ctx, out); FAILED(hr)) return hr;
        out->sql += ")";
        return S_OK;
      case RES_COMMENT:
        // A comment node with nothing inside restricts nothing, so it matches.
        if (!r.res.resComment.lpRes) {
          out->sql += "1";
          return S_OK;
        }
        return Node(*r.res.resComment.lpRes, ctx, out);
      case RES_SUBRESTRICTION: {
        bool recipients = r.res.resSub.ulSubObject == PR_MESSAGE_RECIPIENTS;
        out->sql += recipients ? "EXISTS (SELECT 1 FROM recipients r WHERE r.message = m.id AND "
                               : "EXISTS (SELECT 1 FROM attachments a WHERE a.message = m.id AND ";
        // The child is translated against the row of the subquery, so an AND below it must be met
        // by one single recipient or attachment, not by two different ones together.
        if (HRESULT hr = Node(*r.res.resSub.lpRes,
                              recipients ? Context::kRecipient : Context::kAttachment, out);
            FAILED(hr)) {
          return hr;
        }
        out->sql += ")";
        return S_OK;
      }
      default:
        if (forceFallback_ || !Leaf(r, ctx, out)) Fallback(r, ctx, out);
        return S_OK;
    }
  }

 private:
  // The property table and owner expression of a context.
  static const char* PropsFrom(Context ctx) {
    switch (ctx) {
      case Context::kMessage:
        return "message_props p WHERE p.message = m.id";
      case Context::kRecipient:
        return "recipient_props p WHERE p.recipient = r.id";
      default:
        return "attachment_props p WHERE p.attachment = a.id";
    }
  }

  // Takes the value from the property row itself or, when that is NULL, from the blobs row that
  // p.blob points to.
  static constexpr const char* kValue =
      "COALESCE(p.value, (SELECT b.data FROM blobs b WHERE b.id = p.blob))";

  void Fallback(const SRestriction& r, Context ctx, SqlFragment* out) {
    out->sql += "qv_leaf(?, ?, ";
    out->sql += ctx == Context::kMessage     ? "m.id, 0)"
                : ctx == Context::kRecipient ? "r.id, 1)"
                                             : "a.id, 2)";
    out->params.push_back(SqlParam::Int(token_));
    // The node is passed by address, so the restriction must stay alive and unmoved until the
    // statement has finished running.
    out->params.push_back(SqlParam::Int(static_cast<int64_t>(reinterpret_cast<intptr_t>(&r))));
  }

  // EXISTS over the property rows of the tag's identifier and exact type, with a condition on
  // the value written by cond.
  template <typename Cond>
  void Exists(ULONG tag, Context ctx, SqlFragment* out, Cond cond) {
    out->sql += "EXISTS (SELECT 1 FROM ";
    out->sql += PropsFrom(ctx);
    // One matching row is enough, so a multi-valued property matches when any of its values does.
    // Rows with a negative seq are left out here, though RES_EXIST counts them.
    out->sql += " AND p.prop = ? AND p.type = ? AND p.seq >= 0 AND ";
    out->params.push_back(SqlParam::Int(int64_t{PROP_ID(tag)}));
    out->params.push_back(SqlParam::Int(int64_t{PROP_TYPE(tag) & ~MV_INSTANCE}));
    // Runs only after the identifier and type are pushed, because the ? that cond writes come
    // after theirs.
    cond();
    out->sql += ")";
  }

  // Translates a leaf; false when it must be evaluated in C++.
  bool Leaf(const SRestriction& r, Context ctx, SqlFragment* out) {
    switch (r.rt) {
      case RES_PROPERTY: {
        const auto& p = r.res.resProperty;
        ULONG tagType = PROP_TYPE(p.ulPropTag) & ~MV_INSTANCE;
        ULONG operandType = PROP_TYPE(p.lpProp->ulPropTag);
        if (p.relop == RELOP_RE || !ComparableInSql(ScalarType(tagType))) return false;
        // A multi-valued operand is compared as a whole in C++; a scalar operand goes on and is
        // tested against each stored value.
        if (IsMultiValued(tagType) && operandType == tagType) return false;
        const char* collate = operandType == PT_STRING8 ? " COLLATE qvci" : "";
        if (ctx == Context::kMessage) {
          const char* column = HotColumnFor(p.ulPropTag);
          if (!column) column = ComputedColumnFor(p.ulPropTag);
          if (column) {
            // A NULL column would make the comparison NULL, and NOT of NULL is still NULL, so the
            // message would be lost from both a condition and its negation. With 0, the NOT yields
            // 1.
            out->sql += "COALESCE(";
            out->sql += column;
            out->sql += collate;
            out->sql += Operator(p.relop);
            out->sql += "?, 0)";
            out->params.push_back(Param(operandType, *p.lpProp));
            return true;
          }
          if (IsAlwaysPresent(PROP_ID(p.ulPropTag))) return false;
        }
        Exists(p.ulPropTag, ctx, out, [&] {
          // No COALESCE around the comparison is needed: a NULL in the WHERE of EXISTS merely
          // drops that row.
          out->sql += kValue;
          out->sql += collate;
          out->sql += Operator(p.relop);
          out->sql += "?";
          out->params.push_back(Param(operandType, *p.lpProp));
        });
        return true;
      }
      case RES_CONTENT: {
        const auto& c = r.res.resContent;
        ULONG operandType = PROP_TYPE(c.lpProp->ulPropTag);
        if (operandType == PT_UNICODE) return false;  // 16-bit texts are matched in C++
        auto content = [&](const char* value) {
          out->sql += "qv_content(";
          out->sql += value;
          out->sql += ", ?, ?)";
          out->params.push_back(Param(operandType, *c.lpProp));
          out->params.push_back(SqlParam::Int(int64_t{c.ulFuzzyLevel}));
        };
        if (ctx == Context::kMessage) {
          const char* column = HotColumnFor(c.ulPropTag);
          if (!column) column = ComputedColumnFor(c.ulPropTag);
          if (column) {
            content(column);
            return true;
          }
          if (IsAlwaysPresent(PROP_ID(c.ulPropTag))) return false;
        }
        Exists(c.ulPropTag, ctx, out, [&] { content(kValue); });
        return true;
      }
      case RES_BITMASK: {
        const auto& b = r.res.resBitMask;
        // A mask test on any type but PT_LONG is plainly false, not handed to C++.
        if (PROP_TYPE(b.ulPropTag) != PT_LONG) {
          out->sql += "0";
          return true;
        }
        // With mask 1, a value of 3 gives 3 & 1 = 1, which meets BMR_NEZ but not BMR_EQZ. A NULL
        // column meets neither, as the COALESCE below turns it into 0.
        const char* test = b.relBMR == BMR_EQZ ? " = 0" : " <> 0";
        if (ctx == Context::kMessage) {
          const char* column = HotColumnFor(b.ulPropTag);
          if (!column) column = ComputedColumnFor(b.ulPropTag);
          if (column) {
            out->sql += "COALESCE((";
            out->sql += column;
            out->sql += " & ?)";
            out->sql += test;
            out->sql += ", 0)";
            out->params.push_back(SqlParam::Int(int64_t{b.ulMask}));
            return true;
          }
          if (IsAlwaysPresent(PROP_ID(b.ulPropTag))) return false;
        }
        Exists(b.ulPropTag, ctx, out, [&] {
          out->sql += "(p.value & ?)";
          out->sql += test;
          out->params.push_back(SqlParam::Int(int64_t{b.ulMask}));
        });
        return true;
      }
      case RES_EXIST: {
        // The type is ignored: a property stored under any type counts as existing.
        ULONG id = PROP_ID(r.res.resExist.ulPropTag);
        if (ctx == Context::kMessage && IsAlwaysPresent(id)) {
          out->sql += "1";
          return true;
        }
        out->sql += "EXISTS (SELECT 1 FROM ";
        out->sql += PropsFrom(ctx);
        out->sql += " AND p.prop = ?)";
        out->params.push_back(SqlParam::Int(int64_t{id}));
        return true;
      }
      default:
        // RES_SIZE and RES_COMPAREPROPS depend on stored types and sizes: evaluated in C++.
        return false;
    }
  }

  int64_t token_;
  bool forceFallback_;
};

}  // namespace

HRESULT TranslateRestriction(const Restriction& restriction, int64_t token, bool forceFallback,
                             SqlFragment* out) {
  out->sql.clear();
  out->params.clear();
  Translator t(token, forceFallback);
  return t.Node(restriction.root(), Context::kMessage, out);
}

// Each key adds its own trailing comma, which the closing m.id completes; without keys the list is
// just "m.id". On failure the fragment may hold the keys done so far.
HRESULT TranslateSort(const std::vector<SSortOrder>& keys, SqlFragment* out) {
  out->sql.clear();
  out->params.clear();
  for (const SSortOrder& key : keys) {
    ULONG tag = key.ulPropTag;
    ULONG type = PROP_TYPE(tag);
    const char* collate = type == PT_STRING8 ? " COLLATE qvsort" : "";
    if (const char* column = HotColumnFor(tag)) {
      out->sql += column;
    } else if (const char* computed = ComputedColumnFor(tag)) {
      out->sql += computed;
    } else if (tag == PR_ENTRYID || tag == PR_INSTANCE_KEY || tag == PR_RECORD_KEY) {
      // Must be tested before IsAlwaysPresent, which also knows these three tags and would refuse
      // the sort.
      out->sql += "m.id";
    } else if (IsAlwaysPresent(PROP_ID(tag))) {
      return MAPI_E_TOO_COMPLEX;
    } else if (!ComparableInSql(type)) {
      return MAPI_E_TOO_COMPLEX;
    } else {
      // Sorts on the value with seq 0. A message without the property yields NULL, which SQLite
      // puts first in ascending order and last in descending.
      out->sql +=
          "(SELECT p.value FROM message_props p WHERE p.message = m.id AND p.prop = ? AND p.type = "
          "? AND p.seq = 0)";
      out->params.push_back(SqlParam::Int(int64_t{PROP_ID(tag)}));
      out->params.push_back(SqlParam::Int(int64_t{type}));
    }
    out->sql += collate;
    out->sql += key.ulOrder == TABLE_SORT_DESCEND ? " DESC, " : " ASC, ";
  }
  out->sql += "m.id";
  return S_OK;
}

}  // namespace qv::mapi
