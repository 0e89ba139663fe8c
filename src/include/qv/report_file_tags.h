// The record tags and fixed layouts of report files.
//
// A report file is a sequence of records (16-bit tag, 16-bit length, data; see the record-stream
// layer).  Three kinds of tag appear:
//  - top-level records that the mail extension reads and rewrites too: the database section and
//    the title and comments (0x1001, 0x1019, 0x101A);
//  - records inside the database section (0x2004 to 0x2036), which the extension rewrites when it
//    points a report at a folder;
//  - the report engine's own top-level records, all in 0x5000 to 0x50FF, a range that no record of
//    the other two kinds uses.
// docs/report-files.md describes every record.  Texts are stored with their terminating zero byte
// (the record length counts it); numbers are little-endian.
#pragma once

#include <cstdint>

namespace qv::report {

// ---- Top-level records the extension knows --------------------------------------------------------
inline constexpr uint16_t kTagDatabaseSection = 0x1001;  // nested record sequence, below
inline constexpr uint16_t kTagTitle = 0x1019;            // text
inline constexpr uint16_t kTagComments = 0x101A;         // text

// ---- Records of the database section --------------------------------------------------------------
inline constexpr uint16_t kTagTableLocation = 0x2004;  // text: the table path
inline constexpr uint16_t kTagFieldCount = 0x2007;     // 16-bit number of stored fields
inline constexpr uint16_t kTagFieldName = 0x2008;      // text: one stored field's name
inline constexpr uint16_t kTagFieldDescription = 0x2009;  // nine 16-bit words
inline constexpr uint16_t kTagIndexCount = 0x200A;     // 16-bit number of stored indexes
inline constexpr uint16_t kTagIndexDescription = 0x200B;  // seven 16-bit words
inline constexpr uint16_t kTagIndexKeyField = 0x200C;  // 16-bit key field number
inline constexpr uint16_t kTagTableAlias = 0x2011;     // text: alias in field references
inline constexpr uint16_t kTagServerType = 0x2019;     // text: the database the report reads
inline constexpr uint16_t kTagProfileName = 0x201A;    // text: the profile to log on to
inline constexpr uint16_t kTagServerPath = 0x201B;     // text: the table path given at logon
inline constexpr uint16_t kTagDateOption = 0x2036;     // at least 8 bytes: date option record

inline constexpr uint16_t kFieldDescriptionSize = 18;
inline constexpr uint16_t kIndexDescriptionSize = 14;
inline constexpr uint16_t kDateOptionSize = 8;
// The byte offset of the date option record's word that is 0 when dates are read as text.
inline constexpr uint16_t kDateOptionFormOffset = 6;

// The server type of reports on mail folders and address books.
inline constexpr char kExchangeServerType[] = "Exchange Folders/Address Book";

// ---- The report engine's own top-level records ----------------------------------------------------
inline constexpr uint16_t kTagFileHeader = 0x5001;      // "QVRP", 16-bit format version; first
inline constexpr uint16_t kTagOptions = 0x5002;         // 16-bit confirmLargeResult, 16-bit limit
inline constexpr uint16_t kTagLinkedTable = 0x5003;     // nested: 0x5081 to 0x5084 below
inline constexpr uint16_t kTagFieldObject = 0x5010;     // object layout, text field name
inline constexpr uint16_t kTagHeadingObject = 0x5011;   // object layout, text field name
inline constexpr uint16_t kTagSortField = 0x5020;       // 16-bit direction, text field reference
inline constexpr uint16_t kTagGroup = 0x5030;           // 16-bit condition, 16-bit direction, text
inline constexpr uint16_t kTagSelectionFormula = 0x5040;  // text
inline constexpr uint16_t kTagSummary = 0x5050;         // 16-bit kind, 16-bit level, text

// Records inside a linked-table record.
inline constexpr uint16_t kTagLinkedLocation = 0x5081;  // text: the linked table's path
inline constexpr uint16_t kTagLinkedAlias = 0x5082;     // text: its alias
inline constexpr uint16_t kTagLinkedJoinField = 0x5083; // text: reference to the main table's field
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
