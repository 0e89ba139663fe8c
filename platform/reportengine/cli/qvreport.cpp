// qvreport: runs reports and queries over mail folders and address books through the report
// driver, makes report files, and describes them.
//
// Sections: exit codes and interruption; output; the commands; main.
// Data goes to standard output (or --output), messages to standard error.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "driver_table.h"
#include "list_parsing.h"
#include "output_file.h"
#include "qv/ui_script.h"
#include "renderer.h"
#include "report_description.h"
#include "report_making.h"
#include "report_runner.h"
#include "report_spec_file.h"
#include "reportfile/report_file_reader.h"
#include "table_listing.h"
#include "visible_text.h"
#include "win/user.h"

namespace {

using qv::engine::EngineError;
using qv::engine::RunStatus;

// ---- Exit codes and interruption --------------------------------------------------------------

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the report or query failed
constexpr int kExitUsage = 2;   // bad usage
constexpr int kExitWrite = 3;   // the output could not be written
constexpr int kExitInterrupted = 130;

volatile std::sig_atomic_t interrupted = 0;

// Ends the program by the signal, without the output's temporary file.
extern "C" void OnTerminate(int signal) {
  qv::cli::RemoveTemporaryOnSignal();
  std::signal(signal, SIG_DFL);
  raise(signal);
}

extern "C" void OnInterrupt(int) {
  interrupted = 1;
  // A second interrupt ends the program at once.
  std::signal(SIGINT, OnTerminate);
}

// One line on standard error; control characters that came with the input are shown as escapes.
void PrintMessage(const std::string& message) {
  std::cerr << "qvreport: " << qv::render::Escaped(message) << "\n";
}

int ExitCodeOf(const EngineError& e, bool usageIsFailure) {
  switch (e.status) {
    case RunStatus::kOk:
      return kExitOk;
    case RunStatus::kFailed:
    case RunStatus::kCancelled:
      return kExitFailed;
    case RunStatus::kBadUsage:
      return usageIsFailure ? kExitFailed : kExitUsage;
    case RunStatus::kWriteFailed:
      return kExitWrite;
    case RunStatus::kInterrupted:
      return kExitInterrupted;
  }
  return kExitFailed;
}

int Report(const EngineError& e, bool usageIsFailure = false) {
  if (!e.message.empty()) PrintMessage(e.message);
  return ExitCodeOf(e, usageIsFailure);
}

// ---- Output -----------------------------------------------------------------------------------

// The options that run and query share.
struct OutputOptions {
  std::string format;
  std::string output;
  bool yes = false;
  bool explain = false;
  bool count = false;
  bool datesAsText = false;
  int confirmLimit = -1;  // -1: as the report says (query: never ask)
  long long sortMemoryMiB = 64;
};

// The largest --sort-memory, in MiB (1 TiB): far beyond any machine's memory, far below where
// the byte count would overflow.
constexpr long long kMaxSortMemoryMiB = 1 << 20;

void AddOutputOptions(CLI::App* app, OutputOptions& o) {
  app->add_option("--format", o.format,
                  "text, csv, json or html (default: from --output's extension, else text)")
      ->check(CLI::IsMember({"text", "csv", "json", "html"}));
  app->add_option("--output,-o", o.output, "write the report to FILE (\"-\": standard output)");
  app->add_flag("--yes,-y", o.yes, "answer Yes when asked whether to read a large result");
  app->add_flag("--explain", o.explain,
                "show the parsed formula, the conditions passed down and the row counts");
  app->add_flag("--count", o.count, "write only the number of selected rows");
  app->add_flag("--dates-as-text", o.datesAsText, "read date-time fields as text (to the second)");
  app->add_option("--confirm-limit", o.confirmLimit, "ask before reading more than N rows")
      ->check(CLI::Range(0, 65535));
  app->add_option("--sort-memory", o.sortMemoryMiB,
                  "MiB of rows to sort in memory before spilling to a temporary file")
      ->capture_default_str()
      ->check(CLI::Range(0LL, kMaxSortMemoryMiB));
}

int RunWith(qv::engine::ReportSpec spec, const OutputOptions& o, bool usageIsFailure) {
  if (o.datesAsText) spec.connection.datesAsText = true;
  if (o.confirmLimit >= 0) {
    spec.connection.confirmLargeResult = true;
    spec.connection.largeResultLimit = static_cast<uint16_t>(o.confirmLimit);
  }
  if (o.yes) {
    qv::ui::AnswerMessageBox(
        {qv::ui::MatchField::kCaption, qv::ui::MatchKind::kExact, "Estimating Results from Server"},
        IDYES, qv::ui::kRepeat);
  }
  bool toStdout = o.output.empty() || o.output == "-";
  qv::render::Format format = qv::render::Format::kText;
  if (!o.format.empty())
    format = *qv::render::FormatFromName(o.format);
  else if (!toStdout)
    format = qv::render::FormatFromPath(o.output).value_or(qv::render::Format::kText);

  // The handlers are in place before the output's temporary file exists, so that no signal
  // leaves it behind.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnTerminate);
  std::signal(SIGHUP, OnTerminate);
  // The report goes to a new file that replaces the output only when the run succeeds.
  std::unique_ptr<qv::cli::OutputFile> file;
  if (!toStdout) {
    std::string error;
    file = qv::cli::OutputFile::Open(o.output, &error);
    if (!file) {
      PrintMessage(error);
      return kExitWrite;
    }
  }
  std::ostream& out = toStdout ? std::cout : file->stream();
  qv::engine::RunOptions options;
  options.format = format;
  options.out = &out;
  options.notes = &std::cerr;
  const char* noColor = std::getenv("NO_COLOR");
  options.color = toStdout && format == qv::render::Format::kText && isatty(STDOUT_FILENO) == 1 &&
                  !(noColor && *noColor);
  options.explain = o.explain;
  options.countOnly = o.count;
  options.sortMemoryBudget = static_cast<size_t>(o.sortMemoryMiB) << 20;
  options.interrupted = &interrupted;
  EngineError e = qv::engine::RunReport(spec, options);
  if (file && e.status == RunStatus::kOk) {
    std::string error;
    if (!file->Commit(&error)) e = {RunStatus::kWriteFailed, error};
  }
  return Report(e, usageIsFailure);
}

// ---- The commands -----------------------------------------------------------------------------

struct QueryOptions {
  std::string table, profile, fields, where, sort, group, sum, link, on;
};

// Builds the ReportSpec of a query, or answers an exit code.
std::variant<qv::engine::ReportSpec, int> QuerySpec(const QueryOptions& q, bool datesAsText) {
  qv::engine::ReportSpec spec;
  spec.connection.profile = q.profile;
  spec.connection.tablePath = q.table;
  spec.connection.datesAsText = datesAsText;
  spec.title = q.table;
  spec.fields = qv::cli::SplitList(q.fields);
  spec.where = q.where;
  std::string error;
  auto sort = qv::cli::ParseKeys(q.sort, &error);
  auto group = qv::cli::ParseKeys(q.group, &error);
  if (!sort || !group) {
    PrintMessage(error);
    return kExitUsage;
  }
  spec.sort = *sort;
  spec.groups = *group;
  spec.sums = qv::cli::SplitList(q.sum);
  if (!q.link.empty() || !q.on.empty()) {
    auto join = qv::cli::ParseJoin(q.on);
    if (q.link.empty() || !join) {
      std::cerr << "qvreport: --link PATH needs --on FIELD=FIELD (this table's field = the linked "
                   "table's)\n";
      return kExitUsage;
    }
    spec.link = qv::engine::LinkSpec{q.link, std::string(), join->first, join->second};
  }
  return spec;
}

void AddQueryOptions(CLI::App* app, QueryOptions& q, bool keys) {
  app->add_option("--table", q.table, "the table path: store@folder@... or Address Book@container")
      ->required();
  app->add_option("--profile", q.profile,
                  "the profile to log on to (default: the default profile)");
  app->add_option("--fields", q.fields, "the columns, A,B,... (default: the table's usual fields)");
  app->add_option("--where", q.where,
                  "the selection formula, e.g. '{Size} > 1000 and {From} = \"Ann\"'");
  if (!keys) return;
  app->add_option("--sort", q.sort,
                  "sort keys FIELD[:desc],... (a key may be a formula such as Month({Received}))");
  app->add_option("--group", q.group, "group keys FIELD,..., outermost first");
  app->add_option("--sum", q.sum, "number fields to total per group and overall, A,B,...");
  app->add_option("--link", q.link, "a second table to link, e.g. \"Address Book@Contacts\"");
  app->add_option("--on", q.on, "the link: FIELD=FIELD, this table's field and the linked table's");
}

const char* FieldTypeName(uint16_t type) {
  switch (type) {
    case qv::engine::kFieldInt16:
      return "int16";
    case qv::engine::kFieldInt32:
      return "int32";
    case qv::engine::kFieldNumber:
      return "number";
    case qv::engine::kFieldCurrency:
      return "currency";
    case qv::engine::kFieldBoolean:
      return "boolean";
    case qv::engine::kFieldDate:
      return "date";
    case qv::engine::kFieldString:
      return "string";
    case qv::engine::kFieldMemo:
      return "memo";
    default:
      return "none";
  }
}

int ListFields(const std::string& table, const std::string& profile, bool datesAsText) {
  qv::engine::ConnectionSettings settings;
  settings.profile = profile;
  settings.tablePath = table;
  settings.datesAsText = datesAsText;
  EngineError e;
  auto connection = qv::engine::DriverConnection::Open(settings, &e);
  if (!connection) return Report(e);
  auto t = qv::engine::DriverTable::Open(*connection, table, nullptr, &e);
  if (!t) return Report(e);
  size_t width = 4;
  for (size_t i = 0; i < t->fieldCount(); ++i) width = std::max(width, t->fieldName(i).size());
  std::cout << std::left;
  std::cout.width(static_cast<std::streamsize>(width + 2));
  std::cout << "Name"
            << "Type      Length\n";
  for (size_t i = 0; i < t->fieldCount(); ++i) {
    std::cout.width(static_cast<std::streamsize>(width + 2));
    std::cout << t->fieldName(i);
    std::cout.width(10);
    std::cout << FieldTypeName(t->field(i).fieldType) << t->field(i).length << "\n";
  }
  std::cout.flush();
  return std::cout ? kExitOk : kExitWrite;
}

std::string TemplateDirectory() {
  if (const char* dir = std::getenv("QV_TEMPLATE_DIR"); dir && *dir) return dir;
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string path(self);
  return path.substr(0, path.rfind('/')) + "/../share/qv/templates";
}

}  // namespace

