/*
 * Keeps report definitions in memory under job numbers, edits them there and writes one to disk
 * only in Save. Each edit looks its job up through Find, checks all its arguments and only then
 * changes the definition, so a refused call leaves nothing half done. Sort and group keys pass
 * through CheckedKey first, where an empty result means refusal. OpenJob needs a preceding Open,
 * and Close discards every job along with its unsaved edits.
 */
#include "print_jobs.h"

#include <algorithm>
#include <string>

#include "reportfile/engine_record_tags.h"
#include "reportfile/report_file_reader.h"
#include "reportfile/report_file_writer.h"
#include "reportfile/strings_nocase.h"

namespace qv::pe32 {
namespace {

// Twips per character of a new object's default width.
constexpr int kTwipsPerCharacter = 120;
// Characters of a new field object's default width at most.
constexpr int kDefaultWidthLimit = 30;

bool IsSectionCode(uint16_t section) {
  switch (section) {
    case report::kSectionReportHeader:
    case report::kSectionPageHeader:
    case report::kSectionGroupHeader:
    case report::kSectionDetails:
    case report::kSectionGroupFooter:
    case report::kSectionReportFooter:
      return true;
    default:
      return false;
  }
}

// Replaces the entry at `position`, or adds one at the end when the position is past the last.
template <typename T>
void SetAt(std::vector<T>& entries, uint16_t position, T entry) {
  // A position past the end leaves no gap: position 5 in a list of one entry is stored at index 1.
  // Callers are not told the index actually used.
  if (position < entries.size()) {
    entries[position] = std::move(entry);
  } else {
    entries.push_back(std::move(entry));
  }
}

}  // namespace

std::string CheckedKey(const report::ReportDefinition& report, std::string_view key) {
  std::string alias;
  std::string name;
  // Text that does not parse as a field reference is returned unchanged as a formula. An empty key
  // that does not parse comes back empty, which the callers treat as a refusal.
  if (!report::ParseFieldReference(key, &alias, &name)) return std::string(key);
  if (!report.database) return {};
  const std::string own_alias = report.database->alias.value_or("");
  // With the alias Folder, "{Inbox.From}" is refused even though From exists.
  if (!alias.empty() && !report::EqualsNoCase(alias, own_alias)) return {};
  const report::StoredField* field = report.database->FindField(name);
  if (field == nullptr) return {};
  // The field name takes its stored spelling, while an alias that was given keeps the caller's:
  // "{folder.FROM}" yields alias folder and name From.
  return report::FieldReference(alias.empty() ? own_alias : alias, field->name);
}

bool PrintJobs::Open() {
  open_ = true;
  return true;
}

void PrintJobs::Close() {
  jobs_.clear();
  open_ = false;
}

uint16_t PrintJobs::OpenJob(const std::string& path) {
  if (!open_) return 0;
  // Finds the lowest free number. The map iterates in ascending order, so the first key that
  // differs from the count marks a gap: with jobs 1, 2 and 4 open, the result is 3. The test
  // against UINT16_MAX comes before the increment, which would otherwise wrap to 0, the failure
  // value.
  uint16_t number = 1;
  for (const auto& [taken, unused] : jobs_) {
    if (taken != number) break;
    if (number == UINT16_MAX) return 0;
    ++number;
  }
  // Read into a local first, so a file that cannot be read leaves no entry in the map.
  report::ReportDefinition definition;
  if (report::ReadReportFile(path, &definition) != report::ReportFileResult::kOk) return 0;
  jobs_.emplace(number, std::move(definition));
  return number;
}

void PrintJobs::CloseJob(uint16_t job) { jobs_.erase(job); }

// The pointer stays valid while other jobs open and close, since std::map does not move its
// elements; it dangles once this job is closed.
report::ReportDefinition* PrintJobs::Find(uint16_t job) {
  const auto found = jobs_.find(job);
  return found == jobs_.end() ? nullptr : &found->second;
}

bool PrintJobs::SetSortField(uint16_t job, uint16_t position, std::string_view reference,
                             uint16_t direction) {
  report::ReportDefinition* report = Find(job);
  if (report == nullptr || direction > 1) return false;
  std::string checked = CheckedKey(*report, reference);
  if (checked.empty()) return false;
  SetAt(report->sortFields, position, report::SortField{std::move(checked), direction == 1});
  return true;
}

bool PrintJobs::SetGroup(uint16_t job, uint16_t level, std::string_view reference,
                         uint16_t condition, uint16_t direction) {
  report::ReportDefinition* report = Find(job);
  if (report == nullptr || direction > 1 || condition > 1) return false;
  std::string checked = CheckedKey(*report, reference);
  if (checked.empty()) return false;
  SetAt(report->groups, level, report::Group{std::move(checked), condition, direction == 1});
  return true;
}

bool PrintJobs::SetSelectionFormula(uint16_t job, std::string_view formula) {
  report::ReportDefinition* report = Find(job);
  if (report == nullptr) return false;
  // An empty formula clears the optional, so the report has no selection instead of an empty one.
  if (formula.empty()) {
    report->selectionFormula.reset();
  } else {
    report->selectionFormula = std::string(formula);
  }
  return true;
}

bool PrintJobs::Save(uint16_t job, const std::string& path) {
  const report::ReportDefinition* report = Find(job);
  return report != nullptr &&
         report::WriteReportFile(path, *report) == report::ReportFileResult::kOk;
}

uint32_t PrintJobs::AddObject(uint16_t job, report::ObjectKind kind, std::string_view fieldName) {
  report::ReportDefinition* report = Find(job);
  if (report == nullptr || !report->database) return 0;
  const report::StoredField* field = report->database->FindField(fieldName);
  if (field == nullptr) return 0;
  report::ReportObject object;
  object.kind = kind;
  object.handle = report->NextObjectHandle();
  // Handle 0 tells callers that nothing was added, so an object cannot be stored under it.
  if (object.handle == 0) return 0;
  object.fieldName = field->name;
  // A field is sized by its stored length, a heading by its name. Length 254 gives 30 * 120 = 3600
  // twips, and the heading "Subject" gives 7 * 120 = 840. The clamp below also raises a length of
  // 0 to one character and keeps the product within int16_t.
  const int characters = kind == report::ObjectKind::kField
                             ? std::min<int>(field->length, kDefaultWidthLimit)
                             : static_cast<int>(field->name.size());
  object.section =
      kind == report::ObjectKind::kField ? report::kSectionDetails : report::kSectionPageHeader;
  object.width =
      static_cast<int16_t>(std::clamp(characters, 1, kDefaultWidthLimit) * kTwipsPerCharacter);
  report->objects.push_back(std::move(object));
  return report->objects.back().handle;
}

bool PrintJobs::SetObjectWidth(uint16_t job, uint32_t object, int16_t width) {
  report::ReportDefinition* report = Find(job);
  report::ReportObject* found = report == nullptr ? nullptr : report->FindObject(object);
  if (found == nullptr || width <= 0) return false;
  found->width = width;
  return true;
}

bool PrintJobs::SetObjectPosition(uint16_t job, uint32_t object, uint16_t section, int16_t top,
                                  int16_t left) {
  report::ReportDefinition* report = Find(job);
  report::ReportObject* found = report == nullptr ? nullptr : report->FindObject(object);
  // All arguments are checked before the first assignment, so a bad left value cannot leave a new
  // section behind.
  if (found == nullptr || !IsSectionCode(section) || top < 0 || left < 0) return false;
  found->section = section;
  found->top = top;
  found->left = left;
  return true;
}

}  // namespace qv::pe32
