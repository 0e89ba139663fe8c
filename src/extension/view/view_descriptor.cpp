// The named-view reader.  Sections: little-endian decoding; the descriptor stream; the strings
// stream; property value lists; restriction nodes; the descriptor.
#include "extension/view/view_descriptor.h"

#include <windows.h>

#include <bit>
#include <cstring>
#include <new>

namespace {

using namespace view_layout;

constexpr char kEmptyListText[] = "Invalid View Descriptor\nNumber of Properties is 0\n";
constexpr char kEmptyListCaption[] = "Quorvel Reports Extensions";
// A read size only, not a limit on the length of a line.
constexpr ULONG kLineChunk = 256;

// ---- Little-endian decoding ----------------------------------------------------------------

uint16_t Get16(const BYTE* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// Each byte is widened before its shift, so a high byte of 0x80 or more doesn't run into the sign
// bit of an int. The bytes 78 56 34 12 give 0x12345678.
uint32_t Get32(const BYTE* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The low half comes first in the stream.
uint64_t Get64(const BYTE* at) {
  return static_cast<uint64_t>(Get32(at)) | static_cast<uint64_t>(Get32(at + 4)) << 32;
}

// The first three fields are little-endian numbers; the last eight bytes are a plain byte array
// and are copied in order.
GUID DecodeGuid(const BYTE* at) {
  GUID guid{};
  guid.Data1 = Get32(at);
  guid.Data2 = Get16(at + 4);
  guid.Data3 = Get16(at + 6);
  std::memcpy(guid.Data4, at + 8, sizeof(guid.Data4));
  return guid;
}

// Reads until `size` bytes came or the stream delivers none.
HRESULT ReadFully(LPSTREAM stream, void* buffer, ULONG size, ULONG& got) {
  // Counted from the start, so that even after a failed read the caller knows how many bytes
  // arrived in earlier parts.
  got = 0;
  auto* bytes = static_cast<BYTE*>(buffer);
  while (got < size) {
    ULONG part = 0;
    const HRESULT hr = stream->Read(bytes + got, size - got, &part);
    if (FAILED(hr)) return hr;
    // A read may deliver less than asked without being at the end; only a successful read of
    // nothing ends the loop.
    if (part == 0) break;
    got += part;
  }
  return S_OK;
}

HRESULT SeekTo(LPSTREAM stream, uint64_t position) {
  LARGE_INTEGER move{};
  move.QuadPart = static_cast<LONGLONG>(position);
  return stream->Seek(move, STREAM_SEEK_SET, nullptr);
}

// MAPI memory linked to `root`, zero-filled; null when it cannot be had or `size` overflows.
void* AllocateLinked(void* root, uint64_t size) {
  // MAPI takes a 32-bit size. Callers multiply in 64 bits, so an oversized array arrives here
  // whole instead of wrapped to a small number.
  if (size > 0xFFFFFFFFu) return nullptr;
  void* block = nullptr;
  if (FAILED(MAPIAllocateMore(static_cast<ULONG>(size), root, &block))) return nullptr;
  // Callers rely on the zeros: pointers not yet filled in a half-read array are null, and a
  // string's last byte is already its terminator.
  std::memset(block, 0, static_cast<size_t>(size));
  return block;
}

}  // namespace

// ---- The descriptor stream -----------------------------------------------------------------

HRESULT DescriptorInput::Open(LPSTREAM stream) {
  stream_ = stream;
  remaining_ = 0;
  const LARGE_INTEGER zero{};
  ULARGE_INTEGER start{};
  ULARGE_INTEGER end{};
  // The size is found by seeking to the end and back, so the stream is left where it was. With the
  // position at 10 in a stream of 110 bytes, 100 remain.
  HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &start);
  if (SUCCEEDED(hr)) hr = stream->Seek(zero, STREAM_SEEK_END, &end);
  if (SUCCEEDED(hr)) hr = SeekTo(stream, start.QuadPart);
  if (FAILED(hr)) return hr;
  remaining_ = end.QuadPart > start.QuadPart ? end.QuadPart - start.QuadPart : 0;
  return S_OK;
}

HRESULT DescriptorInput::Read(void* buffer, ULONG size, ULONG& got) {
  const HRESULT hr = ReadFully(stream_, buffer, size, got);
  // Updated before the result is looked at, so bytes that came ahead of an error count too. The
  // subtraction stops at 0: if the stream delivers more than was measured, the unsigned count
  // doesn't wrap to a huge bound.
  remaining_ -= got < remaining_ ? got : remaining_;
  return hr;
}

HRESULT DescriptorInput::ReadExact(void* buffer, ULONG size) {
  ULONG got = 0;
  const HRESULT hr = Read(buffer, size, got);
  if (FAILED(hr)) return hr;
  // A short read has still consumed its bytes and changed the buffer; callers give up on the error
  // and don't retry.
  return got == size ? S_OK : MAPI_E_CORRUPT_DATA;
}

// ---- The strings stream --------------------------------------------------------------------

HRESULT ReadStringLine(LPSTREAM strings, MapiBuffer<char>& text) {
  text.reset();
  const LARGE_INTEGER zero{};
  ULARGE_INTEGER start{};
  // The start is remembered because the line is read twice: once in chunks to find its length,
  // then again into a block of the right size. The chunks usually run past the line's end, so the
  // position must be set back anyway.
  HRESULT hr = strings->Seek(zero, STREAM_SEEK_CUR, &start);
  if (FAILED(hr)) return hr;

  // The length runs on across chunks up to the first terminator or the end of the stream.
  uint64_t length = 0;
  bool terminated = false;
  char chunk[kLineChunk];
  while (!terminated) {
    ULONG got = 0;
    hr = strings->Read(chunk, kLineChunk, &got);
    if (FAILED(hr)) return hr;
    if (got == 0) break;
    ULONG before = 0;
    while (before < got && chunk[before] != '\n' && chunk[before] != '\0') ++before;
    // For a line of 300 characters delivered in full chunks, the first adds 256 without an end and
    // the second adds 44 and finds it.
    length += before;
    terminated = before < got;
  }

  // One more byte is needed for the terminator, and length + 1 must still fit the 32-bit size of
  // the allocation.
  if (length >= 0xFFFFFFFFu) return E_FAIL;
  void* buffer = nullptr;
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(length + 1), &buffer))) return E_FAIL;
  MapiBuffer<char> line(static_cast<char*>(buffer));
  if (length > 0) {
    // The text and its terminator; a last line without one gives the text alone.
    ULONG got = 0;
    hr = SeekTo(strings, start.QuadPart);
    // Reading one byte beyond the text consumes the line's end as well, leaving the stream at the
    // next line: "Size" and its line feed take 5 bytes, and the fifth is overwritten with a NUL
    // below.
    if (SUCCEEDED(hr)) hr = ReadFully(strings, line.get(), static_cast<ULONG>(length + 1), got);
  } else if (terminated) {
    // An empty line has no text to read again, so its single end byte is skipped by seeking.
    // Without this the next call would find the same empty line. At the end of the stream there is
    // nothing to skip.
    hr = SeekTo(strings, start.QuadPart + 1);
  }
  if (FAILED(hr)) return hr;
  line.get()[length] = '\0';
  text = std::move(line);
  return S_OK;
}

