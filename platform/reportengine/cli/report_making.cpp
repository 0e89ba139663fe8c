/*
 * Turns a query into a saved report file. MakeReport reads the template into a definition, opens
 * the query's table and any linked one, resolves the columns against them, and points the
 * definition at the table. It writes that definition to a temporary copy, which the print library
 * opens, edits and saves as the output. Columns therefore take two routes: those of a linked table
 * go into the definition before the copy is written, those of the main table are added through the
 * print job afterwards.
 */
#include "report_making.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "close_names.h"
#include "driver_table.h"
#include "qvpe32.h"
#include "report_spec_file.h"
#include "reportfile/engine_record_tags.h"
#include "reportfile/report_file_reader.h"
#include "reportfile/report_file_writer.h"

namespace qv::cli {

using engine::EngineError;
using engine::RunStatus;

namespace {

constexpr int kTwipsPerCharacter = 120;

// A print job that is closed, with the engine, whatever happens.
class PrintJob {
 public:
  // A job is asked for only when the engine opened. If either step fails job() is 0, which callers
  // must check before using it.
  explicit PrintJob(const std::string& path)
      : open_(EngineOpen() != 0), job_(open_ ? EngineOpenJob(path.c_str()) : 0) {}
  ~PrintJob() {
    // The job is closed before the engine it belongs to, and each only if it was opened.
    if (job_) EngineCloseJob(job_);
    if (open_) EngineClose();
  }
  // A copy would close the same job and engine a second time.
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;
  WORD job() const { return job_; }

