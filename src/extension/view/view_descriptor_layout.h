// The named-view message as the extension reads it: the class and properties of the message, and
// the byte layout of its descriptor stream.  The descriptor stream is little-endian and holds
// 32-bit structure layouts: a 60-byte header, one 36-byte record per column (followed by the
// name of a named-property column), then the filter as a pre-order list of 16-byte restriction
// nodes, each followed by its value lists.  The strings stream holds one line per column heading,
// then one per 8-bit string value of the filter, each line ended by a line feed or a NUL.
#pragma once

#include <windows.h>

namespace view_layout {

inline constexpr char kNamedViewClass[] = "IPM.Microsoft.FolderDesign.NamedView";

// Properties of a named-view message.
inline constexpr ULONG kDescriptorTag = 0x70010102;  // the descriptor stream
inline constexpr ULONG kStringsTag = 0x7002001E;     // the strings stream
inline constexpr ULONG kViewFlagsTag = 0x70030003;   // kViewIsLink and the template number
inline constexpr ULONG kLinkTag = 0x70040102;        // the message holding a linked view
inline constexpr ULONG kViewFolderTag = 0x70050102;  // the folder the view belongs to

// Bits of the view flag value.
inline constexpr ULONG kViewIsLink = 0x10;
inline constexpr ULONG kViewHasTemplate = 0x80;  // the high 16 bits number a persona template

// Header.
inline constexpr ULONG kHeaderSize = 60;
inline constexpr ULONG kHeaderColumnCountAt = 20;
inline constexpr ULONG kHeaderSortColumnAt = 24;
inline constexpr ULONG kHeaderGroupCountAt = 28;       // level k groups on column k
inline constexpr ULONG kHeaderGroupDirectionsAt = 32;  // bit k-1: the direction of level k

// Column record: the fixed part.
inline constexpr ULONG kColumnSize = 36;
inline constexpr ULONG kColumnWidthAt = 4;  // i16
inline constexpr ULONG kColumnFlagsAt = 12;
inline constexpr ULONG kColumnSetPlaceholderAt = 24;  // a stored pointer: meaningless
inline constexpr ULONG kColumnNameKindAt = 28;        // kNameKindString: a string name follows
inline constexpr ULONG kColumnNameIdAt = 32;          // a stored pointer for a string name
inline constexpr ULONG kColumnWidthInCharacters = 0x0008;
inline constexpr ULONG kColumnDescending = 0x0040;
inline constexpr ULONG kColumnNamed = 0x1000;  // the property set (16 bytes) follows the record
inline constexpr ULONG kNameKindString = 1;
inline constexpr ULONG kGuidSize = 16;

// A restriction node: the type and three 32-bit fields.  A property value: tag, pad, 8 bytes.
inline constexpr ULONG kNodeSize = 16;
inline constexpr ULONG kValueSize = 16;

}  // namespace view_layout