// ---- Property value lists ------------------------------------------------------------------

namespace {

// A value's tag and its 8 bytes in this platform's form.  Values whose data lies outside the 8
// bytes (binary, string) get it afterwards; the others whose 8 bytes held a stored pointer read
// as empty values of their type, so no stored pointer survives.
HRESULT DecodeValue(void* root, const BYTE* raw, SPropValue& value) {
  // The list comes zero-filled from AllocateLinked, so members not set here are zero or null.
  value.ulPropTag = Get32(raw);
  value.dwAlignPad = Get32(raw + 4);
  const BYTE* data = raw + 8;
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_I2:
      // Types narrower than 8 bytes use the low bytes of the field; the rest is ignored.
      value.Value.i = static_cast<SHORT>(Get16(data));
      return S_OK;
    case PT_BOOLEAN:
      value.Value.b = Get16(data);
      return S_OK;
    case PT_LONG:
      value.Value.l = static_cast<LONG>(Get32(data));
      return S_OK;
    case PT_ERROR:
      value.Value.err = static_cast<SCODE>(Get32(data));
      return S_OK;
    case PT_R4:
      value.Value.flt = std::bit_cast<float>(Get32(data));
      return S_OK;
    case PT_DOUBLE:
      value.Value.dbl = std::bit_cast<double>(Get64(data));
      return S_OK;
    case PT_APPTIME:
      value.Value.at = std::bit_cast<double>(Get64(data));
      return S_OK;
    case PT_CURRENCY:
      value.Value.cur.int64 = static_cast<LONGLONG>(Get64(data));
      return S_OK;
    case PT_I8:
      value.Value.li.QuadPart = static_cast<LONGLONG>(Get64(data));
      return S_OK;
    case PT_SYSTIME:
      value.Value.ft.dwLowDateTime = Get32(data);
      value.Value.ft.dwHighDateTime = Get32(data + 4);
      return S_OK;
    case PT_BINARY:
      // Only the size is taken; lpb stays null until ReadValueData has memory for the bytes. A
      // size of 0 leaves it null.
      value.Value.bin.cb = Get32(data);
      return S_OK;
    case PT_UNICODE:
      // An empty wide string: the one zeroed WCHAR is its terminator. Code that follows the
      // pointer finds a valid string instead of null.
      value.Value.lpszW = static_cast<LPWSTR>(AllocateLinked(root, sizeof(WCHAR)));
      return value.Value.lpszW ? S_OK : E_OUTOFMEMORY;
    case PT_CLSID:
      value.Value.lpguid = static_cast<LPGUID>(AllocateLinked(root, sizeof(GUID)));
      return value.Value.lpguid ? S_OK : E_OUTOFMEMORY;
    default:
      // PT_STRING8 (its line follows), multiple values (read as none), PT_NULL, PT_OBJECT and
      // unknown types: nothing of the 8 bytes is kept.
      return S_OK;
  }
}

