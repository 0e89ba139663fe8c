/*
 * Turns one line of text into one change of a report held in memory. ApplyEdit splits off the
 * command word, gives the rest of the line unsplit to the title and formula edits, and cuts the
 * other lines into words that are counted and checked before a helper runs. A field name is first
 * resolved to the report's stored field, so columns, keys and totals carry the stored spelling
 * whatever the line used. Checks come before the first write to the report, which is how a refused
 * line leaves it as it was. Saving and closing are only reported back to the caller.
 */
#include "report_edits.h"

#include <algorithm>
#include <vector>

#include "close_names.h"
#include "driver_table.h"
#include "formula.h"
#include "formula_parser.h"
#include "report_making.h"
#include "reportfile/engine_record_tags.h"

namespace qv::designer {

namespace {

using report::ReportDefinition;

constexpr int16_t kHeadingTop = 3;  // twips from the top of the page header

// The result is a view into the caller's text, so it lives only as long as that text. A line of
// blanks gives an empty view, and the "\r" in the set drops the end of a line that came from a
// file with CR LF line ends.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Splits off the first word; `rest` keeps what follows, trimmed.  A field reference is one word
// up to its closing brace, blanks in the field's name and all ("{Inbox.Item Text}").
std::string_view FirstWord(std::string_view text, std::string_view* rest) {
  text = Trimmed(text);
  const auto close = text.find('}');
  // The search for a blank starts at the closing brace, so "{Inbox.Item Text} desc" splits into
  // "{Inbox.Item Text}" and "desc". Without a closing brace the first blank ends the word, and
  // "{Inbox.Item Text" becomes two words that the count check in ApplyEdit then refuses.
  const auto blank = !text.empty() && text.front() == '{' && close != std::string_view::npos
                         ? text.find_first_of(" \t", close)
                         : text.find_first_of(" \t");
  if (blank == std::string_view::npos) {
    *rest = {};
    return text;
  }
  *rest = Trimmed(text.substr(blank));
  return text.substr(0, blank);
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  // FirstWord takes `rest` by value and writes the shorter remainder back through the pointer, so
  // each round consumes one word and the loop ends.
  for (std::string_view rest = text; !Trimmed(rest).empty();)
    words.push_back(FirstWord(rest, &rest));
  return words;
}

// The stored field a NAME or "{alias.name}" names; null with *error when the report has none.
const report::StoredField* StoredFieldOf(const ReportDefinition& report, std::string_view word,
                                         std::string* error) {
  std::string alias, name(word);
  // A bare word is no reference, so the name is set to the whole word again in case the parser
  // touched its output.
  if (!report::ParseFieldReference(word, &alias, &name)) name = std::string(word);
  const report::StoredField* field = report.database->FindField(name);
  if (field != nullptr) return field;
  std::vector<std::string> names;
  for (const report::StoredField& f : report.database->fields) names.push_back(f.name);
  *error = "the report has no field \"" + name + "\";" + formula::DidYouMean(name, names);
  return nullptr;
}

std::string ReferenceTo(const ReportDefinition& report, const report::StoredField& field) {
  return report::FieldReference(report.database->alias.value_or(""), field.name);
}

// A column is a pair of objects: the value in the details section and the heading in the page
// header. The names are compared exactly, which works because AddColumn stores the spelling of the
// stored field and callers pass that same spelling.
bool IsColumnOf(const report::ReportObject& o, const std::string& name) {
  return o.fieldName == name &&
         ((o.kind == report::ObjectKind::kField && o.section == report::kSectionDetails) ||
          (o.kind == report::ObjectKind::kHeading && o.section == report::kSectionPageHeader));
}

EditResult AddColumn(ReportDefinition& report, const report::StoredField& field,
                     std::string* error) {
  // The new column starts one gap right of the furthest right edge in the two sections. A column
  // at 0 with width 4800 puts the next one at 4840 in the tests; with no objects there it starts
  // at 0.
  int16_t left = 0;
  for (const report::ReportObject& o : report.objects) {
    if (IsColumnOf(o, field.name)) {
      *error = "the report shows \"" + field.name + "\" already";
      return EditResult::kRefused;
    }
    if (o.section == report::kSectionDetails || o.section == report::kSectionPageHeader)
      left = std::max<int16_t>(left, static_cast<int16_t>(o.left + o.width + cli::kColumnGap));
  }
  const int16_t width = cli::ColumnWidth(field.length);
  report::ReportObject value{report::ObjectKind::kField,
                             report.NextObjectHandle(),
                             field.name,
                             report::kSectionDetails,
                             0,
                             left,
                             width};
  // The value is in the list before the heading asks for its own handle, so NextObjectHandle sees
  // it and the two handles differ.
  report.objects.push_back(value);
  // Copying the value keeps name, left and width equal, so the heading stands exactly over its
  // column.
  report::ReportObject heading = value;
  heading.kind = report::ObjectKind::kHeading;
  heading.handle = report.NextObjectHandle();
  heading.section = report::kSectionPageHeader;
  heading.top = kHeadingTop;
  report.objects.push_back(heading);
  return EditResult::kEdited;
}

EditResult RemoveColumn(ReportDefinition& report, const report::StoredField& field,
                        std::string* error) {
  // One pass takes out both the value and the heading. Nothing is erased until the result is
  // known, so a field without a column leaves the list alone. Sort keys, groups and totals on the
  // field stay.
  const auto removed = std::remove_if(report.objects.begin(), report.objects.end(),
                                      [&](const auto& o) { return IsColumnOf(o, field.name); });
  if (removed == report.objects.end()) {
    *error = "the report shows no column \"" + field.name + "\"";
    return EditResult::kRefused;
  }
  report.objects.erase(removed, report.objects.end());
  return EditResult::kEdited;
}

// "asc" or "desc" (or nothing: ascending) into *ascending; false for anything else.
bool Direction(const std::vector<std::string_view>& words, bool* ascending, std::string* error) {
  // The words are the command, the field and perhaps a direction, so two words mean that no
  // direction was given. The caller has made sure there are at least two, and the direction must
  // be in lower case.
  if (words.size() == 2) {
    *ascending = true;
    return true;
  }
  if (words.size() == 3 && (words[2] == "asc" || words[2] == "desc")) {
    *ascending = words[2] == "asc";
    return true;
  }
  *error = "\"" + std::string(words[0]) + "\" takes a field and asc or desc";
  return false;
}

// The formula's error, the formula, and a caret under the error's position.
std::string FormulaErrorText(const formula::FormulaError& bad, std::string_view text) {
  // The position counts from 0 here although the message counts from 1: for "{Inbox.Size} >", 14
  // characters long, an error at the end has position 14, is reported as 15 and gets 14 spaces
  // before the caret.
  return "the formula has an error " + bad.Message() + ":\n" + std::string(text) + "\n" +
         std::string(std::min(bad.position, text.size()), ' ') + "^";
}

// A formula must parse and, when the report reads one table, name its fields and be a condition;
// the fields of a linked table are known only when the report runs.
EditResult SetFormula(ReportDefinition& report, std::string_view text, std::string* error) {
  if (text.empty()) {
    report.selectionFormula.reset();
    return EditResult::kEdited;
  }
  // This parse is the only check a formula gets when a table is linked; its tree is dropped, since
  // the report keeps the text.
  auto parsed = formula::ParseFormula(text);
  if (auto* bad = std::get_if<formula::FormulaError>(&parsed)) {
    *error = FormulaErrorText(*bad, text);
    return EditResult::kRefused;
  }
  if (!report.linkedTable) {
    std::vector<std::pair<std::string, formula::ValueType>> fields;
    for (const report::StoredField& f : report.database->fields)
      fields.emplace_back(f.name, engine::ValueTypeOfField(f.fieldType, f.mapiType));
    auto compiled = formula::Formula::Compile(
        text, formula::TableFields(report.database->alias.value_or(""), std::move(fields)));
    if (auto* bad = std::get_if<formula::FormulaError>(&compiled)) {
      *error = FormulaErrorText(*bad, text);
      return EditResult::kRefused;
    }
    // A formula can compile and still not be a condition: "{Inbox.Subject}" has the type text and
    // is refused here.
    const formula::ValueType type = std::get<formula::Formula>(compiled).type();
    if (type != formula::ValueType::kBoolean) {
      *error = "the formula is " + std::string(formula::TypeName(type)) +
               ", not a condition that selects rows";
      return EditResult::kRefused;
    }
  }
  report.selectionFormula = std::string(text);
  return EditResult::kEdited;
}

}  // namespace

EditResult ApplyEdit(ReportDefinition& report, std::string_view line, std::string* error) {
  std::string_view rest;
  const std::string_view command = FirstWord(line, &rest);
  // The test looks at the first character of the first word, so "#field" without a blank is a
  // comment too.
  if (command.empty() || command[0] == '#') return EditResult::kNothing;
  // Title and formula are handled before the line is cut into words, because blanks inside their
  // text belong to it.
  if (command == "title") {
    if (rest.empty())
      report.title.reset();
    else
      report.title = std::string(rest);
    return EditResult::kEdited;
  }
  if (command == "formula") return SetFormula(report, rest, error);

  const std::vector<std::string_view> words = Words(line);
  // Commands without operands count only when they stand alone; "save now" falls through to the
  // unknown edit message and does not save.
  const bool bare = words.size() == 1;
  if (command == "save" && bare) return EditResult::kSave;
  if (command == "close" && bare) return EditResult::kClose;
  if (command == "nosort" && bare) {
    report.sortFields.clear();
    return EditResult::kEdited;
  }
  if (command == "nogroups" && bare) {
    report.groups.clear();
    return EditResult::kEdited;
  }
  if (command == "nototals" && bare) {
    report.summaries.clear();
    return EditResult::kEdited;
  }

  const bool named = command == "field" || command == "remove" || command == "sort" ||
                     command == "group" || command == "total";
  if (!named) {
    *error = "unknown edit \"" + std::string(command) +
             "\" (title, field, remove, sort, nosort, group, nogroups, formula, total, "
             "nototals, save, close)";
    return EditResult::kRefused;
  }
  // Sort and group may have more words here, as Direction counts theirs later.
  if (words.size() < 2 ||
      ((command == "field" || command == "remove" || command == "total") && words.size() != 2)) {
    *error = "\"" + std::string(command) + "\" takes one field";
    return EditResult::kRefused;
  }
  const report::StoredField* field = StoredFieldOf(report, words[1], error);
  if (field == nullptr) return EditResult::kRefused;
  if (command == "field") return AddColumn(report, *field, error);
  if (command == "remove") return RemoveColumn(report, *field, error);
  if (command == "total") {
    // Both "Size" and "{Inbox.Size}" end up as the reference "{Inbox.Size}", so a second total is
    // recognised however the field was written.
    const std::string reference = ReferenceTo(report, *field);
    for (const report::Summary& s : report.summaries)
      if (s.field == reference && s.groupLevel == 0 && s.kind == report::SummaryKind::kSum) {
        *error = "the report totals \"" + field->name + "\" already";
        return EditResult::kRefused;
      }
    report.summaries.push_back({report::SummaryKind::kSum, reference, 0});
    return EditResult::kEdited;
  }
  bool ascending = true;
  // The direction is settled before either list grows, so a bad word adds no key.
  if (!Direction(words, &ascending, error)) return EditResult::kRefused;
  if (command == "sort") {
    report.sortFields.push_back({ReferenceTo(report, *field), ascending});
  } else {
    // A Boolean field is grouped with condition 1, other fields with 0.
    const uint16_t condition = field->fieldType == engine::kFieldBoolean ? 1 : 0;
    report.groups.push_back({ReferenceTo(report, *field), condition, ascending});
  }
  return EditResult::kEdited;
}

}  // namespace qv::designer
