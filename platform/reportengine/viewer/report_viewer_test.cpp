/*
 * Checks how the viewer's settings come from the environment and how a report that cannot be run
 * is reported, without a run of the engine. The fixture clears the two variables and the
 * transcript before each test, since both outlive a single test. The text of the message box is
 * read back from the transcript.
 */
#include "report_viewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "qv/config.h"
#include "qv/ui_script.h"

namespace qv::viewer {
namespace {

class ReportViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QV_VIEWER_FORMAT");
    unsetenv("QV_VIEWER_OUTPUT_DIR");
    qv::ui::ClearTranscript();
  }
};

TEST_F(ReportViewerTest, SettingsNameTheFormAndTheDirectoryOfTheResults) {
  struct Case {
    const char* format;
    const char* directory;
    const char* report;
    std::string expected;
  };
  const std::string data = (qv::config::DataDir() / "viewer").string();
  const std::vector<Case> cases = {
      {nullptr, nullptr, "/r/Weekly.rpt", data + "/Weekly.txt"},
      {"csv", "/out", "/r/My Week.RPT", "/out/My Week.csv"},
      {"JSON", "/out", "rel/a.b.rpt", "/out/a.b.json"},
      {"html", "/out", "/r/noext", "/out/noext.html"},
      {"pdf", "/o u t", "/r/x.rpt", "/o u t/x.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    // A null leaves the variable as the last case set it, since nothing is cleared between cases,
    // so the case for the defaults must stay first.
    if (c.format) setenv("QV_VIEWER_FORMAT", c.format, 1);
    if (c.directory) setenv("QV_VIEWER_OUTPUT_DIR", c.directory, 1);
    std::string error;
    auto settings = ViewerSettingsFromEnvironment(&error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(ReportViewer(*settings).OutputPathFor(c.report).string(), c.expected);
  }
}

TEST_F(ReportViewerTest, AnUnknownFormIsRefused) {
  setenv("QV_VIEWER_FORMAT", "docx", 1);
  std::string error;
  EXPECT_FALSE(ViewerSettingsFromEnvironment(&error));
  EXPECT_NE(error.find("\"docx\""), std::string::npos) << error;
}

TEST_F(ReportViewerTest, AReportWithoutATableIsShownAsAMessage) {
  // The engine's own template names no table until a report is made from it.
  const std::string templatePath =
      std::string(std::getenv("QV_BUILD_DIR")) + "/share/qv/templates/Template.rpt";
  ReportViewer viewer(ViewerSettings{qv::config::DataDir() / "out", render::Format::kCsv});
  ShownReport shown;
  // A marker value, to show that a failed Show leaves the caller's report as it was.
  shown.outputPath = "untouched";
  EXPECT_EQ(viewer.Show(templatePath, nullptr, &shown), ViewResult::kNotRunnable);
  EXPECT_EQ(shown.outputPath, "untouched");
  const auto lines = qv::ui::Transcript();
  // Exactly one line means that the message box was recorded and no shown event followed it.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("caption=\"Quorvel Reports Viewer for Exchange\""), std::string::npos);
  EXPECT_NE(lines[0].find("names no table"), std::string::npos) << lines[0];
  EXPECT_FALSE(std::filesystem::exists(qv::config::DataDir() / "out" / "Template.csv"));
}

}  // namespace
}  // namespace qv::viewer
