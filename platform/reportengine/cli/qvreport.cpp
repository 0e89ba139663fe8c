// qvreport: runs reports and queries over mail folders and address books through the report
// driver, makes report files, and describes them.
//
// Sections: exit codes and interruption; output; the commands; main.
// Data goes to standard output (or --output), messages to standard error.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>

#include "close_names.h"
#include "csv_renderer.h"
#include "driver_table.h"
#include "formula_parser.h"
#include "list_parsing.h"
#include "output_file.h"
#include "qv/ui_script.h"
#include "renderer.h"
#include "report_description.h"
#include "report_making.h"
#include "report_runner.h"
#include "report_spec_file.h"
#include "reportfile/report_file_reader.h"
#include "run_date.h"
#include "table_hint.h"
#include "table_listing.h"
#include "terminal.h"
#include "text_collation.h"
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
// 130 is 128 plus 2, the number of SIGINT: the status a shell reports for a command that signal
// ended.
constexpr int kExitInterrupted = 130;

// Written by OnInterrupt and handed by address to RunReport, so that an interrupt during the run
// can be seen there. Nothing sets it back to 0, so it serves one run per process.
volatile std::sig_atomic_t interrupted = 0;

// Ends the program by the signal, without the output's temporary file.
extern "C" void OnTerminate(int signal) {
  // The order matters: the file must go while the process still lives, and the default action must
  // be back before raise, or the signal would come to this handler again. Ending by the signal
  // itself, not by exit, lets the parent process see what stopped the program.
  qv::cli::RemoveTemporaryOnSignal();
  std::signal(signal, SIG_DFL);
  raise(signal);
}

// The first interrupt only sets the flag, which leaves RunReport the chance to stop in order and
// RunWith to return 130. The next one goes to OnTerminate, so a run that does not get round to the
// flag can still be ended.
extern "C" void OnInterrupt(int) {
  interrupted = 1;
  // A second interrupt ends the program at once.
  std::signal(SIGINT, OnTerminate);
}

// One line on standard error; control characters that came with the input are shown as escapes.
void PrintMessage(const std::string& message) {
  std::cerr << "qvreport: " << qv::render::Escaped(message) << "\n";
}

// `usageIsFailure` says whose mistake a kBadUsage is. `run` passes true, because the request came
// from the report file, and gets 1; `query` passes false, because its request came from the
// command line, and gets 2. The return after the switch covers a value outside the enumeration.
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

// The message for a profile name that names no profile, the same in every command; empty when
// the profile exists.
std::string ProfileHint(const std::string& profile) {
  // An empty name asks for the default profile and is not called missing. When the profiles cannot
  // be listed the answer is empty too: callers replace their own message only by a hint that is
  // not empty, so the first error survives.
  if (profile.empty()) return std::string();
  std::vector<std::string> names;
  std::string chosen, error;
  if (qv::cli::ListProfiles(&names, &chosen, &error) != qv::cli::ListingResult::kOk ||
      std::find(names.begin(), names.end(), profile) != names.end())
    return std::string();
  return "there is no profile \"" + profile + "\";" + qv::formula::DidYouMean(profile, names) +
         " `qvreport profiles` lists them";
}

// When a run failed on a profile or a table path that does not exist, the message says which
// part is missing and what there is instead.
EngineError WithTableHint(EngineError e, const std::string& profile,
                          const std::vector<std::string>& tables) {
  // Only the message changes, not the status, so the exit code stays that of the run. The profile
  // comes first because the table paths are then listed from it; after that the first table with a
  // hint decides. If the listing fails as well, the error goes back as it came.
  if (e.status != RunStatus::kFailed) return e;
  if (std::string hint = ProfileHint(profile); !hint.empty()) return {e.status, hint};
  std::vector<std::string> paths;
  std::string error;
  if (qv::cli::ListTables(profile, &paths, &error) != qv::cli::ListingResult::kOk) return e;
  for (const std::string& t : tables) {
    std::string hint = qv::cli::TablePathHint(t, paths);
    if (!hint.empty()) return {e.status, hint};
  }
  return e;
}

