// The results of reading and writing report files.
#pragma once

namespace qv::report {

// Results of reading and writing report files.
enum class [[nodiscard]] ReportFileResult {
  ok,
  notFound,       // the file cannot be opened
  notReportFile,  // the file does not start with the report file header
  damaged,        // a record is cut short or its content is not what its tag says
  noMemory,       // a block could not be allocated
  writeFailed,    // the file or its temporary copy could not be written or put in place
};

// A short English text for a result, for messages of the programs.
const char* DescribeReportFileResult(ReportFileResult result);

}  // namespace qv::report
