/*
 * Converts between report definitions and the specs that queries run from. SpecFromReport takes a
 * definition apart into a spec, and PointReportAt writes a spec's table, options, totals and link
 * into an existing definition. Both rely on the difference between a bare name and a
 * "{alias.name}" reference: sums and the join field are bare in the spec and references in the
 * report. PointReportAt leaves objects, groups, sort fields and the selection formula alone.
 */
#include "report_spec_file.h"

#include <algorithm>

#include "reportfile/engine_record_tags.h"

namespace qv::cli {

// Text that does not parse as a reference is returned whole, so a formula passes through
// unchanged; KeyReference in the report making code depends on that.
std::string BareFieldName(const std::string& reference) {
  std::string alias, name;
  if (report::ParseFieldReference(reference, &alias, &name)) return name;
  return reference;
}

std::optional<engine::ReportSpec> SpecFromReport(const report::ReportDefinition& r,
                                                 std::string* error) {
  // Only a missing server type is refused here; one that is present but empty goes on into the
  // spec.
  if (!r.database || !r.database->serverType) {
    *error = "the report names no database (it has no server type)";
    return std::nullopt;
  }
  const report::DatabaseSection& db = *r.database;
  engine::ReportSpec spec;
  spec.title = r.title.value_or("");
  spec.connection.databaseName = *db.serverType;
  spec.connection.profile = db.profileName.value_or("");
  // An empty location counts as missing. The server path then stands in, and with neither the
  // table path is empty.
  spec.connection.tablePath = db.tableLocation && !db.tableLocation->empty()
                                  ? *db.tableLocation
                                  : db.serverPath.value_or("");
  spec.connection.datesAsText = db.DatesAsText();
  // Without options the spec keeps the values it was constructed with.
  if (r.options) {
    spec.connection.confirmLargeResult = r.options->confirmLargeResult != 0;
    spec.connection.largeResultLimit = r.options->largeResultLimit;
  }
  spec.alias = db.alias.value_or("");
  for (const report::StoredField& f : db.fields)
    spec.storedFields.push_back(
        {f.name, f.fieldType, f.length, f.mapiType, f.recordOffset, f.width, f.mapiId});

  std::vector<const report::ReportObject*> details;
  // Only fields of the detail section are columns; headings and fields in other sections are
  // passed over.
  for (const report::ReportObject& o : r.objects)
    if (o.kind == report::ObjectKind::kField && o.section == report::kSectionDetails)
      details.push_back(&o);
  // Fields with the same left edge keep their order in the file.
  std::stable_sort(details.begin(), details.end(),
                   [](auto* a, auto* b) { return a->left < b->left; });
  for (const report::ReportObject* o : details) spec.fields.push_back(o->fieldName);

  // Group and sort keys stay as written, braces included, since a key may also be a formula.
  for (const report::Group& g : r.groups) spec.groups.push_back({g.field, g.ascending});
  for (const report::SortField& s : r.sortFields) spec.sort.push_back({s.field, s.ascending});
  spec.where = r.selectionFormula.value_or("");
  for (const report::Summary& s : r.summaries) {
    if (s.kind == report::SummaryKind::kCount) continue;  // every group shows its count
    // The spec holds only names of fields to total, not the kind of summary or its group level. A
    // sum and a maximum of "{Inbox.Size}" therefore become a single "Size".
    std::string name = BareFieldName(s.field);
    if (std::find(spec.sums.begin(), spec.sums.end(), name) == spec.sums.end())
      spec.sums.push_back(name);
  }
  if (r.linkedTable) {
    const report::LinkedTable& l = *r.linkedTable;
    // The key field is copied as it stands, while the join field loses its braces and alias;
    // PointReportAt does the reverse.
    spec.link = engine::LinkSpec{l.tableLocation, l.alias, BareFieldName(l.joinField), l.keyField};
  }
  return spec;
}

void PointReportAt(report::ReportDefinition& r, const engine::ReportSpec& spec,
                   const std::string& profile, const engine::DriverTable& table) {
  // A template need not have a database section.
  if (!r.database) r.database.emplace();
  report::DatabaseSection& db = *r.database;
  db.serverType = spec.connection.databaseName;
  db.profileName = profile;
  db.serverPath = spec.connection.tablePath;
  db.tableLocation = spec.connection.tablePath;
  // The query's formula and keys name the table by the query's alias; the report keeps it.
  db.alias = spec.alias.empty() ? table.tableName() : spec.alias;
  db.SetDatesAsText(spec.connection.datesAsText);
  db.hasFieldList = db.hasIndexList = true;
  // The template's own lists are replaced, not added to, so the stored fields and indexes are
  // those of this table alone, in its order.
  db.fields.clear();
  for (size_t i = 0; i < table.fieldCount(); ++i)
    db.fields.push_back(report::StoredFieldFromFieldInfo(table.field(i)));
  db.indexes.clear();
  for (uint16_t e = 0; e < table.index()->entryCount; ++e)
    db.indexes.push_back(report::StoredIndexFromIndexEntry(table.index()->entries[e]));
  // A query without a title keeps the template's title.
  if (!spec.title.empty()) r.title = spec.title;
  r.options =
      report::ReportOptions{static_cast<uint16_t>(spec.connection.confirmLargeResult ? 1 : 0),
                            spec.connection.largeResultLimit};
  // Summaries of the template are dropped. With the alias "Inbox", a sum of "Size" is stored as a
  // sum of "{Inbox.Size}" at level 0, over the whole report. The alias must be set by now.
  r.summaries.clear();
  for (const std::string& s : spec.sums)
    r.summaries.push_back(
        report::Summary{report::SummaryKind::kSum, report::FieldReference(*db.alias, s), 0});
  // Reset first, so that a query without a link does not inherit the template's linked table.
  r.linkedTable.reset();
  if (spec.link)
    r.linkedTable = report::LinkedTable{spec.link->tablePath, spec.link->alias,
                                        report::FieldReference(*db.alias, spec.link->joinField),
                                        spec.link->keyField};
}

}  // namespace qv::cli
