/*
 * Turns the current view of a mail folder into a report file. CreateReportFromView settles which
 * report to start from, points its tables at the folder and writes the field lists. If the folder
 * has a view message, ApplyView then reads it and edits the finished file through a print-library
 * job: fields, sort order, groups and selection formula, saved in place. The order matters,
 * because the job opens the file that the earlier steps wrote. The search key resolver is shared
 * by the process and has an address book only while the view is applied.
 */
#include "extension/view/view_to_report.h"

#include <qvpe32.h>

#include <algorithm>
#include <optional>
#include <string>

#include "extension/reportfiles/report_file.h"
#include "extension/shell/extension_messages.h"
#include "extension/shell/extension_state.h"
#include "extension/view/current_view.h"
#include "extension/view/search_key_resolver.h"
#include "extension/view/selection_formula.h"

namespace {

using namespace view_layout;

constexpr char kCannotWriteReport[] = "Cannot write report to disk.";
constexpr char kCannotReadDescriptor[] = "View Descriptor reading error.";
constexpr char kCannotReadReport[] = "Cannot read RPT File.";
constexpr char kSelectsMore[] =
    "Part of the view's filter cannot be expressed as a selection formula, so it was left out: "
    "the report selects more messages than the view shows.";

// Returned by FindFieldValueType when no field has the name; SetGroups then skips the level.
constexpr WORD kNoFieldType = 255;
constexpr WORD kBooleanFieldType = 8;
constexpr WORD kDetailsSection = 4000;
constexpr WORD kPageHeaderSection = 2000;
constexpr SHORT kHeadingTop = 3;
constexpr int64_t kTwipsPerUnit = 20;
constexpr int64_t kUnitsPerCharacter = 6;
constexpr int64_t kFieldGap = 40;
// The largest SHORT, which is what the print library takes for widths and positions.
constexpr int64_t kMaxTwips = 32767;
constexpr LONG kDatesAsText = 1;

void ShowViewMessage(const char* text) {
  ShowExtensionMessage(GetActiveWindow(), text, MB_ICONEXCLAMATION);
}

// Gives {alias.name}, for example {Mail.Subject}. A missing alias or name leaves its part empty.
std::string FieldReference(const char* alias, const std::optional<std::string>& name) {
  return std::string("{") + (alias ? alias : "") + "." + name.value_or("") + "}";
}

// The column's field width in twips: characters of the heading or the column's width, whichever
// is larger, in the column's unit.
SHORT ColumnWidth(const ViewColumn& column, size_t headingLength) {
  // Signed 64-bit values, so that a negative width compares correctly with the length and the
  // products cannot overflow.
  const int64_t length = static_cast<int64_t>(headingLength);
  const int64_t width = column.width;
  const int64_t twips = (column.flags & kColumnWidthInCharacters)
                            ? std::max(kUnitsPerCharacter * length, width) * kTwipsPerUnit
                            : std::max(length, width) * kUnitsPerCharacter * kTwipsPerUnit;
  // Without the flag both numbers count characters of 120 twips: a 10-character heading with width
  // 4 gives 1200. With it the width is in units of 20 twips: a 4-character heading with width 20
  // gives max(24, 20) * 20 = 480. The limits keep the cast exact and an empty column at least 1
  // wide.
  return static_cast<SHORT>(std::clamp<int64_t>(twips, 1, kMaxTwips));
}

void SetSortField(WORD job, const ViewDescriptor& view, const char* alias) {
  const ULONG sort = view.SortColumn();
  // Also covers a view without columns, where any index is out of range.
  if (sort >= view.ColumnCount()) return;
  const ViewColumn& column = view.Column(sort);
  EngineSetSortField(job, 0, FieldReference(alias, column.heading).c_str(),
                     (column.flags & kColumnDescending) ? 0 : 1);
}

void SetGroups(WORD job, const ViewDescriptor& view, const TableSourceBase& tableSource,
               const char* alias) {
  // Level k groups on column k; levels past the last column have none and are skipped, and the
  // print library numbers levels in 16 bits.
  const uint64_t last = std::min<uint64_t>({view.GroupCount(), view.ColumnCount() - 1ull, 0x10000});
  // With no columns the subtraction above wraps to a huge number, so the count is tested again
  // here.
  for (uint64_t k = 1; k <= last && view.ColumnCount() > 0; ++k) {
    const ViewColumn& column = view.Column(static_cast<ULONG>(k));
    const char* name = column.heading ? column.heading->c_str() : nullptr;
    const WORD type = FindFieldValueType(tableSource, name);
    // The level is left out but later ones keep their numbers.
    if (type == kNoFieldType) continue;
    const WORD condition = type == kBooleanFieldType ? 1 : 0;
    // Bit k - 1 belongs to level k. The mask has 32 bits, and a shift by more than 31 would be
    // undefined, so deeper levels get 0.
    const WORD direction = k <= 32 ? (view.GroupDirections() >> (k - 1)) & 1 : 0;
    EngineSetGroup(job, static_cast<WORD>(k - 1), FieldReference(alias, column.heading).c_str(),
                   condition, direction);
  }
}

void SetSelectionFormula(WORD job, const ViewDescriptor& view, const TableSourceBase& tableSource,
                         const char* alias) {
  if (view.Restriction() == nullptr) return;
  bool selectsMore = false;
  const std::optional<std::string> formula =
      BuildSelectionFormula(view.Restriction(), tableSource, alias, selectsMore);
  // Without a formula, the one already in the report stays as it is.
  if (formula && !formula->empty()) EngineSetSelectionFormula(job, formula->c_str());
  if (selectsMore) ShowViewMessage(kSelectsMore);
}

// Reads the view and edits the report with it; every failure is told to the user.
void ApplyView(const char* reportPath, LPMESSAGE viewMessage, const ReportFile& report,
               const TableSourceBase& tableSource) {
  ViewDescriptor view;
  // A view without a filter returns 1, which is a success and goes on.
  if (FAILED(view.ReadViewDescriptor(viewMessage))) {
    ShowViewMessage(kCannotReadDescriptor);
    return;
  }
  std::string alias;
  if (!report.ReadTableAlias(alias)) {
    ShowViewMessage(kCannotReadReport);
    return;
  }
  if (!ApplyViewToReport(reportPath, view, tableSource, alias.c_str())) {
    ShowViewMessage(kCannotWriteReport);
  }
}

}  // namespace

