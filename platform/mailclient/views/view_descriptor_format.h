// The named-view message and its descriptor streams: the constants shared by the writer and the
// readers.  docs/qvclient.md describes the layout.
//
// The descriptor stream is little-endian and holds 32-bit structure layouts: a 60-byte header,
// one 36-byte record per column (with its named-property name after it), then the filter as a
// pre-order list of 16-byte restriction nodes with their value lists.  The strings stream holds
// one line per column heading, then one per 8-bit string value of the filter, each ended by a
// line feed.
#pragma once

#include <cstdint>

namespace qv::mailclient::view_format {

inline constexpr char kNamedViewClass[] = "IPM.Microsoft.FolderDesign.NamedView";
inline constexpr char kFlushViewMessage[] = "Microsoft Exchange 4.0 Flush View";

// Properties of a named-view message.
inline constexpr uint32_t kDescriptorTag = 0x70010102;  // the descriptor stream
inline constexpr uint32_t kStringsTag = 0x7002001E;     // the strings stream
inline constexpr uint32_t kViewFlagsTag = 0x70030003;   // kViewIsLink and the template bits
inline constexpr uint32_t kLinkTag = 0x70040102;        // the message holding a linked view
inline constexpr uint32_t kViewFolderTag = 0x70050102;  // the folder: its entry id without flags
inline constexpr uint32_t kViewIsLink = 0x10;

// Header.
inline constexpr uint32_t kHeaderSize = 60;
inline constexpr uint32_t kHeaderVersionAt = 0;  // ours: kHeaderVersion
inline constexpr uint32_t kHeaderColumnCountAt = 20;
inline constexpr uint32_t kHeaderSortColumnAt = 24;       // kNoSortColumn: unsorted
inline constexpr uint32_t kHeaderGroupCountAt = 28;       // level k groups on column k
inline constexpr uint32_t kHeaderGroupDirectionsAt = 32;  // bit k-1: level k ascending
inline constexpr uint32_t kHeaderVersion = 1;
inline constexpr uint32_t kNoSortColumn = 0xFFFFFFFF;

// Column record.
inline constexpr uint32_t kColumnSize = 36;
inline constexpr uint32_t kColumnTagAt = 0;    // ours: the column's property tag
inline constexpr uint32_t kColumnWidthAt = 4;  // i16
inline constexpr uint32_t kColumnFlagsAt = 12;
inline constexpr uint32_t kColumnSetPlaceholderAt = 24;
inline constexpr uint32_t kColumnNameKindAt = 28;  // 1: a string name follows the set
inline constexpr uint32_t kColumnNameIdAt = 32;
inline constexpr uint32_t kColumnWidthInCharacters = 0x0008;
inline constexpr uint32_t kColumnDescending = 0x0040;
inline constexpr uint32_t kColumnNamed = 0x1000;
inline constexpr uint32_t kNameKindString = 1;

// Filter nodes and values: the 32-bit SRestriction and SPropValue.
inline constexpr uint32_t kNodeSize = 16;
inline constexpr uint32_t kValueSize = 16;

}  // namespace qv::mailclient::view_format