// The out-of-line data of one value: a binary's bytes from the descriptor stream, a string's
// line from the strings stream.
HRESULT ReadValueData(void* root, DescriptorInput& descriptor, LPSTREAM strings,
                      SPropValue& value) {
  if (PROP_TYPE(value.ulPropTag) == PT_BINARY) {
    const ULONG size = value.Value.bin.cb;
    // Checked before allocating, so the size can't ask for more memory than the stream has bytes
    // to fill.
    if (size > descriptor.Remaining()) return MAPI_E_CORRUPT_DATA;
    if (size == 0) return S_OK;
    auto* bytes = static_cast<BYTE*>(AllocateLinked(root, size));
    if (bytes == nullptr) return E_OUTOFMEMORY;
    value.Value.bin.lpb = bytes;
    return descriptor.ReadExact(bytes, size);
  }
  if (PROP_TYPE(value.ulPropTag) == PT_STRING8) {
    MapiBuffer<char> line;
    const HRESULT hr = ReadStringLine(strings, line);
    if (FAILED(hr)) return hr;
    // ReadStringLine stops at the first NUL and terminates its text, so strlen gives the whole
    // line.
    const size_t length = std::strlen(line.get());
    auto* text = static_cast<char*>(AllocateLinked(root, length + 1));
    if (text == nullptr) return E_OUTOFMEMORY;
    // The line is its own MAPI block, held only inside this branch; the copy is linked to `root`
    // and so is freed together with the tree. The terminator is already there from the zero-fill.
    std::memcpy(text, line.get(), length);
    value.Value.lpszA = text;
  }
  return S_OK;
}

}  // namespace