// Why a report file could not be read; for a file that cannot be opened, the system's reason.
std::string ReadFailure(const std::string& path, qv::report::ReportFileResult result) {
  std::string message =
      "cannot read \"" + path + "\": " + qv::report::DescribeReportFileResult(result);
  if (result != qv::report::ReportFileResult::kNotFound) return message;
  // The open is tried again just for its errno, which must be saved before close or another call
  // can change it. Opening a directory for reading succeeds and leaves the reason at 0, hence the
  // separate question below.
  int fd = open(path.c_str(), O_RDONLY);
  int reason = fd < 0 ? errno : 0;
  if (fd >= 0) close(fd);
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return message + " (it is a directory)";
  return reason ? message + " (" + std::strerror(reason) + ")" : message;
}

int Report(const EngineError& e, bool usageIsFailure = false) {
  if (!e.message.empty()) PrintMessage(e.message);
  return ExitCodeOf(e, usageIsFailure);
}

// ---- Output -----------------------------------------------------------------------------------

// The options that run and query share.
struct OutputOptions {
  std::string format;
  std::string paper = "a4";
  std::string dateFormat;
  std::string collation;
  std::string output;
  bool yes = false;
  bool explain = false;
  bool count = false;
  bool datesAsText = false;
  int confirmLimit = -1;  // -1: as the report says (query: never ask)
  long long limit = 0;    // 0: every row
  long long sortMemoryMiB = 64;
};

// The largest --sort-memory, in MiB (1 TiB): far beyond any machine's memory, far below where
// the byte count would overflow.
constexpr long long kMaxSortMemoryMiB = 1 << 20;

// Binds the options to `o` by reference, so `o` must outlive the parse. A check answers an empty
// string to accept a value and the error text to refuse it. IsMember used as a transform also
// rewrites the value to the listed spelling, "Letter" to "letter", and RunWith relies on that when
// it compares the paper.
void AddOutputOptions(CLI::App* app, OutputOptions& o) {
  app->add_option("--format", o.format,
                  "text, csv, json, html or pdf (default: from --output's extension, else text)")
      ->transform(CLI::IsMember({"text", "csv", "json", "html", "pdf"}, CLI::ignore_case));
  app->add_option("--paper", o.paper, "the paper of a PDF: a4 or letter")
      ->capture_default_str()
      ->transform(CLI::IsMember({"a4", "letter"}, CLI::ignore_case));
  app->add_option("--date-format", o.dateFormat,
                  "how text, HTML and PDF show dates: iso, or a strftime pattern such as "
                  "'%d.%m.%Y %H:%M' (default: 1996/02/29  13:05:09)")
      ->check([](const std::string& f) {
        return f == "iso" || f.find('%') != std::string::npos
                   ? std::string()
                   : "--date-format takes iso or a pattern with % fields, such as %d.%m.%Y";
      });
  app->add_option("--collation", o.collation,
                  "how sort and group keys order texts: a locale such as de or sv_SE, or bytes "
                  "(default: the user's locale)")
      ->check([](const std::string& name) {
        std::string error;
        return name == "bytes" || qv::engine::TextCollation::Open(name, &error) ? std::string()
                                                                                : error;
      });
  app->add_option("--output,-o", o.output, "write the report to FILE (\"-\": standard output)");
  app->add_flag("--yes,-y", o.yes, "answer Yes when asked whether to read a large result");
  app->add_flag("--explain", o.explain,
                "show the parsed formula, the conditions passed down and the row counts");
  app->add_flag("--count", o.count, "write only the number of selected rows");
  app->add_flag("--dates-as-text", o.datesAsText, "read date-time fields as text (to the second)");
  app->add_option("--confirm-limit", o.confirmLimit, "ask before reading more than N rows")
      ->check([](const std::string& text) {
        // stoll stops at the first character that is no digit, so `used` must reach the end: "12x"
        // gives 12 with 2 of 3 characters used and becomes -1. Text without a number and numbers
        // too large throw and end as -1 too, which the range test refuses. The upper bound keeps
        // the cast to uint16_t in RunWith exact.
        long long n = -1;
        try {
          size_t used = 0;
          n = std::stoll(text, &used);
          if (used != text.size()) n = -1;
        } catch (const std::exception&) {
          n = -1;
        }
        if (n >= 0 && n <= 65535) return std::string();
        return std::string(
            "takes 0 to 65535: the driver's question counts rows in 16 bits "
            "(for more rows, answer with --yes or leave the question out)");
      });
  // 0 stands for every row inside the program, so the range a user can give starts at 1.
  app->add_option("--limit", o.limit, "write only the first N rows (after sorting)")
      ->check(CLI::Range(1LL, std::numeric_limits<long long>::max()));
  app->add_option("--sort-memory", o.sortMemoryMiB,
                  "MiB of rows to sort in memory before spilling to a temporary file")
      ->capture_default_str()
      ->check(CLI::Range(0LL, kMaxSortMemoryMiB));
}

