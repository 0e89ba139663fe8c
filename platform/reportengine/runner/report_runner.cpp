// Sections: the report's fields (both tables, as formulas see them); slots (what each row
// carries); the run, in its phases over one RunState: tables, slots, columns, query, reading,
// output.
#include "report_runner.h"

#include <strings.h>

#include <algorithm>

#include "close_names.h"
#include "formula.h"
#include "group_writer.h"
#include "progress.h"
#include "row_grouper.h"
#include "row_sorter.h"
#include "table_conditions.h"

namespace qv::engine {

using formula::Formula;
using formula::FormulaError;
using formula::Value;
using formula::ValueType;

namespace {

// ---- The report's fields ----------------------------------------------------------------------

// Field numbers run over the report's table and then the linked table.  {alias.name} names a
// field of the table with that alias; a bare name is looked for in the report's table first.
class ReportFields : public formula::FieldResolver {
 public:
  ReportFields(DriverTable& main, std::string mainAlias, DriverTable* linked,
               std::string linkedAlias)
      : main_(main),
        linked_(linked),
        mainAlias_(std::move(mainAlias)),
        linkedAlias_(std::move(linkedAlias)) {}

  std::optional<formula::FieldSlot> Resolve(std::string_view reference) const override {
    std::string r(reference);
    auto inTable = [&](const std::string& alias, const DriverTable* t,
                       size_t base) -> std::optional<formula::FieldSlot> {
      if (!t || r.size() <= alias.size() || r[alias.size()] != '.' ||
          strncasecmp(r.c_str(), alias.c_str(), alias.size()) != 0)
        return std::nullopt;
      return Lookup(*t, r.substr(alias.size() + 1), base);
    };
    if (auto s = inTable(mainAlias_, &main_, 0)) return s;
    if (auto s = inTable(linkedAlias_, linked_, main_.fieldCount())) return s;
    if (auto s = Lookup(main_, r, 0)) return s;
    if (linked_) return Lookup(*linked_, r, main_.fieldCount());
    return std::nullopt;
  }

  size_t total() const { return main_.fieldCount() + (linked_ ? linked_->fieldCount() : 0); }
  // The table and its own field number of a report field number.
  std::pair<DriverTable*, size_t> Split(size_t i) const {
    if (i < main_.fieldCount()) return {&main_, i};
    return {linked_, i - main_.fieldCount()};
  }
  std::string Name(size_t i) const {
    auto [t, k] = Split(i);
    return t->fieldName(k);
  }

 private:
  static std::optional<formula::FieldSlot> Lookup(const DriverTable& t, const std::string& name,
                                                  size_t base) {
    int i = t.Find(name);
    if (i < 0) return std::nullopt;
    return formula::FieldSlot{static_cast<int>(base) + i, t.ValueTypeOf(static_cast<size_t>(i))};
  }

  DriverTable& main_;
  DriverTable* linked_;
  std::string mainAlias_, linkedAlias_;
};

class RowRecord : public formula::Record {
 public:
  explicit RowRecord(size_t fields) : values_(fields) {}
  const Value& Field(int index) const override { return values_[static_cast<size_t>(index)]; }
  std::vector<Value>& values() { return values_; }

