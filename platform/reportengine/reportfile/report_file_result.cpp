/*
 * Turns the result of a report file read or write into a fixed English text, with a fallback for a
 * value that matches no enumerator.
 */
#include "report_file_result.h"

namespace qv::report {

const char* DescribeReportFileResult(ReportFileResult result) {
  switch (result) {
    case ReportFileResult::kOk:
      return "success";
    case ReportFileResult::kNotFound:
      return "the report file cannot be opened";
    case ReportFileResult::kNotReportFile:
      return "the file is not a report file";
    case ReportFileResult::kDamaged:
      return "the report file is damaged";
    case ReportFileResult::kNoMemory:
      return "out of memory";
    case ReportFileResult::kWriteFailed:
      return "the report file cannot be written";
  }
  // Reached only by a value outside the enumeration, such as one cast from an integer.
  return "unknown result";
}

}  // namespace qv::report
