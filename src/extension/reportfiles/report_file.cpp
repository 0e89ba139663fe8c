// The report-file operations that point a report at a folder: its location, its stored field and
// index lists, and the two settings read out of its database section.  The summary (title and
// comments) is in report_summary.cpp.
//
//  - reading one record of the database section
//  - rewriting the database section: the location, field-id and field-list transforms
//  - the table source over a folder
//  - the operations of ReportFile
#include "extension/reportfiles/report_file.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <mapi/mapi_holders.h>

#include "extension/reportfiles/report_rewrite.h"
#include "extension/shell/extension_messages.h"
#include "qv/report_file_tags.h"

using namespace qv::report;

namespace {

WORD WordAt(const BYTE* data, size_t index) {
  return static_cast<WORD>(data[2 * index] | (data[2 * index + 1] << 8));
}

void PutWord(BYTE* data, size_t index, WORD value) {
  data[2 * index] = static_cast<BYTE>(value & 0xFF);
  data[2 * index + 1] = static_cast<BYTE>(value >> 8);
}

RsResult WriteWordRecord(RecordStream& destination, WORD tag, WORD value) {
  BYTE bytes[2];
  PutWord(bytes, 0, value);
  return destination.WriteRecord(tag, sizeof bytes, bytes);
}

// Calls `found` with the first record `tag` of the file's database section; false when the file
// cannot be read or has no such section or record.
bool FindSectionRecord(const char* path, WORD tag,
                       const std::function<bool(const RecordCursor&)>& found) {
  RecordStream* in = nullptr;
  if (OpenFileStream(path, OF_READ, OF_SHARE_DENY_WRITE, &in) != RS_OK) return false;
  OwnedStream input(in);
  RecordCursor file(in);
  do {
    if (file.Next() != RecordCursor::Step::kRecord) return false;
  } while (file.tag() != kTagDatabaseSection);
  RecordStream* reader = nullptr;
  if (OpenBlockReader(file.block(), &reader) != RS_OK) return false;
  OwnedStream section(reader);
  RecordCursor records(reader, *file.block());
  do {
    if (records.Next() != RecordCursor::Step::kRecord) return false;
  } while (records.tag() != tag);
  return found(records);
}

// ---- Rewriting the database section --------------------------------------------------------------

// Writes one record of the database section into the new section, changed or not, or nothing.
using SectionWriter = std::function<RsResult(const RecordCursor& record, RecordStream& section)>;

// Writes the new database section for the section record `record` of the source file: each of its
// records through `write` into a new block, then that block as the destination's section record.
RsResult RewriteSection(RecordCursor& record, RecordStream& destination,
                        const SectionWriter& write) {
  RecordStream* reader = nullptr;
  RsResult result = OpenBlockReader(record.block(), &reader);
  if (result != RS_OK) return result;
  OwnedStream input(reader);
  RecordCursor records(reader, *record.block());
  ScopedBlock section;
  RecordStream* writer = nullptr;
  result = CreateBlockWriter(section.ref(), &writer);
  if (result != RS_OK) return result;
  OwnedStream output(writer);
  for (;;) {
    const RecordCursor::Step step = records.Next();
    if (step == RecordCursor::Step::kEnd) break;
    if (step == RecordCursor::Step::kDamaged) return RS_BAD_RECORD;
    result = write(records, *writer);
    if (result != RS_OK) return result;
  }
  // The writer cuts the block to the records written when it goes.
  result = CloseStream(output.release());
  if (result != RS_OK) return result;
  return section.size() == 0
             ? destination.WriteRecord(kTagDatabaseSection, 0, nullptr)
             : destination.WriteBlockRecord(kTagDatabaseSection, section.size(), section.data());
}

// Copies the report `source` to `destination` with a new database section; every other record is
// copied unchanged.
bool CopyReportRecords(const char* source, const char* destination, const SectionWriter& write) {
  return CopyRecords(source, destination, [&](size_t, RecordCursor& record, RecordStream& out) {
           return record.tag() == kTagDatabaseSection ? RewriteSection(record, out, write)
                                                      : CopyRecord(record, out);
         }) >= 0;
}

// Points the section at the folder.  A report of another database is refused with a message.
SectionWriter LocationTransform(const char* profileName, const char* folderPath) {
  return [=](const RecordCursor& record, RecordStream& out) -> RsResult {
    switch (record.tag()) {
      case kTagServerType: {
        const std::string serverType = record.text();
        if (lstrcmpiA(serverType.c_str(), kExchangeServerType) != 0) {
          ShowExtensionMessage(GetActiveWindow(),
                               std::string("The server type of the Report Template is not \"") +
                                   kExchangeServerType + "\".",
                               MB_ICONEXCLAMATION);
          return RS_FAILED;
        }
        return CopyRecord(record, out);
      }
      case kTagProfileName:
        return WriteTextRecord(out, kTagProfileName, profileName);
      case kTagServerPath:
      case kTagTableLocation:
        return WriteTextRecord(out, record.tag(), folderPath);
      default:
        return CopyRecord(record, out);
    }
  };
}

// The first field named `name`, compared without regard to case; null when there is none.
const FieldInfo* FindField(const FieldInfo* fields, uint16_t count, const std::string& name) {
  for (uint16_t i = 0; i < count; ++i) {
    if (fields[i].name != nullptr && lstrcmpiA(fields[i].name, name.c_str()) == 0) {
      return &fields[i];
    }
  }
  return nullptr;
}

// Gives each stored field the property id of the folder's field of its name, where that field has
// the same engine and property types.  A description too short to hold its words is copied as it
// stands.
SectionWriter FieldIdTransform(const FieldInfo* fields, uint16_t count) {
  auto named = std::make_shared<const FieldInfo*>(nullptr);
  return [=](const RecordCursor& record, RecordStream& out) -> RsResult {
    if (record.tag() == kTagFieldName) {
      *named = FindField(fields, count, record.text());
    } else if (record.tag() == kTagFieldDescription) {
      const FieldInfo* field = *named;
      *named = nullptr;
      if (field != nullptr && record.length() >= kFieldDescriptionSize &&
          WordAt(record.data(), 0) == field->fieldType &&
          WordAt(record.data(), 5) == field->mapiType) {
        BYTE description[kFieldDescriptionSize];
        std::memcpy(description, record.data(), sizeof description);
        PutWord(description, 8, field->mapiId);
        return out.WriteRecord(kTagFieldDescription, sizeof description, description);
      }
    }
    return CopyRecord(record, out);
  };
}

RsResult WriteFieldDescription(RecordStream& out, const FieldInfo& field) {
  const WORD words[] = {field.fieldType,    field.length,     1,
                        field.reserved12,   field.reserved14, field.mapiType,
                        field.recordOffset, field.width,      field.mapiId};
  static_assert(sizeof words == kFieldDescriptionSize);
  BYTE bytes[kFieldDescriptionSize];
  for (size_t i = 0; i < std::size(words); ++i) PutWord(bytes, i, words[i]);
  return out.WriteRecord(kTagFieldDescription, sizeof bytes, bytes);
}

RsResult WriteIndexDescription(RecordStream& out, const IndexEntry& entry) {
  const WORD words[] = {entry.reserved0,  entry.keyCount,   entry.reserved16, entry.reserved18,
                        entry.reserved14, entry.reserved28, entry.reserved30};
  static_assert(sizeof words == kIndexDescriptionSize);
  BYTE bytes[kIndexDescriptionSize];
  for (size_t i = 0; i < std::size(words); ++i) PutWord(bytes, i, words[i]);
  RsResult result = out.WriteRecord(kTagIndexDescription, sizeof bytes, bytes);
  if (result != RS_OK) return result;
  const WORD key = entry.keyCount > 0 && entry.keyFields != nullptr ? entry.keyFields[0] : 0;
  return WriteWordRecord(out, kTagIndexKeyField, key);
}

// Two 16-bit settings of the section that new field lists set back to 0.
constexpr WORD kTagClearedWithLists1 = 0x202A;
constexpr WORD kTagClearedWithLists2 = 0x202F;

// Records of the stored field and index lists, which go with the old lists.
bool BelongsToOldLists(WORD tag) {
  return tag == kTagFieldName || tag == kTagFieldDescription || tag == kTagIndexDescription ||
         tag == kTagIndexKeyField || (tag >= 0x2014 && tag <= 0x2017) ||
         (tag >= 0x202B && tag <= 0x202D) || (tag >= 0x2030 && tag <= 0x2035);
}

// Replaces the stored field and index lists by the table's, in the places of the old lists'
// counts; the fields are stored from the last to the first.
SectionWriter FieldListTransform(const FieldInfo* fields, uint16_t fieldCount,
                                 const IndexEntry* entries, uint16_t entryCount) {
  return [=](const RecordCursor& record, RecordStream& out) -> RsResult {
    const WORD tag = record.tag();
    if (tag == kTagFieldCount) {
      RsResult result = WriteWordRecord(out, kTagFieldCount, fieldCount);
      for (uint16_t i = fieldCount; result == RS_OK && i-- > 0;) {
        result = WriteTextRecord(out, kTagFieldName, fields[i].name);
        if (result == RS_OK) result = WriteFieldDescription(out, fields[i]);
      }
      return result;
    }
    if (tag == kTagIndexCount) {
      RsResult result = WriteWordRecord(out, kTagIndexCount, entryCount);
      for (uint16_t i = 0; result == RS_OK && i < entryCount; ++i) {
        result = WriteIndexDescription(out, entries[i]);
      }
      return result;
    }
    if (BelongsToOldLists(tag)) return RS_OK;
    if (tag == kTagClearedWithLists1 || tag == kTagClearedWithLists2) {
      return WriteWordRecord(out, tag, 0);
    }
    return CopyRecord(record, out);
  };
}

// The report at `path` rewritten in place with a new database section.
int RewriteSectionInPlace(const char* path, const SectionWriter& write) {
  return RewriteReport(path, path, [&](const char* source, const char* destination) {
    return CopyReportRecords(source, destination, write);
  });
}

// The folder table's field descriptions; freed at the end of the scope.
class FieldInfoArray {
 public:
  explicit FieldInfoArray(const MapiTableSource& source) : count_(source.FieldCount()) {
    if (DescribeFields(source, fields_) != resultOk) fields_ = nullptr;
  }
  ~FieldInfoArray() {
    if (fields_ != nullptr) FreeFieldInfos(fields_, count_);
  }
  FieldInfoArray(const FieldInfoArray&) = delete;
  FieldInfoArray& operator=(const FieldInfoArray&) = delete;