 private:
  std::vector<Value> values_;
};

// ---- Slots --------------------------------------------------------------------------------------

// One value each row carries: a field's value, or a formula's over the row.
struct Slot {
  std::string name;
  int field = -1;
  std::optional<Formula> formula;
  render::ColumnKind kind = render::ColumnKind::kText;
};

// A time the store keeps (a MAPI time) comes to the tick, so it is a date-time even in a date
// field; a date field of any other kind is a day.
render::ColumnKind KindOf(ValueType type, uint16_t fieldType, uint16_t mapiType) {
  switch (type) {
    case ValueType::kNumber:
      return fieldType == kFieldCurrency ? render::ColumnKind::kCurrency
                                         : render::ColumnKind::kNumber;
    case ValueType::kBoolean:
      return render::ColumnKind::kBoolean;
    case ValueType::kDateTime:
      return fieldType == kFieldDate && mapiType != kMapiTypeSystime
                 ? render::ColumnKind::kDate
                 : render::ColumnKind::kDateTime;
    default:
      return render::ColumnKind::kText;
  }
}

// The end of a message about a field the table does not have: a close name, and where the
// table's fields are listed.
std::string FieldHint(const std::string& name, const ReportFields& fields) {
  std::vector<std::string> names;
  for (size_t i = 0; i < fields.total(); ++i) names.push_back(fields.Name(i));
  return ";" + formula::DidYouMean(name, names) + " `qvreport fields` lists the table's fields";
}

// A formula's error, with the hint when it names an unknown field.
std::string FormulaMessage(const FormulaError& e, const ReportFields& fields) {
  const std::string unknown = "the unknown field {";
  if (e.found.rfind(unknown, 0) != 0 || e.found.back() != '}') return e.Message();
  std::string name = e.found.substr(unknown.size(), e.found.size() - unknown.size() - 1);
  // "{Inbox.Subjet}": the name after the alias.
  if (size_t dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);
  return e.Message() + FieldHint(name, fields);
}

// A key or column: "{alias.name}" or a bare field name gives the field; anything else is read
// as a formula.
std::optional<Slot> MakeSlot(const std::string& text, const ReportFields& fields,
                             EngineError* error) {
  Slot s;
  std::string reference = text;
  if (reference.size() > 2 && reference.front() == '{' && reference.back() == '}' &&
      reference.find('}') == reference.size() - 1)
    reference = reference.substr(1, reference.size() - 2);
  if (auto f = fields.Resolve(reference)) {
    s.field = f->index;
    s.name = fields.Name(static_cast<size_t>(f->index));
    auto [t, k] = fields.Split(static_cast<size_t>(f->index));
    s.kind = KindOf(f->type, t->field(k).fieldType, t->field(k).mapiType);
    if (f->type == ValueType::kNull) {
      *error = {RunStatus::kBadUsage,
                "the field \"" + s.name + "\" cannot be read (no value type)"};
      return std::nullopt;
    }
    return s;
  }
  bool looksLikeFormula = text.find_first_of("{(\"'") != std::string::npos;
  if (!looksLikeFormula) {
    *error = {RunStatus::kBadUsage,
              "the table has no field \"" + text + "\"" + FieldHint(text, fields)};
    return std::nullopt;
  }
  auto compiled = Formula::Compile(text, fields);
  if (auto* e = std::get_if<FormulaError>(&compiled)) {
    *error = {RunStatus::kBadUsage, "in \"" + text + "\": " + FormulaMessage(*e, fields)};
    return std::nullopt;
  }
  s.formula.emplace(std::move(std::get<Formula>(compiled)));
  s.name = text;
  s.kind = KindOf(s.formula->type(), 0, 0);
  return s;
}

// The columns of a query that names none: the fields people look at first.
std::vector<std::string> DefaultFields(const DriverTable& t) {
  static const char* const kPreferred[] = {
      "From",         "Subject",        "Received",     "Size",
      "Display Name", "E-mail Address", "Company Name", "Business Phone Number"};
  std::vector<std::string> out;
  for (const char* name : kPreferred)
    if (t.Find(name) >= 0) out.push_back(name);
  for (size_t i = 0; out.empty() && i < t.fieldCount(); ++i)
    if (t.ValueTypeOf(i) != ValueType::kNull && t.field(i).fieldType != kFieldMemo)
      out.push_back(t.fieldName(i));
  if (out.size() > 6) out.resize(6);
  return out;
}

void CollectFields(const Slot& s, std::vector<int>& used) {
  if (s.field >= 0) used.push_back(s.field);
  if (s.formula)
    for (int f : s.formula->FieldsUsed()) used.push_back(f);
}

bool Interrupted(const RunOptions& o) { return o.interrupted && *o.interrupted; }

// ---- The run ------------------------------------------------------------------------------------

// What the phases of a run hand on to each other.  The tables go before the connection and the
// group writer before its renderer: the members are destroyed in reverse order.
struct RunState {
  RunState(const ReportSpec& s, const RunOptions& o) : spec(s), options(o) {}

