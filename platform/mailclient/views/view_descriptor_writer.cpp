/*
 * Turns a view into a binary descriptor and a list of text lines that are read side by side.
 * Columns replaces the descriptor with the header and column records, so it must run before Node,
 * which appends the filter tree. Heading lines therefore precede the filter's strings. The
 * descriptor holds no offsets into the strings stream, so order alone ties a line to its column or
 * value. WriteViewStreams fills local streams and hands them over only when both steps succeeded;
 * otherwise the caller gets empty ones.
 */
#include "views/view_descriptor_writer.h"

#include <cstring>

#include "views/view_descriptor_format.h"

namespace qv::mailclient {
namespace {

using namespace view_format;

// Bounds the recursion of Node. The root has depth 0, so a node at depth 1000 is still written and
// one at 1001 gives MAPI_E_TOO_COMPLEX.
constexpr int kMaxDepth = 1000;

// Emits the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void Put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

void Put64(std::string& out, uint64_t value) {
  Put32(out, static_cast<uint32_t>(value));
  Put32(out, static_cast<uint32_t>(value >> 32));
}

// Overwrites four bytes in place, so out must already hold at least at + 4 bytes; callers pass
// buffers created at full size.
void Set32(std::string& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// The first three fields go out low byte first and Data4 as it stands, 16 bytes in all.
void PutGuid(std::string& out, const GUID& guid) {
  Put32(out, guid.Data1);
  out.push_back(static_cast<char>(guid.Data2 & 0xFF));
  out.push_back(static_cast<char>(guid.Data2 >> 8));
  out.push_back(static_cast<char>(guid.Data3 & 0xFF));
  out.push_back(static_cast<char>(guid.Data3 >> 8));
  out.append(reinterpret_cast<const char*>(guid.Data4), 8);
}

// A line feed inside a text would add a line and shift the match of the strings after it; a NUL is
// refused as well.
bool IsLine(const char* text, size_t length) {
  return std::memchr(text, '\n', length) == nullptr && std::memchr(text, '\0', length) == nullptr;
}

class Writer {
 public:
  explicit Writer(ViewStreams& out) : out_(out) {}

  HRESULT Columns(const FolderView& view) {
    std::string header(kHeaderSize, '\0');
    Set32(header, kHeaderVersionAt, kHeaderVersion);
    Set32(header, kHeaderColumnCountAt, static_cast<uint32_t>(view.columns.size()));
    Set32(header, kHeaderSortColumnAt, view.sort_column);
    Set32(header, kHeaderGroupCountAt, static_cast<uint32_t>(view.group_descending.size()));
    // A set bit means ascending, the reverse of group_descending: {false, true, false} sets bits 0
    // and 2, giving 5. The bound of 32 keeps the shift within the mask.
    uint32_t directions = 0;
    for (size_t k = 0; k < view.group_descending.size() && k < 32; ++k) {
      if (!view.group_descending[k]) directions |= 1u << k;
    }
    Set32(header, kHeaderGroupDirectionsAt, directions);
    out_.descriptor = header;
    for (const ViewColumn& column : view.columns) {
      if (!IsLine(column.heading.data(), column.heading.size())) return MAPI_E_INVALID_PARAMETER;
      std::string record(kColumnSize, '\0');
      Set32(record, kColumnTagAt, column.tag);
      // Going through uint16_t keeps the bit pattern of a negative width: -2 is stored as FE FF.
      uint16_t width = static_cast<uint16_t>(column.width);
      record[kColumnWidthAt] = static_cast<char>(width & 0xFF);
      record[kColumnWidthAt + 1] = static_cast<char>(width >> 8);
      uint32_t flags = (column.width_in_characters ? kColumnWidthInCharacters : 0) |
                       (column.descending ? kColumnDescending : 0) |
                       (column.named ? kColumnNamed : 0);
      Set32(record, kColumnFlagsAt, flags);
      if (column.named) {
        Set32(record, kColumnNameKindAt, column.name.is_string ? kNameKindString : 0);
        if (!column.name.is_string) Set32(record, kColumnNameIdAt, column.name.id);
      }
      out_.descriptor += record;
      // The name directly follows its record. A numeric name adds only the 16-byte set, since its
      // id sits in the record; a string name of 5 bytes adds 16 + 4 + 5 = 25 bytes, with neither
      // NUL nor padding.
      if (column.named) {
        PutGuid(out_.descriptor, column.name.property_set);
        if (column.name.is_string) {
          Put32(out_.descriptor, static_cast<uint32_t>(column.name.name.size()));
          out_.descriptor += column.name.name;
        }
      }
      // An empty heading still gets its line, which keeps later lines in step.
      Line(column.heading.data(), column.heading.size());
    }
    return S_OK;
  }

  // Each node takes 16 bytes: the type and 12 bytes that depend on it, with 0 where the structure
  // in memory has a pointer. Its children or values follow at once, so the recursion itself yields
  // the pre-order layout. On failure the bytes already appended stay, and WriteViewStreams drops
  // them.
  HRESULT Node(const SRestriction& node, int depth) {
    if (depth > kMaxDepth) return MAPI_E_TOO_COMPLEX;
    Put32(out_.descriptor, node.rt);
    switch (node.rt) {
      case RES_AND:
      case RES_OR: {
        ULONG count = node.rt == RES_AND ? node.res.resAnd.cRes : node.res.resOr.cRes;
        const SRestriction* children =
            node.rt == RES_AND ? node.res.resAnd.lpRes : node.res.resOr.lpRes;
        if (count > 0 && children == nullptr) return MAPI_E_INVALID_PARAMETER;
        Put32(out_.descriptor, count);
        Put64(out_.descriptor, 0);
        for (ULONG i = 0; i < count; ++i) {
          if (HRESULT hr = Node(children[i], depth + 1); FAILED(hr)) return hr;
        }
        return S_OK;
      }
      case RES_NOT:
        Put32(out_.descriptor, 0);
        Put64(out_.descriptor, 0);
        return Child(node.res.resNot.lpRes, depth);
      case RES_SUBRESTRICTION:
        Put32(out_.descriptor, node.res.resSub.ulSubObject);
        Put64(out_.descriptor, 0);
        return Child(node.res.resSub.lpRes, depth);
      case RES_CONTENT:
        Put32(out_.descriptor, node.res.resContent.ulFuzzyLevel);
        Put32(out_.descriptor, node.res.resContent.ulPropTag);
        Put32(out_.descriptor, 0);
        return Values(node.res.resContent.lpProp, 1);
      case RES_PROPERTY:
        Put32(out_.descriptor, node.res.resProperty.relop);
        Put32(out_.descriptor, node.res.resProperty.ulPropTag);
        Put32(out_.descriptor, 0);
        return Values(node.res.resProperty.lpProp, 1);
      case RES_COMPAREPROPS:
        Put32(out_.descriptor, node.res.resCompareProps.relop);
        Put32(out_.descriptor, node.res.resCompareProps.ulPropTag1);
        Put32(out_.descriptor, node.res.resCompareProps.ulPropTag2);
        return S_OK;
      case RES_BITMASK:
        Put32(out_.descriptor, node.res.resBitMask.relBMR);
        Put32(out_.descriptor, node.res.resBitMask.ulPropTag);
        Put32(out_.descriptor, node.res.resBitMask.ulMask);
        return S_OK;
      case RES_SIZE:
        Put32(out_.descriptor, node.res.resSize.relop);
        Put32(out_.descriptor, node.res.resSize.ulPropTag);
        Put32(out_.descriptor, node.res.resSize.cb);
        return S_OK;
      case RES_EXIST:
        Put32(out_.descriptor, 0);
        Put32(out_.descriptor, node.res.resExist.ulPropTag);
        Put32(out_.descriptor, 0);
        return S_OK;
      case RES_COMMENT: {
        const SCommentRestriction& comment = node.res.resComment;
        // The reader takes a comment without values for a broken view and always reads a child.
        if (comment.cValues == 0 || comment.lpRes == nullptr) return MAPI_E_INVALID_PARAMETER;
        // The count is written twice, here in the node and again by Values ahead of the list; the
        // child comes after the values' data.
        Put32(out_.descriptor, comment.cValues);
        Put64(out_.descriptor, 0);
        if (HRESULT hr = Values(comment.lpProp, comment.cValues); FAILED(hr)) return hr;
        return Node(*comment.lpRes, depth + 1);
      }
      default:
        return MAPI_E_BAD_VALUE;
    }
  }

 private:
  HRESULT Child(const SRestriction* child, int depth) {
    if (child == nullptr) return MAPI_E_INVALID_PARAMETER;
    return Node(*child, depth + 1);
  }

  // Writes a 4-byte count, 16 bytes per value, then the binary data unpadded: one binary value of
  // 3 bytes takes 4 + 16 + 3 = 23 bytes. String text goes to the strings stream instead.
  HRESULT Values(const SPropValue* values, ULONG count) {
    if (values == nullptr) return MAPI_E_INVALID_PARAMETER;
    Put32(out_.descriptor, count);
    for (ULONG i = 0; i < count; ++i) {
      const SPropValue& value = values[i];
      Put32(out_.descriptor, value.ulPropTag);
      Put32(out_.descriptor, 0);
      switch (PROP_TYPE(value.ulPropTag)) {
        case PT_I2:
          // The cast prevents sign extension: -1 fills the slot with 0xFFFF, not with eight FF
          // bytes.
          Put64(out_.descriptor, static_cast<uint16_t>(value.Value.i));
          break;
        case PT_BOOLEAN:
          Put64(out_.descriptor, value.Value.b);
          break;
        case PT_LONG:
        case PT_ERROR:
          Put64(out_.descriptor, value.Value.ul);
          break;
        case PT_R4: {
          uint32_t bits;
          // Copies the bit pattern; converting the float to an integer would lose its fraction.
          std::memcpy(&bits, &value.Value.flt, 4);
          Put64(out_.descriptor, bits);
          break;
        }
        case PT_DOUBLE:
        case PT_APPTIME:
        case PT_CURRENCY:
        case PT_I8:
        case PT_SYSTIME: {
          uint64_t bits;
          std::memcpy(&bits, &value.Value, 8);
          Put64(out_.descriptor, bits);
          break;
        }
        case PT_BINARY:
          Put32(out_.descriptor, value.Value.bin.cb);
          Put32(out_.descriptor, 0);
          break;
        case PT_STRING8:
          if (value.Value.lpszA == nullptr) return MAPI_E_INVALID_PARAMETER;
          Put64(out_.descriptor, 0);
          break;
        default:
          return MAPI_E_BAD_VALUE;
      }
    }
    // The values' own data follows the list, in the same order.
    for (ULONG i = 0; i < count; ++i) {
      const SPropValue& value = values[i];
      if (PROP_TYPE(value.ulPropTag) == PT_BINARY && value.Value.bin.cb > 0) {
        out_.descriptor.append(reinterpret_cast<const char*>(value.Value.bin.lpb),
                               value.Value.bin.cb);
      } else if (PROP_TYPE(value.ulPropTag) == PT_STRING8) {
        size_t length = std::strlen(value.Value.lpszA);
        if (!IsLine(value.Value.lpszA, length)) return MAPI_E_INVALID_PARAMETER;
        Line(value.Value.lpszA, length);
      }
    }
    return S_OK;
  }

  void Line(const char* text, size_t length) {
    out_.strings.append(text, length);
    out_.strings.push_back('\n');
  }

  ViewStreams& out_;
};

}  // namespace

HRESULT WriteViewStreams(const FolderView& view, ViewStreams* out) {
  ViewStreams streams;
  Writer writer(streams);
  HRESULT hr = writer.Columns(view);
  // Without a filter the descriptor ends after the last column.
  if (SUCCEEDED(hr) && view.filter) hr = writer.Node(*view.filter, 0);
  if (FAILED(hr)) {
    *out = {};
    return hr;
  }
  *out = std::move(streams);
  return S_OK;
}

}  // namespace qv::mailclient
