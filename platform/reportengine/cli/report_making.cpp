#include "report_making.h"

#include <algorithm>
#include <filesystem>

#include "driver_table.h"
#include "qvpe32.h"
#include "report_spec_file.h"
#include "reportfile/report_file_reader.h"
#include "reportfile/report_file_tags.h"
#include "reportfile/report_file_writer.h"

namespace qv::cli {

using engine::EngineError;
using engine::RunStatus;

namespace {

constexpr int kTwipsPerCharacter = 120;
constexpr int kColumnGap = 40;

// A print job that is closed, with the engine, whatever happens.
class PrintJob {
 public:
  explicit PrintJob(const std::string& path)
      : open_(EngineOpen() != 0), job_(open_ ? EngineOpenJob(path.c_str()) : 0) {}
  ~PrintJob() {
    if (job_) EngineCloseJob(job_);
    if (open_) EngineClose();
  }
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;
  WORD job() const { return job_; }

 private:
  bool open_;
  WORD job_;
};

// A key is kept as written when it is a formula; a field becomes "{alias.name}".
std::string KeyReference(const std::string& key, const std::string& alias,
                         const engine::DriverTable& table) {
  std::string name = BareFieldName(key);
  if (table.Find(name) >= 0)
    return report::FieldReference(alias, table.fieldName(static_cast<size_t>(table.Find(name))));
  return key;
}

}  // namespace

EngineError MakeReport(const engine::ReportSpec& spec, const std::string& templatePath,
                       const std::string& outputPath) {
  report::ReportDefinition definition;
  report::ReportFileResult read = report::ReadReportFile(templatePath, &definition);
  if (read != report::ReportFileResult::ok)
    return {RunStatus::kFailed, "cannot read the template \"" + templatePath +
                                    "\": " + report::DescribeReportFileResult(read)};

  EngineError error;
  auto connection = engine::DriverConnection::Open(spec.connection, &error);
  if (!connection) return error;
  auto table = engine::DriverTable::Open(*connection, spec.connection.tablePath, nullptr, &error);
  if (!table) return error;
  for (const std::string& f : spec.fields)
    if (table->Find(BareFieldName(f)) < 0)
      return {RunStatus::kBadUsage, "the table has no field \"" + f + "\""};

  PointReportAt(definition, spec, connection->profile(), *table);
  const std::string alias = *definition.database->alias;

  // The pointed copy goes to a temporary file beside the output; the print library saves the
  // edited report over the output and the copy is removed.
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::path(outputPath).parent_path();
  if (temp.empty()) temp = ".";
  temp /= "." + std::filesystem::path(outputPath).filename().string() + ".template";
  if (report::WriteReportFile(temp.string(), definition) != report::ReportFileResult::ok)
    return {RunStatus::kWriteFailed, "cannot write \"" + temp.string() + "\""};
  struct Remove {
    std::filesystem::path path;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } removeTemp{temp};

  PrintJob job(temp.string());
  if (!job.job()) return {RunStatus::kFailed, "the print library cannot open the report"};
  int left = 0;
  for (const std::string& f : spec.fields) {
    std::string name = table->fieldName(static_cast<size_t>(table->Find(BareFieldName(f))));
    DWORD field = EngineAddFieldObject(job.job(), name.c_str());
    if (!field)
      return {RunStatus::kBadUsage, "the print library refuses the field \"" + name + "\""};
    int characters =
        std::clamp<int>(table->field(static_cast<size_t>(table->Find(name))).length, 6, 40);
    auto width = static_cast<SHORT>(characters * kTwipsPerCharacter);
    (void)EngineSetObjectWidth(job.job(), field, width);
    (void)EngineSetObjectPosition(job.job(), field, report::kSectionDetails, 0,
                                  static_cast<SHORT>(left));
    DWORD heading = EngineAddHeadingObject(job.job(), name.c_str());
    if (heading) {
      (void)EngineSetObjectWidth(job.job(), heading, width);
      (void)EngineSetObjectPosition(job.job(), heading, report::kSectionPageHeader, 3,
                                    static_cast<SHORT>(left));
    }
    left += width + kColumnGap;
  }
  for (size_t i = 0; i < spec.sort.size(); ++i)
    (void)EngineSetSortField(job.job(), static_cast<WORD>(i),
                             KeyReference(spec.sort[i].key, alias, *table).c_str(),
                             spec.sort[i].ascending ? 1 : 0);
  for (size_t i = 0; i < spec.groups.size(); ++i) {
    int f = table->Find(BareFieldName(spec.groups[i].key));
    WORD condition =
        f >= 0 && table->field(static_cast<size_t>(f)).fieldType == engine::kFieldBoolean ? 1 : 0;
    (void)EngineSetGroup(job.job(), static_cast<WORD>(i),
                         KeyReference(spec.groups[i].key, alias, *table).c_str(), condition,
                         spec.groups[i].ascending ? 1 : 0);
  }
  if (!spec.where.empty()) (void)EngineSetSelectionFormula(job.job(), spec.where.c_str());
  std::filesystem::remove(outputPath, ec);
  if (!EngineSaveReport(job.job(), outputPath.c_str()))
    return {RunStatus::kWriteFailed, "cannot save the report to \"" + outputPath + "\""};
  return {RunStatus::kOk, std::string()};
}

}  // namespace qv::cli