  const ReportSpec& spec;
  const RunOptions& options;
  RunCounts counts;
  EngineError error;  // what the failing step reported
  std::unique_ptr<DriverConnection> connection;
  std::unique_ptr<DriverTable> main;
  std::unique_ptr<DriverTable> linked;       // the linked table, when the report has one
  std::optional<ReportFields> fields;        // over main and linked
  std::optional<Formula> where;              // the selection formula, when there is one
  std::vector<Slot> slots;                   // shown columns first, then keys and summed fields
  size_t shown = 0;                          // how many slots are shown columns
  std::vector<SortKey> sortKeys;             // group keys, then sort keys
  std::unique_ptr<TextCollation> collation;  // of the text keys, unless byte order is asked
  std::vector<size_t> groupSlots;
  std::vector<size_t> sumSlots;
  int joinField = -1;  // the report table's field the linked table is looked up by
  std::optional<TableConditions> conditions;
  bool showProgress = false;
  render::ReportLayout layout;
  std::unique_ptr<render::Renderer> renderer;
  std::unique_ptr<GroupWriter> writer;
  std::unique_ptr<OrderedRows> sorter;  // with sort or group keys
  bool interrupted = false;
  uint64_t written = 0;  // rows given to the writer, for the limit
};

// The limit's rows are written: reading or writing more would not show.
bool LimitReached(const RunState& run) {
  return run.options.limit != 0 && run.written >= run.options.limit;
}

// The tables: the connection, the report's table and the linked one, and their fields.
bool OpenTables(RunState& run) {
  const ReportSpec& spec = run.spec;
  run.connection = DriverConnection::Open(spec.connection, &run.error);
  if (!run.connection) return false;
  // Without a table path the user chose the table at logon; the driver keeps the chosen path.
  const std::string table = spec.connection.tablePath.empty() ? run.connection->logon()->tablePath
                                                              : spec.connection.tablePath;
  run.main = DriverTable::Open(
      *run.connection, table, spec.storedFields.empty() ? nullptr : &spec.storedFields, &run.error);
  if (!run.main) return false;
  if (spec.link) {
    run.linked = DriverTable::Open(*run.connection, spec.link->tablePath, nullptr, &run.error);
    if (!run.linked) return false;
  }
  std::string alias = spec.alias.empty() ? run.main->tableName() : spec.alias;
  std::string linkedAlias =
      run.linked ? (spec.link->alias.empty() ? run.linked->tableName() : spec.link->alias)
                 : std::string();
  run.fields.emplace(*run.main, alias, run.linked.get(), linkedAlias);
  return true;
}

// The selection formula and the slots: shown columns, then group keys, sort keys and summed
// fields.
bool MakeSlots(RunState& run) {
  const ReportSpec& spec = run.spec;
  const ReportFields& fields = *run.fields;
  if (spec.where.find_first_not_of(" \t\r\n") != std::string::npos) {
    auto compiled = Formula::Compile(spec.where, fields);
    if (auto* e = std::get_if<FormulaError>(&compiled)) {
      run.error = {RunStatus::kBadUsage, "in the selection formula, " + FormulaMessage(*e, fields)};
      return false;
    }
    run.where.emplace(std::move(std::get<Formula>(compiled)));
    if (run.where->type() != ValueType::kBoolean) {
      run.error = {RunStatus::kBadUsage, "the selection formula is " +
                                             std::string(formula::TypeName(run.where->type())) +
                                             ", not a condition"};
      return false;
    }
  }

  std::vector<Slot>& slots = run.slots;
  auto addSlot = [&](const std::string& text) -> std::optional<size_t> {
    auto s = MakeSlot(text, fields, &run.error);
    if (!s) return std::nullopt;
    // A key on a shown field uses its column.
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i].name == s->name) return i;
    slots.push_back(std::move(*s));
    return slots.size() - 1;
  };
  std::vector<std::string> shownNames =
      spec.fields.empty() ? DefaultFields(*run.main) : spec.fields;
  for (const std::string& name : shownNames)
    if (!addSlot(name)) return false;
  // A total stands under its column; a summed field that is not shown gets a column of its own.
  for (const std::string& name : spec.sums) {
    auto s = MakeSlot(name, fields, &run.error);
    if (!s) return false;
    if (!render::IsNumeric(s->kind)) {
      run.error = {RunStatus::kBadUsage,
                   "a total needs a number field; \"" + name + "\" is not one"};
      return false;
    }
    auto at =
        std::find_if(slots.begin(), slots.end(), [&](const Slot& o) { return o.name == s->name; });
    if (at == slots.end()) {
      slots.push_back(std::move(*s));
      at = slots.end() - 1;
    }
    run.sumSlots.push_back(static_cast<size_t>(at - slots.begin()));
  }
  run.shown = slots.size();
  for (const KeySpec& g : spec.groups) {
    auto slot = addSlot(g.key);
    if (!slot) return false;
    run.groupSlots.push_back(*slot);
    run.sortKeys.push_back({*slot, g.ascending});
  }
  for (const KeySpec& k : spec.sort) {
    auto slot = addSlot(k.key);
    if (!slot) return false;
    run.sortKeys.push_back({*slot, k.ascending});
  }
  bool texts = std::any_of(run.sortKeys.begin(), run.sortKeys.end(), [&](const SortKey& k) {
    return slots[k.slot].kind == render::ColumnKind::kText;
  });
  if (texts && run.options.collation != "bytes") {
    std::string error;
    run.collation = TextCollation::Open(run.options.collation, &error);
    if (!run.collation) {
      run.error = {RunStatus::kBadUsage, error};
      return false;
    }
    for (SortKey& k : run.sortKeys)
      if (slots[k.slot].kind == render::ColumnKind::kText) k.collation = run.collation.get();
  }
  return true;
}