// Runs `spec` for both `run` and `query`. The steps go from cheap refusals to effects: the form is
// settled first, so a usage error leaves no file behind, then come the signal handlers, the output
// file, the run and the commit. `spec` is taken by value because the options change its
// connection.
int RunWith(qv::engine::ReportSpec spec, const OutputOptions& o, bool usageIsFailure) {
  if (o.datesAsText) spec.connection.datesAsText = true;
  // At -1 the spec's own setting stays as it was; a given value, 0 included, turns the question on
  // with that limit.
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
  if (!o.format.empty()) {
    // Dereferenced without a test, because the option admits only the listed names: one added
    // there must be known to FormatFromName too.
    format = *qv::render::FormatFromName(o.format);
  } else if (!toStdout) {
    auto fromPath = qv::render::FormatFromPath(o.output);
    std::string extension = std::filesystem::path(o.output).extension().string();
    // A directory is refused below for what it is, whatever its name.
    std::error_code ignored;
    if (!fromPath && !extension.empty() && !std::filesystem::is_directory(o.output, ignored)) {
      PrintMessage("cannot tell the output form from the extension \"" + extension + "\" of \"" +
                   o.output +
                   "\": name the file .txt, .csv, .json, .html or .pdf, or give --format");
      return kExitUsage;
    }
    format = fromPath.value_or(qv::render::Format::kText);
  }
  if (format == qv::render::Format::kPdf && toStdout && isatty(STDOUT_FILENO) == 1) {
    PrintMessage("a PDF is not shown on a terminal: write it to a file with -o FILE.pdf");
    return kExitUsage;
  }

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
  // `out` refers into `file`, which therefore has to live until RunReport is done and Commit has
  // flushed it.
  std::ostream& out = toStdout ? std::cout : file->stream();
  qv::engine::RunOptions options;
  options.format = format;
  options.out = &out;
  options.notes = &std::cerr;
  options.render.paper = o.paper == "letter" ? qv::render::Paper::kLetter : qv::render::Paper::kA4;
  options.render.runDate = qv::cli::RunDateText();
  options.render.dateFormat = o.dateFormat;
  options.render.color =
      toStdout && format == qv::render::Format::kText && qv::render::ColoursWanted(STDOUT_FILENO);
  options.explain = o.explain;
  options.countOnly = o.count;
  options.limit = static_cast<uint64_t>(o.limit);
  options.collation = o.collation;
  // MiB to bytes: the default 64 becomes 67108864, and the largest, 2^20, becomes 2^40, which a
  // 64-bit size_t holds.
  options.sortMemoryBudget = static_cast<size_t>(o.sortMemoryMiB) << 20;
  options.interrupted = &interrupted;
  EngineError e = qv::engine::RunReport(spec, options);
  std::vector<std::string> tables = {spec.connection.tablePath};
  if (spec.link) tables.push_back(spec.link->tablePath);
  e = WithTableHint(std::move(e), spec.connection.profile, tables);
  // Commit comes only after a good run. On another status `file` is destroyed uncommitted at the
  // return and takes its temporary file with it, so the earlier output stays. A Commit that fails
  // turns success into kWriteFailed and exit code 3.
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
  // Both lists are parsed before either is tested; they share `error`, so if both are bad the
  // message is about the group keys.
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

// Marks --table as required; main takes that back for `query`, which can ask the driver's chooser,
// and leaves it for `new`.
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

// Adds --format to a listing command (tables, fields).
void AddListingFormat(CLI::App* app, std::string& format) {
  app->add_option("--format", format, "text, json or csv")
      ->capture_default_str()
      ->transform(CLI::IsMember({"text", "json", "csv"}, CLI::ignore_case));
}

// A listing's rows as the format asks: the text table, a JSON array of objects, or CSV with a
// header (JSON names the values by the headings in lower case).  A column is text, or a number
// where `numeric` says so.
void WriteListing(const std::string& format, const std::vector<std::string>& header,
                  const std::vector<bool>& numeric,
                  const std::vector<std::vector<std::string>>& rows) {
  // Each row must have a heading and a `numeric` entry for every cell, since both are read by the
  // cell's index. A numeric cell has to begin with a whole number, or stoll throws.
  if (format == "json") {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& row : rows) {
      nlohmann::json item = nlohmann::json::object();
      for (size_t i = 0; i < row.size(); ++i) {
        std::string key = header[i];
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        item[key] = numeric[i] ? nlohmann::json(std::stoll(row[i])) : nlohmann::json(row[i]);
      }
      list.push_back(item);
    }
    // With `replace` the dump writes U+FFFD for bytes that are not UTF-8, where the default
    // handler would throw and lose the whole list.
    std::cout << list.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return;
  }
  if (format == "csv") {
    for (size_t i = 0; i < header.size(); ++i)
      std::cout << (i ? "," : "") << qv::render::CsvRenderer::Field(header[i], true);
    std::cout << "\r\n";
    for (const auto& row : rows) {
      for (size_t i = 0; i < row.size(); ++i)
        std::cout << (i ? "," : "") << qv::render::CsvRenderer::Field(row[i], !numeric[i]);
      std::cout << "\r\n";
    }
    return;
  }
  // A column is as wide as its longest cell or heading, in bytes, and two blanks follow: with
  // "Received" as the longest, "From" gets 8 - 4 + 2 = 6. The last column is not padded.
  std::vector<size_t> widths(header.size());
  for (size_t i = 0; i < header.size(); ++i) widths[i] = header[i].size();
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (size_t i = 0; i < cells.size(); ++i) {
      text += cells[i];
      if (i + 1 < cells.size()) text += std::string(widths[i] - cells[i].size() + 2, ' ');
    }
    std::cout << text << "\n";
  };
  // A single column goes without its heading, so `tables` prints bare paths, one a line, that
  // another program can take as they are.
  if (header.size() > 1) line(header);
  for (const auto& row : rows) line(row);
}

