// The layout of a named view, read from the two streams of its message: the descriptor header,
// the columns with their headings and named-property names, and the filter as a restriction tree
// (view_descriptor_layout.h gives the bytes).
//
// Every 32-bit record is decoded field by field into this platform's own structures; the pointer
// values the streams carry are never kept.  Every count read from the descriptor stream is held
// against the bytes the stream still holds before anything is allocated for it, and the filter is
// read to a bounded depth, so a damaged descriptor ends in an error instead of a huge allocation.
//
// A ViewDescriptor is made empty for one conversion, filled by ReadViewDescriptor and owns all it
// holds: its columns (each with its property set, name and heading) and its filter, one MAPI block
// (MAPIAllocateBuffer for the root, everything below linked to it with MAPIAllocateMore).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

#include "extension/view/view_descriptor_layout.h"

// One column of the view.
struct ViewColumn {
  // The fixed part as read, with the two slots that held stored pointers (the property set and,
  // for a string name, the name) set to zero.
  std::array<BYTE, view_layout::kColumnSize> record{};
  SHORT width = 0;     // in characters with kColumnWidthInCharacters, else in the view's units
  ULONG flags = 0;     // kColumnWidthInCharacters, kColumnDescending, kColumnNamed
  ULONG nameKind = 0;  // kNameKindString: `name` holds the name; otherwise `nameId` the number
  ULONG nameId = 0;    // the numeric name; 0 for a string name
  std::optional<GUID> propertySet;        // with kColumnNamed
  std::optional<std::vector<BYTE>> name;  // with kColumnNamed and kNameKindString, as stored
  std::optional<std::string> heading;     // the column's line of the strings stream, once read
};

// Nodes nested deeper than this below the root are refused (MAPI_E_TOO_COMPLEX).
inline constexpr int kMaxRestrictionDepth = 1000;

class ViewDescriptor {
 public:
  ViewDescriptor() = default;
  ViewDescriptor(const ViewDescriptor&) = delete;
  ViewDescriptor& operator=(const ViewDescriptor&) = delete;

  // Releases what the descriptor held, then reads the streams of `message`.  Negative on failure:
  // the error of opening or reading a stream, E_OUTOFMEMORY when the columns cannot be allocated,
  // MAPI_E_CORRUPT_DATA when the stream ends inside the header, a column or a value list, or a
  // count is larger than the bytes left could hold, MAPI_E_TOO_COMPLEX for a filter nested too
  // deep.  A failure before the filter leaves nothing held; a failure in the filter keeps the
  // columns and no filter.  0 on success; 1 on success when the stream ended where a filter node
  // was expected (there is then no filter).
  [[nodiscard]] HRESULT ReadViewDescriptor(LPMESSAGE message);
  // The same from the two streams, read from their current positions.
  [[nodiscard]] HRESULT ReadStreams(LPSTREAM descriptor, LPSTREAM strings);
  // Releases the columns (the column count becomes 0) and the filter.
  void Release();

  const std::array<BYTE, view_layout::kHeaderSize>& Header() const { return header_; }
  // The header's fields that the conversion uses.
  ULONG SortColumn() const;
  ULONG GroupCount() const;
  ULONG GroupDirections() const;

  // The number of columns held: the header's column count once the columns were read, else 0.
  ULONG ColumnCount() const { return columnCount_; }
  // REQUIRES: index < ColumnCount().
  const ViewColumn& Column(ULONG index) const { return columns_[index]; }
  // The filter, or null.  It stays owned by the descriptor; the formula builder may prune it in
  // place.
  LPSRestriction Restriction() const { return restriction_.get(); }

 private:
  std::array<BYTE, view_layout::kHeaderSize> header_{};
  ULONG columnCount_ = 0;
  std::unique_ptr<ViewColumn[]> columns_;
  MapiBuffer<SRestriction> restriction_;
};

// The descriptor stream and the number of bytes it still holds from its current position, which
// bounds every count read from it.  Borrows the stream.
class DescriptorInput {
 public:
  // Measures what `stream` holds after its current position; the error of seeking on failure.
  [[nodiscard]] HRESULT Open(LPSTREAM stream);
  // Reads up to `size` bytes (fewer only at the end of the stream); `got` receives the number.
  [[nodiscard]] HRESULT Read(void* buffer, ULONG size, ULONG& got);
  // Reads exactly `size` bytes; MAPI_E_CORRUPT_DATA when the stream ends first.
  [[nodiscard]] HRESULT ReadExact(void* buffer, ULONG size);
  uint64_t Remaining() const { return remaining_; }

 private:
  LPSTREAM stream_ = nullptr;
  uint64_t remaining_ = 0;
};

// Reads one node of the filter and what depends on it into `node`, whose memory is linked to
// `root`.  0 or a child's result on success; 1 when the stream held no whole node here (the
// stream ended); negative on failure.  `depth` is the node's depth below the root.
[[nodiscard]] HRESULT ReadRestrictionNode(void* root, DescriptorInput& descriptor, LPSTREAM strings,
                                          SRestriction& node, int depth);

// Reads a property value list linked to `root`: `count` values at `values`.  An empty list is
// told to the user in a message box and gives success with no values (count 0, null).
[[nodiscard]] HRESULT ReadPropValueList(void* root, DescriptorInput& descriptor, LPSTREAM strings,
                                        ULONG& count, LPSPropValue& values);

// Reads the next line of the strings stream (up to a line feed or a NUL, which is consumed) into
// `text`, a MAPI block the caller owns.  Past the end the text is empty.  E_FAIL when the text
// cannot be allocated; the stream's error when it cannot be read; `text` is then empty.
[[nodiscard]] HRESULT ReadStringLine(LPSTREAM strings, MapiBuffer<char>& text);