  bool valid() const { return fields_ != nullptr || count_ == 0; }
  const FieldInfo* fields() const { return fields_; }
  uint16_t count() const { return count_; }

 private:
  FieldInfo* fields_ = nullptr;
  uint16_t count_;
};

}  // namespace

// ---- ReportFile ----------------------------------------------------------------------------------

ReportFile::ReportFile(const char* path) {
  // A path cut to fit would name another file; one that does not fit names none.
  if (path != nullptr && std::strlen(path) < sizeof path_) std::strcpy(path_, path);
}

int ReportFile::ReadDatesAsText(LONG& datesAsText) const {
  try {
    return FindSectionRecord(path_, kTagDateOption,
                             [&](const RecordCursor& record) {
                               // A record too short to hold its word says nothing: it is
                               // refused, never read past its end.
                               if (record.length() < kDateOptionSize) return false;
                               datesAsText =
                                   WordAt(record.data(), kDateOptionFormOffset / 2) == 0 ? 1 : 0;
                               return true;
                             })
               ? 1
               : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int ReportFile::ReadTableAlias(std::string& alias) const {
  try {
    return FindSectionRecord(path_, kTagTableAlias,
                             [&](const RecordCursor& record) {
                               alias = record.text();
                               return true;
                             })
               ? 1
               : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int ReportFile::SetTableLocation(const char* profileName, const char* folderPath) {
  try {
    return RewriteSectionInPlace(path_, LocationTransform(profileName, folderPath));
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int ReportFile::CopyWithTableLocation(const char* sourcePath, const char* profileName,
                                      const char* folderPath) {
  if (sourcePath == nullptr || *sourcePath == '\0') return 0;
  try {
    const SectionWriter write = LocationTransform(profileName, folderPath);
    return RewriteReport(path_, sourcePath, [&](const char* source, const char* destination) {
      return CopyReportRecords(source, destination, write);
    });
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int ReportFile::OpenFolderTableSource(LPMAPISESSION session, LPMAPIFOLDER folder, LONG datesAsText,
                                      MapiTableSource& tableSource) {
  if (session == nullptr || folder == nullptr) return 0;
  MapiPtr<IMAPIFormMgr> formManager;
  if (FAILED(MAPIOpenFormMgr(session, formManager.put()))) return 0;
  LPSPropValue raw = nullptr;
  if (FAILED(HrGetOneProp(folder, PR_DISPLAY_NAME_A, &raw))) return 0;
  MapiBuffer<SPropValue, BoundMapiFree> displayName(raw);
  try {
    tableSource.AttachFolder(folder, displayName->Value.lpszA ? displayName->Value.lpszA : "");
    tableSource.datesAsText = datesAsText;
    // Without the forms' fields a folder's form-defined fields would be missing from the list.
    if (FAILED(tableSource.CollectForms(formManager.get()))) return 0;
    tableSource.BuildFields();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return tableSource.fields.empty() ? 0 : 1;
}

int ReportFile::RefreshFieldIds(LPMAPISESSION session, LPMAPIFOLDER folder, LONG datesAsText) {
  try {
    MapiTableSource tableSource;
    if (!OpenFolderTableSource(session, folder, datesAsText, tableSource)) return 0;
    const FieldInfoArray fields(tableSource);
    if (!fields.valid()) return 0;
    return RewriteSectionInPlace(path_, FieldIdTransform(fields.fields(), fields.count()));
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int ReportFile::ReplaceFieldLists(LPMAPISESSION session, LPMAPIFOLDER folder, LONG datesAsText) {
  try {
    MapiTableSource tableSource;
    if (!OpenFolderTableSource(session, folder, datesAsText, tableSource)) return 0;
    return WriteFieldLists(tableSource);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int ReportFile::WriteFieldLists(MapiTableSource& tableSource) {
  try {
    const FieldInfoArray fields(tableSource);
    if (!fields.valid()) return 0;
    IndexInfo indexes{};
    if (tableSource.FetchIndexInfo(indexes) != resultOk) return 0;
    const std::unique_ptr<IndexInfo, void (*)(IndexInfo*)> freeEntries(
        &indexes, [](IndexInfo* info) { FreeIndexEntries(info->entries, info->entryCount); });
    return RewriteSectionInPlace(path_, FieldListTransform(fields.fields(), fields.count(),
                                                           indexes.entries, indexes.entryCount));
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