int ListFields(const std::string& table, const std::string& profile, bool datesAsText,
               const std::string& format) {
  qv::engine::ConnectionSettings settings;
  settings.profile = profile;
  settings.tablePath = table;
  settings.datesAsText = datesAsText;
  EngineError e;
  auto connection = qv::engine::DriverConnection::Open(settings, &e);
  if (!connection) return Report(WithTableHint(e, profile, {table}));
  auto t = qv::engine::DriverTable::Open(*connection, table, nullptr, &e);
  if (!t) return Report(WithTableHint(e, profile, {table}));
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < t->fieldCount(); ++i)
    rows.push_back({t->fieldName(i), FieldTypeName(t->field(i).fieldType),
                    std::to_string(t->field(i).length)});
  // The text form gives the type ten places, as it always has.
  if (format == "text")
    for (auto& row : rows) row[1].resize(std::max<size_t>(row[1].size(), 8), ' ');
  // The type is padded to 8 and WriteListing adds two blanks, which makes the ten: "int16" gets 3
  // and 2. Only Length is numeric; its cells come from to_string, so stoll can read them back.
  WriteListing(format, {"Name", "Type", "Length"}, {false, false, true}, rows);
  // cout buffers, so a full disk may show only at the flush; testing the stream before it could
  // report a lost listing as written.
  std::cout.flush();
  return std::cout ? kExitOk : kExitWrite;
}

// Whether the driver's chooser can be answered: by the user at a terminal, or by a UI script.
bool CanChooseTable() {
  // Standard output does not matter here: `query > FILE` can still ask, as long as standard input
  // and standard error are at the terminal. A QV_UI_SCRIPT that is set but empty counts as none.
  const char* script = std::getenv("QV_UI_SCRIPT");
  return (script != nullptr && *script != '\0') ||
         (isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1);
}

std::string TemplateDirectory() {
  // A non-empty QV_TEMPLATE_DIR wins. Otherwise the place follows from the program's own path,
  // with / as separator: /opt/qv/bin/qvreport gives /opt/qv/bin/../share/qv/templates, so the
  // installed tree can be moved as a whole.
  if (const char* dir = std::getenv("QV_TEMPLATE_DIR"); dir && *dir) return dir;
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string path(self);
  return path.substr(0, path.rfind('/')) + "/../share/qv/templates";
}

}  // namespace

