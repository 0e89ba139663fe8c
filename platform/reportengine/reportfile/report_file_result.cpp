#include "report_file_result.h"

namespace qv::report {

const char* DescribeReportFileResult(ReportFileResult result) {
  switch (result) {
    case ReportFileResult::ok:
      return "success";
    case ReportFileResult::notFound:
      return "the report file cannot be opened";
    case ReportFileResult::notReportFile:
      return "the file is not a report file";
    case ReportFileResult::damaged:
      return "the report file is damaged";
    case ReportFileResult::noMemory:
      return "out of memory";
    case ReportFileResult::writeFailed:
      return "the report file cannot be written";
  }
  return "unknown result";
}

}  // namespace qv::report
