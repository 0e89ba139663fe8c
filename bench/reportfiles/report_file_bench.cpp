// Speed of the record-stream layer and of whole report files: writing a section of small records
// through a block writer, reading it in place, and reading and writing a report file with a
// folder-sized field list (120 stored fields and their indexes).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "extension/reportfiles/record_files.h"
#include "reportfile/report_file_reader.h"
#include "reportfile/report_file_writer.h"

namespace {

// A section of `count` 18-byte records, the size of a stored field description.
void BM_BlockWriterSmallRecords(benchmark::State& state) {
  // The count comes from each Arg of the registration below, so one function serves both sizes.
  const auto count = static_cast<int>(state.range(0));
  const BYTE record[18] = {11, 0, 254, 0, 1, 0, 0, 0, 1, 0, 0x1E, 0, 0, 0, 254, 0, 0x37, 0};
  for (auto _ : state) {
    // A new block each round makes every pass grow from empty; its setup and release fall inside
    // the timed loop.
    ScopedBlock block;
    RecordStream* writer = nullptr;
    if (CreateBlockWriter(block.ref(), &writer) != RS_OK) state.SkipWithError("no writer");
    for (int i = 0; i < count; ++i) (void)writer->WriteRecord(0x2009, sizeof record, record);
    (void)CloseStream(writer);
    benchmark::DoNotOptimize(block.data());
  }
  // Items are records, not bytes: 10 iterations at a count of 2000 report 20,000 items.
  state.SetItemsProcessed(state.iterations() * count);
}
// With a 4-byte header per record, the two sizes fill blocks of 2,200 and 44,000 bytes.
BENCHMARK(BM_BlockWriterSmallRecords)->Arg(100)->Arg(2000);

void BM_BlockReaderInPlace(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  // Filled once, outside the timing, and declared here so that it outlives every reader, whose
  // in-place data points into it.
  ScopedBlock block;
  RecordStream* writer = nullptr;
  (void)CreateBlockWriter(block.ref(), &writer);
  const BYTE record[18] = {};
  for (int i = 0; i < count; ++i) (void)writer->WriteRecord(0x2009, sizeof record, record);
  (void)CloseStream(writer);
  for (auto _ : state) {
    // Each pass needs its own reader, since the previous one has been read to its end.
    RecordStream* reader = nullptr;
    (void)OpenBlockReader(block.ref(), &reader);
    WORD tag = 0;
    WORD length = 0;
    const BYTE* data = nullptr;
    int read = 0;
    while (reader->ReadRecordInPlace(&tag, &length, &data) == RS_OK) ++read;
    (void)CloseStream(reader);
    benchmark::DoNotOptimize(read);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BlockReaderInPlace)->Arg(2000);

// Builds the same report for the write and read benchmarks, so their times can be compared.
qv::report::ReportDefinition FolderSizedReport() {
  qv::report::ReportDefinition report;
  qv::report::DatabaseSection database;
  database.serverType = "Exchange Folders/Address Book";
  database.alias = "Folder";
  database.hasFieldList = database.hasIndexList = true;
  for (int i = 0; i < 120; ++i) {
    qv::report::StoredField field;
    field.name = "Form Field " + std::to_string(i);
    field.fieldType = 11;
    field.length = field.width = 254;
    database.fields.push_back(field);
    // The last value ties the index to field i; brace initialization rejects an int there without
    // the cast.
    database.indexes.push_back(
        qv::report::StoredIndex{0, 1, 1, 1, 0, 1, 1, static_cast<uint16_t>(i)});
  }
  report.database = database;
  // Numbering starts at 1, which keeps the handles unique and nonzero; all 40 objects show the
  // second of the 120 fields.
  for (uint32_t i = 1; i <= 40; ++i) {
    report.objects.push_back({qv::report::ObjectKind::kField, i, "Form Field 1", 4000, 0, 0, 1200});
  }
  return report;
}

// Both file benchmarks share this path, so each writes its own file and removes it afterwards.
std::string BenchPath() {
  return (std::filesystem::temp_directory_path() / "qv-report-file-bench.rpt").string();
}

void BM_WriteReportFile(benchmark::State& state) {
  const qv::report::ReportDefinition report = FolderSizedReport();
  const std::string path = BenchPath();
  for (auto _ : state) {
    if (qv::report::WriteReportFile(path, report) != qv::report::ReportFileResult::kOk) {
      state.SkipWithError("write failed");
    }
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteReportFile);

void BM_ReadReportFile(benchmark::State& state) {
  const std::string path = BenchPath();
  if (qv::report::WriteReportFile(path, FolderSizedReport()) != qv::report::ReportFileResult::kOk) {
    state.SkipWithError("write failed");
    return;
  }
  for (auto _ : state) {
    // Declared inside the loop so that every read fills an empty definition.
    qv::report::ReportDefinition read;
    if (qv::report::ReadReportFile(path, &read) != qv::report::ReportFileResult::kOk) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(read.objects.size());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadReportFile);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