HRESULT ReadPropValueList(void* root, DescriptorInput& descriptor, LPSTREAM strings, ULONG& count,
                          LPSPropValue& values) {
  // Both outputs are set to empty first and filled only at the very end, so on failure the
  // caller's node doesn't point to a partly read list.
  count = 0;
  values = nullptr;
  BYTE raw[kValueSize];
  HRESULT hr = descriptor.ReadExact(raw, 4);
  if (FAILED(hr)) return hr;
  const ULONG wanted = Get32(raw);
  // MessageBoxA is modal: reading stops here until the user closes the box, once for each empty
  // list in the filter.
  if (wanted == 0) {
    MessageBoxA(GetActiveWindow(), kEmptyListText, kEmptyListCaption, MB_ICONHAND);
    return S_OK;
  }
  // Dividing the bytes left avoids the overflow that multiplying the count could cause. With 40
  // bytes left at most 2 values are accepted.
  if (wanted > descriptor.Remaining() / kValueSize) return MAPI_E_CORRUPT_DATA;
  auto* list =
      static_cast<LPSPropValue>(AllocateLinked(root, uint64_t{wanted} * sizeof(SPropValue)));
  if (list == nullptr) return E_OUTOFMEMORY;
  for (ULONG i = 0; i < wanted; ++i) {
    hr = descriptor.ReadExact(raw, kValueSize);
    if (SUCCEEDED(hr)) hr = DecodeValue(root, raw, list[i]);
    if (FAILED(hr)) return hr;
  }
  // A second pass is needed because the stream holds all the fixed records first and the
  // out-of-line data after them, in the same order. A list of a 5-byte binary and a long takes 4 +
  // 2 * 16 + 5 = 41 bytes.
  for (ULONG i = 0; i < wanted; ++i) {
    hr = ReadValueData(root, descriptor, strings, list[i]);
    if (FAILED(hr)) return hr;
  }
  count = wanted;
  values = list;
  return S_OK;
}

// ---- Restriction nodes ---------------------------------------------------------------------

namespace {

// `count` child nodes into a new array linked to `root`: the result of the last child.
HRESULT ReadChildren(void* root, DescriptorInput& descriptor, LPSTREAM strings, ULONG count,
                     int depth, LPSRestriction& children) {
  children = nullptr;
  if (count == 0) return S_OK;
  auto* array =
      static_cast<LPSRestriction>(AllocateLinked(root, uint64_t{count} * sizeof(SRestriction)));
  if (array == nullptr) return E_OUTOFMEMORY;
  // Attached before the children are read; nodes not reached yet are zero.
  children = array;
  HRESULT result = S_OK;
  for (ULONG i = 0; i < count; ++i) {
    // Once the stream has ended, each later sibling finds no node either and also gives 1, so the
    // last result is enough to report the early end. Only a failure leaves the loop.
    result = ReadRestrictionNode(root, descriptor, strings, array[i], depth + 1);
    if (FAILED(result)) return result;
  }
  return result;
}

}  // namespace

