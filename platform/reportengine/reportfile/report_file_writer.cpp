// Writing a report file: the record builders of each kind, the nested sections, then the
// temporary file that replaces the report file once it is complete.
#include "report_file_writer.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "extension/reportfiles/record_files.h"
#include "record_bytes.h"
#include "reportfile/engine_record_tags.h"

namespace qv::report {
namespace {

// Writes records to one stream and remembers the first failure, so that a sequence of writes
// reads as one statement each and is checked once.
class RecordSink {
 public:
  // The sink only borrows the stream. The caller owns it, keeps it open while records are written,
  // and closes it afterwards.
  explicit RecordSink(RecordStream* stream) : stream_(stream) {}

  void Write(uint16_t tag, const RecordBuilder& builder) {
    const auto& bytes = builder.bytes();
    if (bytes.size() > kMaxRecordLength) {
      failed_ = true;
      return;
    }
    Write(tag, bytes.data(), bytes.size());
  }
  void Write(uint16_t tag, const uint8_t* data, size_t size) {
    // After a failure nothing more goes to the stream, so callers can run on to the end and ask
    // ok() once.
    if (failed_) return;
    // The size is checked before the cast because a WORD would keep only its low 16 bits: a size
    // of 65537 would be written as 1. Empty data is passed as null, since the pointer of an empty
    // vector is not meant to be read.
    if (size > kMaxRecordLength ||
        stream_->WriteRecord(tag, static_cast<WORD>(size), size == 0 ? nullptr : data) != RS_OK) {
      failed_ = true;
    }
  }
  // An unset text writes no record, while a set but empty one does, so the file tells the two
  // apart.
  void Text(uint16_t tag, const std::optional<std::string>& text) {
    if (text) Write(tag, RecordBuilder().Text(*text));
  }
  void Raw(const RawRecord& record) { Write(record.tag, record.data.data(), record.data.size()); }
  void Fail() { failed_ = true; }
  bool ok() const { return !failed_; }

