// The results of reading and writing report files.
#pragma once

namespace qv::report {

// Results of reading and writing report files.
enum class [[nodiscard]] ReportFileResult{
    kOk,
    kNotFound,       // the file cannot be opened
    kNotReportFile,  // the file does not start with the report file header
    kDamaged,        // a record is cut short or its content is not what its tag says
    kNoMemory,       // a block could not be allocated
    kWriteFailed,    // the file or its temporary copy could not be written or put in place
};

// A short English text for a result, for messages of the programs.
const char* DescribeReportFileResult(ReportFileResult result);

}  // namespace qv::report