// Reads the tree in pre-order: a node's 16 bytes, then its value list, then its children, through
// ReadChildren, which calls back with depth + 1. For AND and OR the count is compared with what
// remains after the node itself: 40 bytes left allow 2 children, and a count of 3 is refused.
HRESULT ReadRestrictionNode(void* root, DescriptorInput& descriptor, LPSTREAM strings,
                            SRestriction& node, int depth) {
  // Tested before anything is read, which bounds the recursion and so the stack. The root has
  // depth 0, and depth 1000 is still accepted.
  if (depth > kMaxRestrictionDepth) return MAPI_E_TOO_COMPLEX;
  BYTE raw[kNodeSize];
  ULONG got = 0;
  HRESULT hr = descriptor.Read(raw, kNodeSize, got);
  if (FAILED(hr)) return hr;
  // Success, but not S_OK: a partial node counts as the end of the stream, and `node` is left as
  // the caller prepared it.
  if (got < kNodeSize) return 1;

  node = {};
  node.rt = Get32(raw);
  const ULONG first = Get32(raw + 4);
  const ULONG second = Get32(raw + 8);
  const ULONG third = Get32(raw + 12);
  // Content and property nodes have no field for a value count. Their lpProp points to the first
  // value of the list, or is null when the list is empty.
  ULONG ignoredCount = 0;
  // A child count larger than the nodes the stream could still hold is damage; the single child
  // of the other types is simply read, and the stream may end before it.
  if ((node.rt == RES_AND || node.rt == RES_OR) && first > descriptor.Remaining() / kNodeSize)
    return MAPI_E_CORRUPT_DATA;
  switch (node.rt) {
    case RES_AND:
      node.res.resAnd.cRes = first;
      return ReadChildren(root, descriptor, strings, first, depth, node.res.resAnd.lpRes);
    case RES_OR:
      node.res.resOr.cRes = first;
      return ReadChildren(root, descriptor, strings, first, depth, node.res.resOr.lpRes);
    case RES_NOT:
      node.res.resNot.ulReserved = first;
      // The child count is fixed at 1, not stored in the node. If the stream ends before the
      // child, a zeroed child node stays attached and the result is 1.
      return ReadChildren(root, descriptor, strings, 1, depth, node.res.resNot.lpRes);
    case RES_SUBRESTRICTION:
      node.res.resSub.ulSubObject = first;
      return ReadChildren(root, descriptor, strings, 1, depth, node.res.resSub.lpRes);
    case RES_CONTENT:
      node.res.resContent.ulFuzzyLevel = first;
      node.res.resContent.ulPropTag = second;
      return ReadPropValueList(root, descriptor, strings, ignoredCount, node.res.resContent.lpProp);
    case RES_PROPERTY:
      node.res.resProperty.relop = first;
      node.res.resProperty.ulPropTag = second;
      return ReadPropValueList(root, descriptor, strings, ignoredCount,
                               node.res.resProperty.lpProp);
    case RES_COMPAREPROPS:
      node.res.resCompareProps = {first, second, third};
      return S_OK;
    case RES_BITMASK:
      node.res.resBitMask = {first, second, third};
      return S_OK;
    case RES_SIZE:
      node.res.resSize = {first, second, third};
      return S_OK;
    case RES_EXIST:
      node.res.resExist = {first, second, third};
      return S_OK;
    case RES_COMMENT:
      // The stored value count is not trusted: the node counts the values its list holds.
      hr = ReadPropValueList(root, descriptor, strings, node.res.resComment.cValues,
                             node.res.resComment.lpProp);
      if (FAILED(hr)) return hr;
      // The values lie before the child in the stream, so this order can't be swapped.
      return ReadChildren(root, descriptor, strings, 1, depth, node.res.resComment.lpRes);
    default:
      // An unknown type keeps its three fields as read, and nothing follows it.
      node.res.resCompareProps = {first, second, third};
      return S_OK;
  }
}

// ---- The descriptor ------------------------------------------------------------------------

namespace {

// The descriptor stream gives the record, then for a named column 16 bytes of property set, then
// for a string name a 4-byte length and the name. A named column with a 12-byte name takes 36 + 16
// + 4 + 12 = 68 bytes. The strings stream advances by one line per column.
HRESULT ReadColumn(DescriptorInput& descriptor, LPSTREAM strings, ViewColumn& column) {
  BYTE* record = column.record.data();
  HRESULT hr = descriptor.ReadExact(record, kColumnSize);
  if (FAILED(hr)) return hr;
  column.width = static_cast<SHORT>(Get16(record + kColumnWidthAt));
  column.flags = Get32(record + kColumnFlagsAt);
  column.nameKind = Get32(record + kColumnNameKindAt);
  column.nameId = Get32(record + kColumnNameIdAt);
  // Cleared whether or not the column is named, so the kept record has no stored pointer in this
  // slot.
  std::memset(record + kColumnSetPlaceholderAt, 0, 4);
  if (column.nameKind == kNameKindString) {
    // For a string name this slot held a pointer as well, so both the record and the decoded field
    // lose it.
    std::memset(record + kColumnNameIdAt, 0, 4);
    column.nameId = 0;
  }
  if (column.flags & kColumnNamed) {
    BYTE guid[kGuidSize];
    hr = descriptor.ReadExact(guid, kGuidSize);
    if (FAILED(hr)) return hr;
    column.propertySet = DecodeGuid(guid);
    if (column.nameKind == kNameKindString) {
      BYTE size[4];
      hr = descriptor.ReadExact(size, 4);
      if (FAILED(hr)) return hr;
      const ULONG length = Get32(size);
      if (length > descriptor.Remaining()) return MAPI_E_CORRUPT_DATA;
      // A length of 0 is accepted: `name` is then present but empty, which differs from a column
      // without a name.
      std::vector<BYTE> name(length);
      hr = descriptor.ReadExact(name.data(), length);
      if (FAILED(hr)) return hr;
      column.name = std::move(name);
    }
  }
  MapiBuffer<char> heading;
  // Read for each column, named or not. Skipping one would shift all later headings, and the
  // filter's strings after them, by a line.
  hr = ReadStringLine(strings, heading);
  if (FAILED(hr)) return hr;
  column.heading = heading.get();
  return S_OK;
}

}  // namespace