 private:
  // Must stay declared before job_: members are initialised in declaration order, and the
  // initialiser of job_ reads open_.
  bool open_;
  WORD job_;
};

// A key is kept as written when it is a formula; a field becomes "{alias.name}".
std::string KeyReference(const std::string& key, const std::string& alias,
                         const engine::DriverTable& table) {
  // A formula that is no plain reference comes back from BareFieldName unchanged, matches no field
  // and is returned as written. For a match, the name is taken from the table rather than from the
  // key.
  std::string name = BareFieldName(key);
  if (table.Find(name) >= 0)
    return report::FieldReference(alias, table.fieldName(static_cast<size_t>(table.Find(name))));
  return key;
}

}  // namespace

// A length of 3 is raised to 6 and gives 720 twips, 10 gives 1200, and 255 is cut to 40 and gives
// 4800. The upper limit also keeps the product within int16_t.
int16_t ColumnWidth(uint16_t length) {
  return static_cast<int16_t>(std::clamp<int>(length, 6, 40) * kTwipsPerCharacter);
}

EngineError MakeReport(const engine::ReportSpec& spec, const std::string& templatePath,
                       const std::string& outputPath) {
  // A path that does not exist yet is not a directory, so the error code needs no look.
  std::error_code ignored;
  if (std::filesystem::is_directory(outputPath, ignored))
    return {RunStatus::kWriteFailed,
            "cannot write \"" + outputPath + "\": it is a directory; give a file name"};
  report::ReportDefinition definition;
  report::ReportFileResult read = report::ReadReportFile(templatePath, &definition);
  if (read != report::ReportFileResult::kOk)
    return {RunStatus::kFailed, "cannot read the template \"" + templatePath +
                                    "\": " + report::DescribeReportFileResult(read)};

  EngineError error;
  // Declared before the tables, so it is destroyed after them on every return.
  auto connection = engine::DriverConnection::Open(spec.connection, &error);
  if (!connection) return error;
  auto table = engine::DriverTable::Open(*connection, spec.connection.tablePath, nullptr, &error);
  if (!table) return error;
  std::unique_ptr<engine::DriverTable> linked;
  if (spec.link) {
    linked = engine::DriverTable::Open(*connection, spec.link->tablePath, nullptr, &error);
    if (!linked) return error;
  }
  // Each column: the table it comes from, its name there and its width; left to right.
  struct Column {
    // Points into `table` or `linked`, which both outlive the columns. Comparing it with
    // table.get() later decides how the column is placed.
    const engine::DriverTable* from;
    std::string name;
    SHORT left, width;
  };
  std::vector<Column> columns;
  int left = 0;
  for (const std::string& f : spec.fields) {
    const engine::DriverTable* from = table.get();
    // The query's own table is searched first, so a name found in both tables means the one in the
    // main table.
    int i = table->Find(BareFieldName(f));
    if (i < 0 && linked) {
      from = linked.get();
      i = linked->Find(BareFieldName(f));
    }
    if (i < 0) {
      std::vector<std::string> names;
      // `linked` is null when the query has no link; the test of t in the loop condition skips it.
      for (const engine::DriverTable* t : {table.get(), linked.get()})
        for (size_t k = 0; t && k < t->fieldCount(); ++k) names.push_back(t->fieldName(k));
      return {RunStatus::kBadUsage, "the table has no field \"" + f + "\";" +
                                        formula::DidYouMean(BareFieldName(f), names) +
                                        " `qvreport fields` lists the table's fields"};
    }
    const SHORT width = ColumnWidth(from->field(static_cast<size_t>(i)).length);
    columns.push_back(
        {from, from->fieldName(static_cast<size_t>(i)), static_cast<SHORT>(left), width});
    // With lengths 10 and 50 the first column is at 0 and 1200 wide, and the second starts at 1240
    // with the full 4800.
    left += width + kColumnGap;
  }

  // Has to come before the alias is read below, because it creates the database section if needed
  // and sets the alias. The profile stored is the connection's, not the text in the query.
  PointReportAt(definition, spec, connection->profile(), *table);
  // The print library places fields of the report's own table; a linked table's columns are
  // placed in the report directly.
  for (const Column& c : columns) {
    if (c.from == table.get()) continue;
    report::ReportObject field{report::ObjectKind::kField,
                               definition.NextObjectHandle(),
                               c.name,
                               report::kSectionDetails,
                               0,
                               c.left,
                               c.width};
    definition.objects.push_back(field);
    // The same object is reused as the heading: it keeps the name, left edge and width of the
    // column, but gets its own handle, the page header section and a top of 3, as the headings
    // added through the print library do.
    field.kind = report::ObjectKind::kHeading;
    field.handle = definition.NextObjectHandle();
    field.section = report::kSectionPageHeader;
    field.top = 3;
    definition.objects.push_back(field);
  }
  const std::string alias = *definition.database->alias;

  // The pointed copy goes to a temporary file beside the output; the print library saves the
  // edited report over the output and the copy is removed.
  std::filesystem::path temp = std::filesystem::path(outputPath).parent_path();
  // A bare file name has no parent path. "mail.rpt" gives "./.mail.rpt.template", and
  // "out/mail.rpt" gives "out/.mail.rpt.template".
  if (temp.empty()) temp = ".";
  temp /= "." + std::filesystem::path(outputPath).filename().string() + ".template";
  // Cleared so that a reason left by an earlier call is not reported for this write.
  errno = 0;
  if (report::WriteReportFile(temp.string(), definition) != report::ReportFileResult::kOk) {
    // The message names the user's file; the copy beside it is ours.
    int reason = errno;
    return {RunStatus::kWriteFailed, "cannot write \"" + outputPath + "\"" +
                                         (reason ? std::string(": ") + std::strerror(reason) : "")};
  }
  // Declared before `job`, so it is destroyed after it: the print job is closed first, then the
  // copy it had open is removed. This holds for each return below. The error code overload keeps a
  // failed removal from throwing out of the destructor.
  struct Remove {
    std::filesystem::path path;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } removeTemp{temp};

  PrintJob job(temp.string());
  if (!job.job()) return {RunStatus::kFailed, "the print library cannot open the report"};
  for (const Column& c : columns) {
    if (c.from != table.get()) continue;
    // A refused field ends the run before the save, whereas a refused heading only leaves its
    // column without one.
    DWORD field = EngineAddFieldObject(job.job(), c.name.c_str());
    if (!field)
      return {RunStatus::kBadUsage, "the print library refuses the field \"" + c.name + "\""};
    (void)EngineSetObjectWidth(job.job(), field, c.width);
    (void)EngineSetObjectPosition(job.job(), field, report::kSectionDetails, 0, c.left);
    DWORD heading = EngineAddHeadingObject(job.job(), c.name.c_str());
    if (heading) {
      (void)EngineSetObjectWidth(job.job(), heading, c.width);
      (void)EngineSetObjectPosition(job.job(), heading, report::kSectionPageHeader, 3, c.left);
    }
  }
  // The index is the rank of the key, starting at 0 with the first sort key of the query.
  for (size_t i = 0; i < spec.sort.size(); ++i)
    (void)EngineSetSortField(job.job(), static_cast<WORD>(i),
                             KeyReference(spec.sort[i].key, alias, *table).c_str(),
                             spec.sort[i].ascending ? 1 : 0);
  for (size_t i = 0; i < spec.groups.size(); ++i) {
    // The condition is 1 only when the key names a Boolean field of the main table. A formula is
    // not found, so it gets 0.
    int f = table->Find(BareFieldName(spec.groups[i].key));
    WORD condition =
        f >= 0 && table->field(static_cast<size_t>(f)).fieldType == engine::kFieldBoolean ? 1 : 0;
    (void)EngineSetGroup(job.job(), static_cast<WORD>(i),
                         KeyReference(spec.groups[i].key, alias, *table).c_str(), condition,
                         spec.groups[i].ascending ? 1 : 0);
  }
  if (!spec.where.empty()) (void)EngineSetSelectionFormula(job.job(), spec.where.c_str());
  // The save replaces an existing report in one step: until then the old one stays whole.
  if (!EngineSaveReport(job.job(), outputPath.c_str()))
    return {RunStatus::kWriteFailed, "cannot save the report to \"" + outputPath + "\""};
  return {RunStatus::kOk, std::string()};
}

}  // namespace qv::cli