 private:
  RecordStream* stream_;
  bool failed_ = false;
};

// Builds a nested section with `fill` through a block writer, then writes it as one record.
template <typename Fill>
void WriteNested(RecordSink& sink, uint16_t tag, Fill fill) {
  // Declared before the writer, so the writer is destroyed first and never outlives the block it
  // writes into, even if fill throws.
  ScopedBlock block;
  RecordStream* raw = nullptr;
  if (CreateBlockWriter(block.ref(), &raw) != RS_OK) {
    sink.Fail();
    return;
  }
  OwnedStream writer(raw);
  // The inner sink has its own failure flag, which has to be handed to the outer sink below;
  // otherwise a broken section would go unnoticed.
  RecordSink inner(writer.get());
  fill(inner);
  // Closing the writer cuts the block to the records written.
  if (CloseStream(writer.release()) != RS_OK || !inner.ok()) {
    // The close is tested first in the condition, so the writer is closed whether or not a record
    // failed. Nothing of a failed section reaches the outer stream.
    sink.Fail();
    return;
  }
  // Size and data are valid only after the close. The outer sink applies the record limit to the
  // section as a whole here.
  sink.Write(tag, block.data(), block.size());
}

void WriteDatabaseSection(RecordSink& sink, const DatabaseSection& section) {
  WriteNested(sink, kTagDatabaseSection, [&](RecordSink& out) {
    out.Text(kTagServerType, section.serverType);
    out.Text(kTagProfileName, section.profileName);
    out.Text(kTagServerPath, section.serverPath);
    out.Text(kTagTableLocation, section.tableLocation);
    out.Text(kTagTableAlias, section.alias);
    if (section.dateOption) {
      out.Write(kTagDateOption, section.dateOption->data(), section.dateOption->size());
    }
    // The flag lets an empty list be stored as a count of 0, which differs from having no list. A
    // list with fields is written even if the flag is not set.
    if (section.hasFieldList || !section.fields.empty()) {
      // The count is a single word, so 65536 fields would be stored as 0. After Fail the writes
      // below do nothing.
      if (section.fields.size() > 0xFFFF) out.Fail();
      out.Write(kTagFieldCount, RecordBuilder().Word(static_cast<uint16_t>(section.fields.size())));
      // Stored from the table's last field to its first.
      for (auto field = section.fields.rbegin(); field != section.fields.rend(); ++field) {
        // Every name is followed directly by its description of nine words, 18 bytes; the reader
        // refuses a name without one or a description of 16 bytes.
        out.Write(kTagFieldName, RecordBuilder().Text(field->name));
        out.Write(kTagFieldDescription, RecordBuilder()
                                            .Word(field->fieldType)
                                            .Word(field->length)
                                            .Word(field->constant1)
                                            .Word(field->reserved12)
                                            .Word(field->reserved14)
                                            .Word(field->mapiType)
                                            .Word(field->recordOffset)
                                            .Word(field->width)
                                            .Word(field->mapiId));
      }
    }
    if (section.hasIndexList || !section.indexes.empty()) {
      if (section.indexes.size() > 0xFFFF) out.Fail();
      out.Write(kTagIndexCount,
                RecordBuilder().Word(static_cast<uint16_t>(section.indexes.size())));
      for (const StoredIndex& index : section.indexes) {
        // The words stand in file order, which is not the order of the numbers in the member
        // names: reserved14 comes after reserved18. The key field follows in a record of its own.
        out.Write(kTagIndexDescription, RecordBuilder()
                                            .Word(index.reserved0)
                                            .Word(index.keyCount)
                                            .Word(index.reserved16)
                                            .Word(index.reserved18)
                                            .Word(index.reserved14)
                                            .Word(index.reserved28)
                                            .Word(index.reserved30));
        out.Write(kTagIndexKeyField, RecordBuilder().Word(index.keyField));
      }
    }
    // Unknown records keep their order among themselves but not their place between the known
    // ones.
    for (const RawRecord& record : section.unknownRecords) out.Raw(record);
  });
}

void WriteLinkedTable(RecordSink& sink, const LinkedTable& table) {
  WriteNested(sink, kTagLinkedTable, [&](RecordSink& out) {
    // These four texts are not optional, so all four records are written even when a text is
    // empty.
    out.Write(kTagLinkedLocation, RecordBuilder().Text(table.tableLocation));
    out.Write(kTagLinkedAlias, RecordBuilder().Text(table.alias));
    out.Write(kTagLinkedJoinField, RecordBuilder().Text(table.joinField));
    out.Write(kTagLinkedKeyField, RecordBuilder().Text(table.keyField));
  });
}

void WriteDefinition(RecordSink& sink, const ReportDefinition& definition) {
  RecordBuilder header;
  // The magic goes in as plain bytes without a closing zero. The version comes from the
  // definition, so a rewritten file keeps the version it was read with.
  header.Bytes(reinterpret_cast<const uint8_t*>(kFileMagic), sizeof kFileMagic)
      .Word(definition.formatVersion);
  sink.Write(kTagFileHeader, header);
  sink.Text(kTagTitle, definition.title);
  sink.Text(kTagComments, definition.comments);
  if (definition.database) WriteDatabaseSection(sink, *definition.database);
  if (definition.options) {
    sink.Write(kTagOptions, RecordBuilder()
                                .Word(definition.options->confirmLargeResult)
                                .Word(definition.options->largeResultLimit));
  }
  if (definition.linkedTable) WriteLinkedTable(sink, *definition.linkedTable);
  for (const ReportObject& object : definition.objects) {
    // The tag alone carries the kind, so the data has the same layout for both. Writing from one
    // list keeps fields and headings in their common order.
    sink.Write(object.kind == ObjectKind::kField ? kTagFieldObject : kTagHeadingObject,
               RecordBuilder()
                   .Long(object.handle)
                   .Word(object.section)
                   .Word(static_cast<uint16_t>(object.top))
                   .Word(static_cast<uint16_t>(object.left))
                   .Word(static_cast<uint16_t>(object.width))
                   .Text(object.fieldName));
  }
  for (const SortField& sort : definition.sortFields) {
    // The direction has to be exactly 0 or 1, as the reader treats a sort direction of 2 as
    // damage.
    sink.Write(kTagSortField, RecordBuilder().Word(sort.ascending ? 1 : 0).Text(sort.field));
  }
  for (const Group& group : definition.groups) {
    sink.Write(
        kTagGroup,
        RecordBuilder().Word(group.condition).Word(group.ascending ? 1 : 0).Text(group.field));
  }
  sink.Text(kTagSelectionFormula, definition.selectionFormula);
  for (const Summary& summary : definition.summaries) {
    sink.Write(kTagSummary, RecordBuilder()
                                .Word(static_cast<uint16_t>(summary.kind))
                                .Word(summary.groupLevel)
                                .Text(summary.field));
  }
  for (const RawRecord& record : definition.unknownRecords) sink.Raw(record);
}

// Creates a new file beside `path` for the new contents; the name is unique in this process and,
// through the creation that refuses existing files, among all writers.
RsResult CreateTemporaryBeside(const std::string& path, std::string* temporary,
                               RecordStream** stream) {
  // Shared by all calls in the process and atomic, so writes on two threads get different numbers.
  // For "report.rpt" in process 1234 the first name is "report.rpt.1234-0.tmp".
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = path + "." + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(counter.fetch_add(1)) + ".tmp";
    const RsResult created =
        CreateFileStream(temporary->c_str(), OF_READWRITE, OF_SHARE_DENY_WRITE, stream);
    // Only a name already taken, such as one left by a killed process with the same id, leads to
    // another try. Any other result, success included, ends the loop.
    if (created != RS_EXISTS) return created;
  }
  return RS_EXISTS;
}

}  // namespace

ReportFileResult WriteReportFile(const std::string& path, const ReportDefinition& definition) {
  std::string temporary;
  RecordStream* raw = nullptr;
  // No temporary file was created in this case, so there is nothing to remove.
  if (CreateTemporaryBeside(path, &temporary, &raw) != RS_OK) return ReportFileResult::kWriteFailed;
  OwnedStream stream(raw);
  RecordSink sink(stream.get());
  WriteDefinition(sink, definition);
  // The close has to come before the rename, and its result counts like that of a write. release()
  // gives up ownership, so the stream is not closed a second time on return.
  const bool closed = CloseStream(stream.release()) == RS_OK;
  // The new file replaces the old one in one step, so the path always holds a whole file.
  std::error_code error;
  if (sink.ok() && closed) {
    // The temporary file lies in the directory of the target, so the rename stays within one file
    // system and needs no copying.
    std::filesystem::rename(temporary, path, error);
    if (!error) return ReportFileResult::kOk;
  }
  // Reached after a failed record, close or rename alike. The outcome of the removal does not
  // change the result.
  std::filesystem::remove(temporary, error);
  return ReportFileResult::kWriteFailed;
}

}  // namespace qv::report
