// The title and comments of a report file: the top-level text records that the report dialogs
// show and edit.  New ones stand directly after the file's first record, the title first.
#include <new>

#include "extension/reportfiles/report_file.h"
#include "extension/reportfiles/report_rewrite.h"
#include "qv/report_file_tags.h"

using namespace qv::report;

int ReportFile::ReadSummary(std::optional<std::string>& title,
                            std::optional<std::string>& comments) const {
  RecordStream* in = nullptr;
  if (OpenFileStream(path_, OF_READ, OF_SHARE_DENY_WRITE, &in) != RS_OK) return 0;
  OwnedStream input(in);
  RecordCursor records(in);
  // The comments end the reading: a title after them is not the report's.
  while (records.Next() == RecordCursor::Step::kRecord) {
    const WORD tag = records.tag();
    if (tag != kTagTitle && tag != kTagComments) continue;
    std::optional<std::string>& text = tag == kTagTitle ? title : comments;
    try {
      text = records.text();
    } catch (const std::bad_alloc&) {
      text.reset();
    }
    if (tag == kTagComments) break;
  }
  return 1;
}

int ReportFile::WriteSummary(const char* title, const char* comments) {
  const auto write = [&](size_t index, RecordCursor& record, RecordStream& out) -> RsResult {
    if (index == 0) {
      RsResult result = CopyRecord(record, out);
      if (result == RS_OK && title != nullptr) result = WriteTextRecord(out, kTagTitle, title);
      if (result == RS_OK && comments != nullptr) {
        result = WriteTextRecord(out, kTagComments, comments);
      }
      return result;
    }
    if (record.tag() == kTagTitle || record.tag() == kTagComments) return RS_OK;
    return CopyRecord(record, out);
  };
  try {
    return RewriteReport(path_, path_, [&](const char* source, const char* destination) {
      // A file without a first record has no place for the texts.
      return CopyRecords(source, destination, write) > 0;
    });
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