// What each table reads: the fields the slots and the formula use (with their memo texts), the
// link's fields, and the record layout.
bool ChooseColumns(RunState& run) {
  DriverTable& main = *run.main;
  DriverTable* linked = run.linked.get();
  std::vector<int> used;
  for (const Slot& s : run.slots) CollectFields(s, used);
  if (run.where)
    for (int f : run.where->FieldsUsed()) used.push_back(f);
  for (int f : used) {
    auto [t, k] = run.fields->Split(static_cast<size_t>(f));
    t->Want(k, /*memo=*/true);
  }
  if (linked) {
    const LinkSpec& link = *run.spec.link;
    run.joinField = main.Find(link.joinField);
    int keyField = linked->Find(link.keyField);
    if (run.joinField < 0) {
      run.error = {RunStatus::kBadUsage,
                   "the table has no field \"" + link.joinField + "\" to link on"};
      return false;
    }
    if (keyField < 0) {
      run.error = {RunStatus::kBadUsage, "the linked table has no field \"" + link.keyField + "\""};
      return false;
    }
    main.Want(static_cast<size_t>(run.joinField), false, /*recurring=*/true);
    linked->Want(static_cast<size_t>(keyField));
    linked->ChooseIndex(static_cast<size_t>(keyField));
  }
  // The driver needs at least one column to read.
  for (DriverTable* t : {&main, linked}) {
    if (!t) continue;
    bool any = false;
    for (size_t i = 0; i < t->fieldCount() && !any; ++i) any = t->field(i).inFlat;
    for (size_t i = 0; i < t->fieldCount() && used.empty() && !any && t == &main; ++i)
      if (t->ValueTypeOf(i) != ValueType::kNull && t->field(i).fieldType != kFieldMemo) {
        t->Want(i);
        any = true;
      }
    t->Layout();
  }
  return true;
}

