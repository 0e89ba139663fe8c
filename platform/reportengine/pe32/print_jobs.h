// The print library's jobs: report files opened for editing, each held as a ReportDefinition.
//
// One process-wide PrintJobs, owned by the library and used only from the exports (which the
// host calls from one thread, one edit at a time).  Every operation answers false, 0 or null for
// what it did not do and leaves the job as it was then.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "reportfile/report_definition.h"

namespace qv::pe32 {

class PrintJobs {
 public:
  PrintJobs() = default;
  PrintJobs(const PrintJobs&) = delete;
  PrintJobs& operator=(const PrintJobs&) = delete;

  bool Open();
  // Drops every job.
  void Close();
  bool IsOpen() const { return open_; }

  // The new job's number; 0 when closed, unreadable, or all numbers are taken.
  uint16_t OpenJob(const std::string& path);
  void CloseJob(uint16_t job);
  // The job's report; null for no such job.
  report::ReportDefinition* Find(uint16_t job);

  bool SetSortField(uint16_t job, uint16_t position, std::string_view reference,
                    uint16_t direction);
  bool SetGroup(uint16_t job, uint16_t level, std::string_view reference, uint16_t condition,
                uint16_t direction);
  bool SetSelectionFormula(uint16_t job, std::string_view formula);
  bool Save(uint16_t job, const std::string& path);
  uint32_t AddObject(uint16_t job, report::ObjectKind kind, std::string_view fieldName);
  bool SetObjectWidth(uint16_t job, uint32_t object, int16_t width);
  bool SetObjectPosition(uint16_t job, uint32_t object, uint16_t section, int16_t top,
                         int16_t left);

 private:
  bool open_ = false;
  std::map<uint16_t, report::ReportDefinition> jobs_;
};

// The key of a sort field or group as the report will store it.  A field reference must name a
// stored field through the report's alias (or no alias) and comes back as "{alias.name}" with the
// stored spelling; any other text is a formula and is kept as it is.  Empty when the key is empty
// or a reference that names nothing.
std::string CheckedKey(const report::ReportDefinition& report, std::string_view key);

}  // namespace qv::pe32