// This and the next two decode from the kept header on each call and give 0 when nothing is held,
// since Release zeroes it.
ULONG ViewDescriptor::SortColumn() const { return Get32(header_.data() + kHeaderSortColumnAt); }
ULONG ViewDescriptor::GroupCount() const { return Get32(header_.data() + kHeaderGroupCountAt); }
ULONG ViewDescriptor::GroupDirections() const {
  return Get32(header_.data() + kHeaderGroupDirectionsAt);
}

void ViewDescriptor::Release() {
  header_ = {};
  columnCount_ = 0;
  columns_.reset();
  restriction_.reset();
}

HRESULT ViewDescriptor::ReadViewDescriptor(LPMESSAGE message) {
  Release();
  MapiPtr<IStream> strings;
  // The streams are opened without a modify flag, as they are only read. Both holders stay in
  // scope until ReadStreams returns, because DescriptorInput only borrows its stream.
  HRESULT hr = message->OpenProperty(kStringsTag, &IID_IStream, 0, 0, strings.put_as<IUnknown>());
  if (FAILED(hr)) return hr;
  MapiPtr<IStream> descriptor;
  hr = message->OpenProperty(kDescriptorTag, &IID_IStream, 0, 0, descriptor.put_as<IUnknown>());
  if (FAILED(hr)) return hr;
  return ReadStreams(descriptor.get(), strings.get());
}

HRESULT ViewDescriptor::ReadStreams(LPSTREAM descriptor, LPSTREAM strings) {
  // Needed here too, since this method can be called directly on a descriptor that is already
  // filled.
  Release();
  DescriptorInput input;
  HRESULT hr = input.Open(descriptor);
  if (SUCCEEDED(hr)) hr = input.ReadExact(header_.data(), kHeaderSize);
  if (FAILED(hr)) {
    Release();
    return hr;
  }

  const ULONG count = Get32(header_.data() + kHeaderColumnCountAt);
  // The name and heading are not counted, so this is a lower bound on what the columns need: 100
  // bytes after the header allow at most 2 records of 36.
  if (count > input.Remaining() / kColumnSize) {
    Release();
    return MAPI_E_CORRUPT_DATA;
  }
  std::unique_ptr<ViewColumn[]> columns(new (std::nothrow) ViewColumn[count]);
  if (!columns) {
    Release();
    return E_OUTOFMEMORY;
  }
  for (ULONG i = 0; i < count; ++i) {
    hr = ReadColumn(input, strings, columns[i]);
    if (FAILED(hr)) {
      Release();
      return hr;
    }
  }
  // The columns are built in a local array and taken over only when all are complete, so
  // ColumnCount() covers no half-read column.
  columns_ = std::move(columns);
  columnCount_ = count;

  void* root = nullptr;
  hr = MAPIAllocateBuffer(sizeof(SRestriction), &root);
  // From here on a failure returns without Release: the header and columns are complete and stay
  // usable without a filter.
  if (FAILED(hr)) return hr;
  MapiBuffer<SRestriction> tree(static_cast<SRestriction*>(root));
  // The block is both the tree's first node and the root all further allocations are linked to. It
  // starts zeroed because the reader leaves it untouched when there is no node.
  std::memset(root, 0, sizeof(SRestriction));
  hr = ReadRestrictionNode(root, input, strings, *tree, 0);
  // 1: the stream ended where a node was expected, and whatever was read of the filter goes.
  if (hr == S_OK) restriction_ = std::move(tree);
  return hr;
}