// ---- Main -------------------------------------------------------------------------------------

int main(int argc, char** argv) {
  // Each command is declared first, with variables bound by reference that the parse fills in, and
  // then carried out in its own branch below, where a CLI::App tests true if its command was
  // given. require_subcommand(1) makes that exactly one.
  CLI::App app{"qvreport: reports on mail folders and address books"};
  app.set_version_flag("--version", std::string("qvreport ") + QV_VERSION);
  app.require_subcommand(1);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return qv::render::Escaped(e.what()) + "\nRun with --help for more information.\n";
  });

  OutputOptions runOutput;
  std::string reportPath, runTable, runProfile, runWhere;
  CLI::App* run = app.add_subcommand("run", "run a report file");
  run->add_option("REPORT", reportPath, "the report file (.rpt)")->required();
  run->add_option("--table", runTable, "report on this table instead of the one the report names");
  run->add_option("--profile", runProfile, "log on to this profile instead of the report's");
  run->add_option("--where", runWhere,
                  "a selection formula, and'ed with the report's own (fields as {Alias.Name})");
  AddOutputOptions(run, runOutput);

  OutputOptions queryOutput;
  QueryOptions query;
  CLI::App* queryCommand =
      app.add_subcommand("query", "select, sort, group and total the rows of a table");
  AddQueryOptions(queryCommand, query, true);
  // Without --table the query lets the user choose the table in the driver's chooser.
  queryCommand->get_option("--table")->required(false);
  AddOutputOptions(queryCommand, queryOutput);

  std::string tablesProfile, tablesFormat = "text";
  CLI::App* tables = app.add_subcommand(
      "tables", "list every store, folder and address-book container as a table path");
  tables->add_option("--profile", tablesProfile,
                     "the profile to look in (default: the default profile)");
  AddListingFormat(tables, tablesFormat);

  std::string fieldsTable, fieldsProfile, fieldsFormat = "text";
  bool fieldsDatesAsText = false;
  CLI::App* fields = app.add_subcommand("fields", "list a table's fields: name, type, length");
  fields->add_option("--table", fieldsTable, "the table path")->required();
  fields->add_option("--profile", fieldsProfile, "the profile to log on to");
  fields->add_flag("--dates-as-text", fieldsDatesAsText,
                   "describe date-time fields as text fields");
  AddListingFormat(fields, fieldsFormat);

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

  CLI::App* profiles =
      app.add_subcommand("profiles", "list the profiles, marking the one used by default");

  std::string shownPath;
  CLI::App* show = app.add_subcommand("show", "say what a report file holds");
  show->add_option("REPORT", shownPath, "the report file")->required();

  // The three calls for help and version derive from ParseError, so their handlers must stand
  // before it; app.exit prints their text and gives 0. For a real error app.exit prints the
  // message, and its own code is dropped in favour of kExitUsage.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }

  // The command line is laid over the stored report: read the file, make a spec of it, replace
  // table and profile, add the condition, then run it. A file that cannot be read or turned into a
  // spec gives 1; mistakes in the options give 2.
  if (*run) {
    qv::report::ReportDefinition definition;
    auto result = qv::report::ReadReportFile(reportPath, &definition);
    if (result != qv::report::ReportFileResult::kOk) {
      PrintMessage(ReadFailure(reportPath, result));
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
    if (runWhere.find_first_not_of(" \t\r\n") != std::string::npos) {
      // A --where that does not parse is the command line's fault, not the report's.
      auto parsed = qv::formula::ParseFormula(runWhere);
      if (auto* bad = std::get_if<qv::formula::FormulaError>(&parsed)) {
        PrintMessage("in --where, " + bad->Message());
        return kExitUsage;
      }
      // The brackets keep both conditions whole: "{A} = 1 or {B} = 2" with --where "{C} = 3"
      // becomes "({A} = 1 or {B} = 2) and ({C} = 3)". Joined bare, the new condition could bind to
      // the last part only. A report whose own formula is blank takes the new one as it is.
      bool own = spec->where.find_first_not_of(" \t\r\n") != std::string::npos;
      spec->where = own ? "(" + spec->where + ") and (" + runWhere + ")" : runWhere;
    }
    if (spec->connection.tablePath.empty()) {
      std::cerr << "qvreport: the report names no table yet; give one with --table\n";
      return kExitUsage;
    }
    // A successful run would replace the report file by its own output. SameFile compares the
    // files, not the names, so a link or another spelling is caught too; an output that does not
    // exist yet is no match.
    if (!runOutput.output.empty() && runOutput.output != "-" &&
        qv::cli::SameFile(reportPath, runOutput.output)) {
      PrintMessage("the output \"" + runOutput.output +
                   "\" is the report file itself; write the result to another file");
      return kExitUsage;
    }
    return RunWith(std::move(*spec), runOutput, /*usageIsFailure=*/true);
  }
  if (*queryCommand) {
    if (query.table.empty() && !CanChooseTable()) {
      std::cerr
          << "qvreport: name the table with --table PATH (\"qvreport tables\" lists them); the "
             "chooser needs a terminal or a UI script (QV_UI_SCRIPT)\n";
      return kExitUsage;
    }
    auto spec = QuerySpec(query, queryOutput.datesAsText);
    if (auto* code = std::get_if<int>(&spec)) return *code;
    return RunWith(std::move(std::get<qv::engine::ReportSpec>(spec)), queryOutput, false);
  }
  if (*tables) {
    std::vector<std::string> paths;
    std::string error;
    auto listed = qv::cli::ListTables(tablesProfile, &paths, &error);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& p : paths) rows.push_back({p});
    // The paths that came back are written even if the listing failed, and the JSON stays a whole
    // array; the message and exit code 1 follow.
    WriteListing(tablesFormat, {"Table"}, {false}, rows);
    std::cout.flush();
    if (listed != qv::cli::ListingResult::kOk) {
      std::string hint = listed == qv::cli::ListingResult::kLogonFailed ? ProfileHint(tablesProfile)
                                                                        : std::string();
      PrintMessage(hint.empty() ? error : hint);
      return kExitFailed;
    }
    return std::cout ? kExitOk : kExitWrite;
  }
  if (*profiles) {
    std::vector<std::string> names;
    std::string chosen, error;
    if (qv::cli::ListProfiles(&names, &chosen, &error) != qv::cli::ListingResult::kOk) {
      PrintMessage(error);
      return kExitFailed;
    }
    for (const std::string& n : names) std::cout << n << (n == chosen ? "  (default)" : "") << "\n";
    // The note goes to standard error, so standard output stays empty for a program that reads it,
    // and having no profile is still a success.
    if (names.empty())
      std::cerr << "qvreport: no profile yet; the first run makes \"Default\" over the demo "
                   "mailbox\n";
    std::cout.flush();
    return std::cout ? kExitOk : kExitWrite;
  }
  if (*fields) return ListFields(fieldsTable, fieldsProfile, fieldsDatesAsText, fieldsFormat);
  if (*make) {
    auto spec = QuerySpec(made, madeDatesAsText);
    if (auto* code = std::get_if<int>(&spec)) return *code;
    auto& s = std::get<qv::engine::ReportSpec>(spec);
    // `query` can leave the columns to the table's usual fields, but a new report has to name
    // them, which is tested before MakeReport runs.
    if (s.fields.empty()) {
      std::cerr << "qvreport: a new report needs its columns: --fields A,B,...\n";
      return kExitUsage;
    }
    std::string templatePath =
        madeTemplate.empty() ? TemplateDirectory() + "/Template.rpt" : madeTemplate;
    std::vector<std::string> madeTables = {s.connection.tablePath};
    if (s.link) madeTables.push_back(s.link->tablePath);
    EngineError e = WithTableHint(qv::cli::MakeReport(s, templatePath, madeOutput),
                                  s.connection.profile, madeTables);
    if (e.status == RunStatus::kOk) PrintMessage("wrote " + madeOutput);
    return Report(e);
  }
  if (*show) {
    qv::report::ReportDefinition definition;
    auto result = qv::report::ReadReportFile(shownPath, &definition);
    if (result != qv::report::ReportFileResult::kOk) {
      PrintMessage(ReadFailure(shownPath, result));
      return kExitFailed;
    }
    std::cout << qv::cli::DescribeReport(definition);
    std::cout.flush();
    return std::cout ? kExitOk : kExitWrite;
  }
  // require_subcommand(1) refuses a line without a command, so control gets here only if a command
  // declared above has no branch.
  return kExitUsage;
}