// The query, with the conditions the driver can take.
bool RunQuery(RunState& run) {
  DriverTable& main = *run.main;
  DriverTable* linked = run.linked.get();
  std::vector<formula::SimpleCondition> simple;
  if (run.where)
    for (const auto& c : run.where->TopLevelConditions())
      if (static_cast<size_t>(c.fieldIndex) < main.fieldCount()) simple.push_back(c);
  TableConditions& conditions = run.conditions.emplace(
      main.tableName(), static_cast<FieldInfo*>(main.info()->fields), simple);
  run.counts.conditionsPassed = conditions.count();
  std::vector<TableHandle*> handles{main.handle()};
  std::vector<DataFileInfo*> infos{main.info()};
  std::vector<IndexInfo*> indexes{main.index()};
  if (linked) {
    handles.push_back(linked->handle());
    infos.push_back(linked->info());
    indexes.push_back(linked->index());
  }
  uint8_t buffer36[engineQueryBuffer1Size];
  uint8_t buffer34[engineQueryBuffer2Size];
  char errorText[engineErrorTextCapacity] = {};
  DriverResult r = run.connection->x().SQLBuildAndExecSQLQueryVer110(
      nullptr, run.connection->logon(), handles.data(), infos.data(), nullptr, indexes.data(),
      static_cast<uint32_t>(handles.size()), conditions.blocks(), conditions.count(), nullptr,
      nullptr, nullptr, 0, buffer36, buffer34, errorText);
  if (r == resultCancelled) {
    run.error = {RunStatus::kCancelled, "the report was cancelled; no rows were read"};
    return false;
  }
  if (r != resultOk) {
    run.error = {RunStatus::kFailed, DriverMessage("the query", r, errorText)};
    return false;
  }
  // Counting the rows costs the store a pass of its own; it is asked only for the progress line
  // and for --explain.
  run.showProgress = run.options.progress && render::Progress::Shown();
  if (run.showProgress || run.options.explain) run.counts.driverRows = main.RowCount();
  return true;
}

// The renderer and the group writer over it, once the first row can be written.
void StartOutput(RunState& run) {
  const RunOptions& options = run.options;
  run.renderer = render::MakeRenderer(options.format, *options.out, options.render);
  run.renderer->Begin(run.layout);
  run.writer =
      std::make_unique<GroupWriter>(*run.renderer, run.groupSlots, run.sumSlots, run.shown);
}

