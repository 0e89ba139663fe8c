// Writes the standard report templates into a directory: qv_make_templates DIRECTORY.
// Run by the build; exits 1 with a message when a template cannot be written.
#include <cstdio>
#include <string>

#include "report_templates.h"
#include "reportfile/report_file_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_make_templates DIRECTORY\n");
    return 2;
  }
  const std::string directory = argv[1];
  for (const qv::report::ReportTemplate& entry : qv::report::StandardTemplates()) {
    const std::string path = directory + "/" + entry.fileName;
    const qv::report::ReportFileResult written =
        qv::report::WriteReportFile(path, entry.definition);
    if (written != qv::report::ReportFileResult::kOk) {
      std::fprintf(stderr, "qv_make_templates: %s: %s\n", path.c_str(),
                   qv::report::DescribeReportFileResult(written));
      return 1;
    }
  }
  return 0;
}
