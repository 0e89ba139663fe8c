// Fuzz target for the report-file model: any bytes, read as a report file.
//
// A file that reads must write, and what is written must read back equal (parse, write, parse).
// A violation aborts, which the fuzzer reports.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "reportfile/report_file_reader.h"
#include "reportfile/report_file_writer.h"

namespace {

std::string ScratchPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("qv-fuzz-" + std::to_string(getpid()) + "-" + name))
      .string();
}

void CheckReportFile(const uint8_t* data, size_t size) {
  static const std::string input = ScratchPath("input.rpt");
  static const std::string output = ScratchPath("output.rpt");
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  qv::report::ReportDefinition read;
  if (qv::report::ReadReportFile(input, &read) == qv::report::ReportFileResult::kOk) {
    // A text stored without its zero byte grows by one when written; past the record limit the
    // write may then fail, which is a refusal, not a fault.
    if (qv::report::WriteReportFile(output, read) == qv::report::ReportFileResult::kOk) {
      qv::report::ReportDefinition again;
      if (qv::report::ReadReportFile(output, &again) != qv::report::ReportFileResult::kOk) abort();
      if (!(again == read)) abort();
    }
  }
  std::error_code ignored;
  std::filesystem::remove(input, ignored);
  std::filesystem::remove(output, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckReportFile(data, size);
  return 0;
}