// Reading and selecting: every row (joined with its linked rows) goes through the selection
// formula to the sorter, or straight to the writer when there is nothing to sort.
bool ReadRows(RunState& run) {
  const RunOptions& options = run.options;
  const std::vector<Slot>& slots = run.slots;
  render::ReportLayout& layout = run.layout;
  layout.title = run.spec.title.empty() ? run.main->tableName() : run.spec.title;
  for (size_t i = 0; i < run.shown; ++i) layout.columns.push_back({slots[i].name, slots[i].kind});
  for (size_t g : run.groupSlots)
    layout.groups.push_back({slots[g].name, g < run.shown ? static_cast<int>(g) : -1});
  layout.summed.assign(run.sumSlots.begin(), run.sumSlots.end());
  // Rows that are only grouped keep the order they came in within each group: gathering them
  // per group is the same order as sorting them, without comparing rows.
  if (!run.sortKeys.empty() && run.spec.sort.empty())
    run.sorter = std::make_unique<RowGrouper>(run.sortKeys, options.sortMemoryBudget);
  else if (!run.sortKeys.empty())
    run.sorter = std::make_unique<RowSorter>(run.sortKeys, options.sortMemoryBudget);
  else if (!options.countOnly)
    StartOutput(run);

  DriverTable& main = *run.main;
  DriverTable* linked = run.linked.get();
  RowRecord record(run.fields->total());
  render::Cells row(slots.size());
  render::Progress progress(run.counts.driverRows, run.showProgress);
  auto decode = [&](const DriverTable& t, size_t base) {
    for (size_t i = 0; i < t.fieldCount(); ++i)
      if (t.field(i).inFlat) record.values()[base + i] = t.FieldValue(i);
  };
  auto clear = [&](const DriverTable& t, size_t base) {
    for (size_t i = 0; i < t.fieldCount(); ++i) record.values()[base + i] = Value();
  };
  auto take = [&]() -> bool {
    ++run.counts.rowsRead;
    if (run.where && !run.where->Selects(record)) return true;
    ++run.counts.selected;
    if (options.countOnly) return true;
    // Formulas first, then the fields' values move to the row: the record is read afresh for
    // the next row, but one report row joined to several linked rows reads it again.
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i].formula) row[i] = slots[i].formula->Evaluate(record);
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].formula) continue;
      Value& value = record.values()[static_cast<size_t>(slots[i].field)];
      row[i] = linked ? value : std::move(value);
    }
    if (run.sorter) {
      // The row goes to the sorter whole; the next row starts from fresh cells.
      const bool added = run.sorter->Add(std::move(row));
      row.assign(slots.size(), Value());
      return added;
    }
    if (LimitReached(run)) return true;
    run.writer->Row(row);
    ++run.written;
    return true;
  };
  EngineError& error = run.error;
  for (uint64_t mainRows = 0;; ++mainRows) {
    if (Interrupted(options)) {
      run.interrupted = true;
      break;
    }
    if (!main.ReadNext(&error)) {
      if (error.status != RunStatus::kOk) return false;
      break;
    }
    progress.Update(mainRows + 1);
    decode(main, 0);
    bool ok = true;
    if (linked) {
      size_t base = main.fieldCount();
      bool matched = false;
      for (bool first = true;
           linked->Lookup(main, static_cast<size_t>(run.joinField), first, &error); first = false) {
        matched = true;
        decode(*linked, base);
        if (!(ok = take())) break;
      }
      if (error.status != RunStatus::kOk) return false;
      if (!matched && ok) {
        clear(*linked, base);
        ok = take();
      }
    } else {
      ok = take();
    }
    if (!ok) {
      error = {RunStatus::kFailed, "cannot write the sort's temporary file"};
      return false;
    }
    if (!run.sorter && LimitReached(run)) break;
  }
  progress.Finish();
  return true;
}

// The output: the count, or the sorted rows and the document's end; then --explain.  The counts
// go to `countsOut` once the document is written.
EngineError WriteOutput(RunState& run, RunCounts* countsOut) {
  const RunOptions& options = run.options;
  const RunCounts& counts = run.counts;
  if (options.countOnly) {
    *options.out << (options.limit ? std::min(counts.selected, options.limit) : counts.selected)
                 << "\n";
  } else {
    if (run.sorter) {
      if (!run.sorter->Finish())
        return {RunStatus::kFailed, "cannot write the sort's temporary file"};
      StartOutput(run);
      render::Cells sorted;
      while (!LimitReached(run) && run.sorter->Next(&sorted)) {
        run.writer->Row(sorted);
        ++run.written;
      }
      if (run.sorter->Failed())
        return {RunStatus::kFailed, "cannot read the sort's temporary file"};
    }
    run.writer->End(run.interrupted);
  }
  options.out->flush();

  if (options.explain && options.notes) {
    std::ostream& n = *options.notes;
    n << "formula: " << (run.where ? run.where->Render() : std::string("(none: every row)"))
      << "\n";
    for (const std::string& line : run.conditions->description()) n << "  " << line << "\n";
    n << "rows counted by the driver: " << counts.driverRows << "\n";
    n << "rows read: " << counts.rowsRead << "\n";
    n << "rows selected by the engine: " << counts.selected << "\n";
  }
  if (countsOut) *countsOut = counts;
  if (!*options.out) return {RunStatus::kWriteFailed, "cannot write the output"};
  if (run.interrupted)
    return {RunStatus::kInterrupted, "interrupted; the output holds the rows read so far"};
  return {RunStatus::kOk, std::string()};
}

}  // namespace

EngineError RunReport(const ReportSpec& spec, const RunOptions& options, RunCounts* countsOut) {
  RunState run(spec, options);
  if (!OpenTables(run) || !MakeSlots(run) || !ChooseColumns(run) || !RunQuery(run) ||
      !ReadRows(run))
    return run.error;
  return WriteOutput(run, countsOut);
}

}  // namespace qv::engine
