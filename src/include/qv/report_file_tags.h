// The record tags and fixed layouts of report files that the system itself reads and writes.
//
// A report file is a sequence of records (16-bit tag, 16-bit length, data; see the record-stream
// layer).  Two kinds of tag appear here, both read and rewritten by the mail extension as well as
// the report engine:
//  - top-level records: the database section and the title and comments (0x1001, 0x1019, 0x101A);
//  - records inside the database section (0x2004 to 0x2036), which the extension rewrites when it
//    points a report at a folder.
// The report engine's own records (0x5000 to 0x50FF, a range no record here uses) are the engine's
// business and are declared beside its report-file model.  docs/report-files.md describes every
// record.  Texts are stored with their terminating zero byte
// (the record length counts it); numbers are little-endian.
#pragma once

#include <cstdint>

namespace qv::report {

// ---- Top-level records the extension knows --------------------------------------------------------
inline constexpr uint16_t kTagDatabaseSection = 0x1001;  // nested record sequence, below
inline constexpr uint16_t kTagTitle = 0x1019;            // text
inline constexpr uint16_t kTagComments = 0x101A;         // text

// ---- Records of the database section --------------------------------------------------------------
inline constexpr uint16_t kTagTableLocation = 0x2004;     // text: the table path
inline constexpr uint16_t kTagFieldCount = 0x2007;        // 16-bit number of stored fields
inline constexpr uint16_t kTagFieldName = 0x2008;         // text: one stored field's name
inline constexpr uint16_t kTagFieldDescription = 0x2009;  // nine 16-bit words
inline constexpr uint16_t kTagIndexCount = 0x200A;        // 16-bit number of stored indexes
inline constexpr uint16_t kTagIndexDescription = 0x200B;  // seven 16-bit words
inline constexpr uint16_t kTagIndexKeyField = 0x200C;     // 16-bit key field number
inline constexpr uint16_t kTagTableAlias = 0x2011;        // text: alias in field references
inline constexpr uint16_t kTagServerType = 0x2019;        // text: the database the report reads
inline constexpr uint16_t kTagProfileName = 0x201A;       // text: the profile to log on to
inline constexpr uint16_t kTagServerPath = 0x201B;        // text: the table path given at logon
inline constexpr uint16_t kTagDateOption = 0x2036;        // at least 8 bytes: date option record

inline constexpr uint16_t kFieldDescriptionSize = 18;
inline constexpr uint16_t kIndexDescriptionSize = 14;
inline constexpr uint16_t kDateOptionSize = 8;
// The byte offset of the date option record's word that is 0 when dates are read as text.
inline constexpr uint16_t kDateOptionFormOffset = 6;

// The server type of reports on mail folders and address books.
inline constexpr char kExchangeServerType[] = "Exchange Folders/Address Book";

}  // namespace qv::report