// ---- Main -------------------------------------------------------------------------------------

int main(int argc, char** argv) {
  CLI::App app{"qvreport: reports on mail folders and address books"};
  app.require_subcommand(1);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return qv::render::Escaped(e.what()) + "\nRun with --help for more information.\n";
  });

  OutputOptions runOutput;
  std::string reportPath, runTable, runProfile;
  CLI::App* run = app.add_subcommand("run", "run a report file");
  run->add_option("REPORT", reportPath, "the report file (.rpt)")->required();
  run->add_option("--table", runTable, "report on this table instead of the one the report names");
  run->add_option("--profile", runProfile, "log on to this profile instead of the report's");
  AddOutputOptions(run, runOutput);

  OutputOptions queryOutput;
  QueryOptions query;
  CLI::App* queryCommand =
      app.add_subcommand("query", "select, sort, group and total the rows of a table");
  AddQueryOptions(queryCommand, query, true);
  AddOutputOptions(queryCommand, queryOutput);

  std::string tablesProfile;
  CLI::App* tables = app.add_subcommand(
      "tables", "list every store, folder and address-book container as a table path");
  tables->add_option("--profile", tablesProfile,
                     "the profile to look in (default: the default profile)");

  std::string fieldsTable, fieldsProfile;
  bool fieldsDatesAsText = false;
  CLI::App* fields = app.add_subcommand("fields", "list a table's fields: name, type, length");
  fields->add_option("--table", fieldsTable, "the table path")->required();
  fields->add_option("--profile", fieldsProfile, "the profile to log on to");
  fields->add_flag("--dates-as-text", fieldsDatesAsText,
                   "describe date-time fields as text fields");

  QueryOptions made;
  std::string madeOutput, madeTemplate;
  bool madeDatesAsText = false;
  CLI::App* make =
      app.add_subcommand("new", "make a report file from a query (through the print library)");
  AddQueryOptions(make, made, true);
  make->add_option("--output,-o", madeOutput, "the report file to write")->required();
  make->add_option("--template", madeTemplate, "the report to start from (default: Template.rpt)");
  make->add_flag("--dates-as-text", madeDatesAsText,
                 "read date-time fields as text (to the second)");

  std::string shownPath;
  CLI::App* show = app.add_subcommand("show", "say what a report file holds");
  show->add_option("REPORT", shownPath, "the report file")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }

  if (*run) {
    qv::report::ReportDefinition definition;
    auto result = qv::report::ReadReportFile(reportPath, &definition);
    if (result != qv::report::ReportFileResult::ok) {
      PrintMessage("cannot read \"" + reportPath +
                   "\": " + qv::report::DescribeReportFileResult(result));
      return kExitFailed;
    }
    std::string error;
    auto spec = qv::cli::SpecFromReport(definition, &error);
    if (!spec) {
      PrintMessage(error);
      return kExitFailed;
    }
    if (!runTable.empty()) {
      // Another table: the report's stored fields may not fit it, so the driver describes it.
      spec->connection.tablePath = runTable;
      spec->storedFields.clear();
    }
    if (!runProfile.empty()) spec->connection.profile = runProfile;
    if (spec->connection.tablePath.empty()) {
      std::cerr << "qvreport: the report names no table yet; give one with --table\n";
      return kExitUsage;
    }
    if (!runOutput.output.empty() && runOutput.output != "-" &&
        qv::cli::SameFile(reportPath, runOutput.output)) {
      PrintMessage("the output \"" + runOutput.output +
                   "\" is the report file itself; write the result to another file");
      return kExitUsage;
    }
    return RunWith(std::move(*spec), runOutput, /*usageIsFailure=*/true);
  }
  if (*queryCommand) {
    auto spec = QuerySpec(query, queryOutput.datesAsText);
    if (auto* code = std::get_if<int>(&spec)) return *code;
    return RunWith(std::move(std::get<qv::engine::ReportSpec>(spec)), queryOutput, false);
  }
  if (*tables) {
    std::vector<std::string> paths;
    std::string error;
    auto listed = qv::cli::ListTables(tablesProfile, &paths, &error);
    for (const std::string& p : paths) std::cout << p << "\n";
    std::cout.flush();
    if (listed != qv::cli::ListingResult::kOk) {
      PrintMessage(error);
      return kExitFailed;
    }
    return std::cout ? kExitOk : kExitWrite;
  }
  if (*fields) return ListFields(fieldsTable, fieldsProfile, fieldsDatesAsText);
  if (*make) {
    auto spec = QuerySpec(made, madeDatesAsText);
    if (auto* code = std::get_if<int>(&spec)) return *code;
    auto& s = std::get<qv::engine::ReportSpec>(spec);
    if (s.fields.empty()) {
      std::cerr << "qvreport: a new report needs its columns: --fields A,B,...\n";
      return kExitUsage;
    }
    std::string templatePath =
        madeTemplate.empty() ? TemplateDirectory() + "/Template.rpt" : madeTemplate;
    EngineError e = qv::cli::MakeReport(s, templatePath, madeOutput);
    if (e.status == RunStatus::kOk) PrintMessage("wrote " + madeOutput);
    return Report(e);
  }
  if (*show) {
    qv::report::ReportDefinition definition;
    auto result = qv::report::ReadReportFile(shownPath, &definition);
    if (result != qv::report::ReportFileResult::ok) {
      PrintMessage("cannot read \"" + shownPath +
                   "\": " + qv::report::DescribeReportFileResult(result));
      return kExitFailed;
    }
    std::cout << qv::cli::DescribeReport(definition);
    std::cout.flush();
    return std::cout ? kExitOk : kExitWrite;
  }
  return kExitUsage;
}
