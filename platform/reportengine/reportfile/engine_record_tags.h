// The report engine's own records of report files: file header, options, linked tables, field and
// heading objects, sort, groups, selection formula and summaries, all top-level records in 0x5000
// to 0x50FF, a range that none of the records the system shares (qv/report_file_tags.h) uses.
// docs/report-files.md describes every record.  Texts are stored with their terminating zero byte;
// numbers are little-endian.
#pragma once

#include <cstdint>

#include "qv/report_file_tags.h"

namespace qv::report {

inline constexpr uint16_t kTagFileHeader = 0x5001;     // "QVRP", 16-bit format version; first
inline constexpr uint16_t kTagOptions = 0x5002;        // 16-bit confirmLargeResult, 16-bit limit
inline constexpr uint16_t kTagLinkedTable = 0x5003;    // nested: 0x5081 to 0x5084 below
inline constexpr uint16_t kTagFieldObject = 0x5010;    // object layout, text field name
inline constexpr uint16_t kTagHeadingObject = 0x5011;  // object layout, text field name
inline constexpr uint16_t kTagSortField = 0x5020;      // 16-bit direction, text field reference
inline constexpr uint16_t kTagGroup = 0x5030;          // 16-bit condition, 16-bit direction, text
inline constexpr uint16_t kTagSelectionFormula = 0x5040;  // text
inline constexpr uint16_t kTagSummary = 0x5050;           // 16-bit kind, 16-bit level, text

// Records inside a linked-table record.
inline constexpr uint16_t kTagLinkedLocation = 0x5081;  // text: the linked table's path
inline constexpr uint16_t kTagLinkedAlias = 0x5082;     // text: its alias
inline constexpr uint16_t kTagLinkedJoinField =
    0x5083;                                             // text: reference to the main table's field
inline constexpr uint16_t kTagLinkedKeyField = 0x5084;  // text: bare name of the linked key field

inline constexpr char kFileMagic[4] = {'Q', 'V', 'R', 'P'};
inline constexpr uint16_t kFormatVersion = 1;
inline constexpr uint16_t kFileHeaderSize = 6;
inline constexpr uint16_t kOptionsSize = 4;
// Object records: 32-bit handle, 16-bit section, top, left, width, then the field name.
inline constexpr uint16_t kObjectFixedSize = 12;

// Section codes of object positions.
inline constexpr uint16_t kSectionReportHeader = 1000;  // once, before everything
inline constexpr uint16_t kSectionPageHeader = 2000;    // once per page: the column headings
inline constexpr uint16_t kSectionGroupHeader = 3000;   // before each group
inline constexpr uint16_t kSectionDetails = 4000;       // once per row: the field values
inline constexpr uint16_t kSectionGroupFooter = 5000;   // after each group
inline constexpr uint16_t kSectionReportFooter = 6000;  // once, after everything

}  // namespace qv::report
