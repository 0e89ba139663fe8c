// Fuzz target for the designer's edit script: any bytes, read as lines and done in turn to a
// small report of an Inbox.
//
// A line that is refused says why and leaves the report exactly as it was; a line that is done
// leaves every object handle unique and every column shown once, as a value with its heading.
// A violation aborts, which the fuzzer reports.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "report_edits.h"
#include "reportfile/engine_record_tags.h"

namespace {

using qv::report::ObjectKind;
using qv::report::ReportDefinition;

void Check(bool holds) {
  if (!holds) abort();
}

ReportDefinition InboxReport() {
  ReportDefinition r;
  r.database.emplace();
  r.database->serverType = "Exchange Folders/Address Book";
  r.database->alias = "Inbox";
  for (const char* name : {"From", "Subject", "Unread", "Size"}) {
    qv::report::StoredField field;
    field.name = name;
    field.fieldType = std::string_view(name) == "Unread" ? 8 : 11;
    field.length = 40;
    r.database->fields.push_back(field);
  }
  r.objects = {{ObjectKind::kField, 1, "From", qv::report::kSectionDetails, 0, 0, 4800},
               {ObjectKind::kHeading, 2, "From", qv::report::kSectionPageHeader, 3, 0, 4800}};
  return r;
}

void CheckColumns(const ReportDefinition& r) {
  std::set<uint32_t> handles;
  std::multiset<std::string> values, headings;
  for (const auto& o : r.objects) {
    Check(o.handle != 0 && handles.insert(o.handle).second);
    (o.kind == ObjectKind::kField ? values : headings).insert(o.fieldName);
  }
  Check(values == headings);
  Check(std::set<std::string>(values.begin(), values.end()).size() == values.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ReportDefinition report = InboxReport();
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const ReportDefinition before = report;
    std::string error;
    const auto result = qv::designer::ApplyEdit(report, line, &error);
    if (result == qv::designer::EditResult::kRefused) {
      Check(!error.empty());
      Check(report == before);
    } else if (result != qv::designer::EditResult::kEdited) {
      Check(report == before);
    }
    CheckColumns(report);
  }
  return 0;
}