// The number is in the upper 16 bits and counts only if the flag is set: 3 gives persona3.rpt,
// while 0 or 7 falls back to persona1.rpt.
std::string PersonaTemplatePath(const std::string& templateDirectory, ULONG viewFlags) {
  ULONG number = 1;
  if (viewFlags & kViewHasTemplate) {
    const ULONG chosen = viewFlags >> 16;
    if (chosen >= 1 && chosen <= 4) number = chosen;
  }
  return templateDirectory + "/persona" + std::to_string(number) + ".rpt";
}

// The first match wins, ignoring case. A null name finds a field whose name is empty; an empty
// name that is not null finds nothing.
WORD FindFieldValueType(const TableSourceBase& tableSource, const char* fieldName) {
  for (const auto& field : tableSource.fields) {
    const bool matches = fieldName == nullptr ? field->name.empty()
                                              : !field->name.empty() &&
                                                    lstrcmpiA(field->name.c_str(), fieldName) == 0;
    if (matches) return field->fieldType;
  }
  return kNoFieldType;
}

void PlaceColumnFields(WORD job, const ViewDescriptor& view) {
  // Columns run from left to right starting with column 1; column 0 is not placed. Widths of 1200
  // and 480 put the next columns at 0, 1240 and 1760.
  int64_t left = 0;
  for (ULONG i = 1; i < view.ColumnCount(); ++i) {
    const ViewColumn& column = view.Column(i);
    const std::string name = column.heading.value_or("");
    const DWORD field = EngineAddFieldObject(job, name.c_str());
    // A field the library does not accept gets no heading and takes up no space.
    if (field == 0) continue;
    const DWORD heading = EngineAddHeadingObject(job, name.c_str());
    const SHORT width = ColumnWidth(column, name.size());
    EngineSetObjectWidth(job, field, width);
    EngineSetObjectWidth(job, heading, width);
    const auto x = static_cast<SHORT>(left);
    EngineSetObjectPosition(job, field, kDetailsSection, 0, x);
    EngineSetObjectPosition(job, heading, kPageHeaderSection, kHeadingTop, x);
    // Columns past the right end of the print library's range pile up at its edge.
    left = std::min(left + width + kFieldGap, kMaxTwips);
  }
}

int ApplyViewToReport(const char* reportPath, const ViewDescriptor& view,
                      const TableSourceBase& tableSource, const char* alias) {
  const WORD job = EngineOpenJob(reportPath);
  if (job == 0) return 0;
  PlaceColumnFields(job, view);
  SetSortField(job, view, alias);
  SetGroups(job, view, tableSource, alias);
  SetSelectionFormula(job, view, tableSource, alias);
  // The print library writes the report beside it and renames it over the old one, so the old
  // one stays until the new one is whole.
  const BOOL saved = EngineSaveReport(job, reportPath);
  // Closed whether or not the save worked, so the job is not left open.
  EngineCloseJob(job);
  return saved ? 1 : 0;
}

int CreateReportFromView(const char* reportPath, const char* templatePath, const char* profileName,
                         const char* folderPath, LPMAPISESSION session, LPMAPIFOLDER folder) {
  ReportFile report(reportPath);
  MapiTableSource tableSource;

  MapiPtr<IMessage> viewMessage;
  ULONG viewFlags = 0;
  if (FAILED(GetCurrentView(session, folder, viewMessage, viewFlags))) return 0;

  std::optional<std::string> source;
  // A folder without a view message gets a persona template. Otherwise the caller's template is
  // copied, or, with none given, the report already at reportPath is changed in place.
  if (!viewMessage) {
    source = PersonaTemplatePath(ExtensionState().templateDirectory, viewFlags);
  } else if (templatePath) {
    source = templatePath;
  }

  if (!ReportFile::OpenFolderTableSource(session, folder, kDatesAsText, tableSource)) return 0;
  const int located = source
                          ? report.CopyWithTableLocation(source->c_str(), profileName, folderPath)
                          : report.SetTableLocation(profileName, folderPath);
  // The field lists are written only once the table location is set.
  if (!located || !report.WriteFieldLists(tableSource)) {
    ShowViewMessage(kCannotWriteReport);
    return 0;
  }
  // From here on the report is usable, so the result is 1 even if applying the view fails;
  // ApplyView tells the user.
  if (!viewMessage) return 1;

  MapiPtr<IAddrBook> addressBook;
  const bool haveAddressBook =
      SUCCEEDED(session->OpenAddressBook(0, nullptr, 0, addressBook.put()));
  if (haveAddressBook) ProcessSearchKeyResolver().Attach(addressBook.get());
  ApplyView(reportPath, viewMessage.get(), report, tableSource);
  // Must come before addressBook releases the object at the end of the function. ApplyView returns
  // normally on its failures, so this line is still reached.
  if (haveAddressBook) ProcessSearchKeyResolver().Detach();
  return 1;
}
