// In-memory tables against SQLite's in-memory database holding the same rows of (id int,
// age int, name text): adding rows; SelectRows of "age >= 18 and name = 'n7'" against the same
// SELECT stepped to its end; SortResultSet of every row by age against the same rows read
// "order by age"; the memory the rows take, from the allocator's count for ours and from
// sqlite3_memory_used() for SQLite's; loading a table-data XML file against libxml2 parsing it
// alone; and loading a file whose rows name each other by references (Device:DEVICE_ID:d17)
// against the same rows with plain ids. Each runs at 10,000, 100,000 and 1,000,000 rows, so
// the figures show how it grows; with KV_BENCH_LARGE=1 in the environment (scripts/bench
// --large) all but the reference loads also run at 10,000,000. Building the rows' values
// counts on both sides of adding; setting up and tearing down does not. The big runs have
// fixed iteration counts: a 1,000,000-row run is slow enough to measure once or twice, and
// repeating it dozens of times would only make the run long.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/change_notify.h"
#include "store/column_defn.h"
#include "store/result_data.h"
#include "store/sequence_generator.h"
#include "store/table_data.h"
#include "store/table_xml.h"

namespace {

constexpr const char *kTable = "people";
constexpr const char *kCriteria = "age >= 18 and name = 'n7'";
constexpr const char *kSelect = "select id, age, name from people where age >= 18 and name = 'n7'";
constexpr const char *kSorted = "select id, age, name from people order by age";

int Age(int i) {
    return (i * 7) % 100;
}

ColumnDefn *IntColumn(const char *name, const char *generator = nullptr) {
    return CreateColumnDefn(name, VEL_SQL_INT, nullptr, 0, 0, generator, nullptr, 0, 1, nullptr);
}

// The numbers of the generated columns come from memory: the reference loads measure the
// loader, not a database's reservation of batches.
std::map<std::string, int> &BatchEnds() {
    static std::map<std::string, int> ends;
    return ends;
}

int ReserveInMemory(const char *, const char *sequence, int batchSize, int *batchEnd) {
    int &end = BatchEnds()[sequence];
    end += batchSize;
    *batchEnd = end;
    return 1;
}

// Fresh batches, numbering from 1 again, so that every load of a file gives its rows the
// same numbers.
void RestartSequences() {
    FreeSeqGenTable();
    BatchEnds().clear();
    InitSeqGenTable();
    SequenceGenerator();
}

// The definitions, made once: people (id int, age int, name varchar); for the reference
// loads Device (DEVICE_ID int generated, NAME varchar) and Reading (READING_ID int generated,
// DEVICE_ID int, a foreign key to Device, AGE int).
void DefineTables() {
    static bool defined = false;
    if (defined) return;
    Vector *people = NewVector();
    AddElementData(people, IntColumn("id"));
    AddElementData(people, IntColumn("age"));
    AddElementData(people, CreateColumnDefn("name", VEL_SQL_VARCHAR, nullptr, 0, 0, nullptr,
                                            nullptr, 64, 1, nullptr));
    AddTableDefn(CreateTableDefn(kTable, nullptr, people, CreateTableConstraints()));

    Vector *device = NewVector();
    AddElementData(device, IntColumn("DEVICE_ID", "device_seq"));
    AddElementData(device, CreateColumnDefn("NAME", VEL_SQL_VARCHAR, nullptr, 0, 0, nullptr,
                                            nullptr, 64, 1, nullptr));
    TableConstraints *deviceKeys = CreateTableConstraints();
    AddPrimaryKeyColumn(deviceKeys, "DEVICE_ID");
    AddTableDefn(CreateTableDefn("Device", nullptr, device, deviceKeys));

    Vector *reading = NewVector();
    AddElementData(reading, IntColumn("READING_ID", "reading_seq"));
    AddElementData(reading, IntColumn("DEVICE_ID"));
    AddElementData(reading, IntColumn("AGE"));
    TableConstraints *readingKeys = CreateTableConstraints();
    AddPrimaryKeyColumn(readingKeys, "READING_ID");
    AddForeignKeyDefn(readingKeys, CreateForeignKeyDefn("DEVICE_ID", "DEVICE_ID", "Device", 0, 0));
    AddTableDefn(CreateTableDefn("Reading", nullptr, reading, readingKeys));

    InitNotification();
    SetSeqGenReserveFn(ReserveInMemory);
    InitSeqGenTable();
    SequenceGenerator();
    defined = true;
}

// The store with the definitions and no rows.
void StartStore() {
    DefineTables();
    InitTableDataList();
}

// Every run starts from the same heap: what a run freed goes back to the system, so a later
// run neither reuses a heap warmed by the one before nor picks its way through its free lists.
void ReturnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void StopStore() {
    Vector *tables = GetTableDataList();
    for (VectorNode *node = tables->head; node != nullptr; node = node->next) {
        FreeTableData(static_cast<TableData *>(node->element));
        free(node->element);
    }
    FreeVector(tables);
    ReturnFreedMemory();
}

// The bytes the process's allocator has handed out and not had back, mapped blocks included;
// -1 where the allocator does not say.
long long HeapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    const struct mallinfo2 info = mallinfo2();
    return (long long)(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

void *IntValue(int value) {
    int *stored = static_cast<int *>(malloc(sizeof(int)));
    *stored = value;
    return stored;
}

void AddPeople(int count) {
    char name[16];
    for (int i = 0; i < count; ++i) {
        void **values = static_cast<void **>(malloc(3 * sizeof(void *)));
        int *lengths = static_cast<int *>(malloc(3 * sizeof(int)));
        values[0] = IntValue(i);
        values[1] = IntValue(Age(i));
        int length = snprintf(name, sizeof name, "n%d", i % 10);
        values[2] = malloc(size_t(length) + 1);
        memcpy(values[2], name, size_t(length) + 1);
        lengths[0] = lengths[1] = 4;
        lengths[2] = length;
        AddNewRow(kTable, CreateNewRowObject(values, lengths));
    }
}

sqlite3 *OpenSqlite() {
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "create table people (id int, age int, name text)", nullptr, nullptr, nullptr);
    return db;
}

void InsertPeople(sqlite3 *db, int count) {
    sqlite3_stmt *insert = nullptr;
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "insert into people values (?, ?, ?)", -1, &insert, nullptr);
    char name[16];
    for (int i = 0; i < count; ++i) {
        int length = snprintf(name, sizeof name, "n%d", i % 10);
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_int(insert, 2, Age(i));
        sqlite3_bind_text(insert, 3, name, length, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
}

// Steps a query to its end; the number of rows.
int StepAll(sqlite3 *db, const char *sql) {
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &select, nullptr);
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) ++rows;
    sqlite3_finalize(select);
    return rows;
}

// Iterations for a run over rows: enough to see noise at the small sizes, few at the largest.
int64_t IterationsFor(int64_t rows) {
    return rows >= 1000000 ? 1 : rows >= 100000 ? 10 : 50;
}

// The sizes every sized workload runs at; 10,000,000 only when asked for, since those runs
// take minutes and gigabytes.
std::vector<int64_t> Sizes(bool large) {
    std::vector<int64_t> sizes = {10000, 100000, 1000000};
    if (large) sizes.push_back(10000000);
    return sizes;
}

// Registers one benchmark per size with its fixed iteration count. A run of onceFrom rows or
// more is made once whatever the repetitions asked for: it lasts long enough to even out the
// noise that repetitions are for, and three of each would make the run three times as long.
void RegisterSized(const char *name, void (*run)(benchmark::State &),
                   const std::vector<int64_t> &sizes, int64_t onceFrom = 10000000) {
    for (int64_t rows : sizes) {
        benchmark::internal::Benchmark *sized = benchmark::RegisterBenchmark(name, run)
                                                    ->Arg(rows)
                                                    ->Iterations(IterationsFor(rows))
                                                    ->Unit(benchmark::kMillisecond);
        if (rows >= onceFrom) sized->Repetitions(1);
    }
}

// ---- adding rows ----

void BM_AddNewRow(benchmark::State &state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        StartStore();
        CreateTable(kTable);
        state.ResumeTiming();
        AddPeople(count);
        state.PauseTiming();
        StopStore();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_SqliteInsert(benchmark::State &state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3 *db = OpenSqlite();
        state.ResumeTiming();
        InsertPeople(db, count);
        state.PauseTiming();
        sqlite3_close(db);
        ReturnFreedMemory();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// ---- memory held by the rows ----

// The counters the report reads: bytes (all the rows) and bytes_per_row. The time is that of
// adding the rows and is not reported.
void SetMemoryCounters(benchmark::State &state, long long bytes, int count) {
    state.counters["bytes"] = double(bytes);
    state.counters["bytes_per_row"] = double(bytes) / count;
}

// What the heap holds more once count rows are in a table that exists already: the rows'
// records, their values and whatever the table keeps to reach them.
void BM_MemoryPerRow(benchmark::State &state) {
    const int count = int(state.range(0));
    long long bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StartStore();
        CreateTable(kTable);
        const long long before = HeapInUse();
        state.ResumeTiming();
        AddPeople(count);
        state.PauseTiming();
        bytes = HeapInUse() - before;
        const TableData *table = GetTableDataByName(kTable);
        if (table == nullptr || table->rowCount != count) state.SkipWithError("rows missing");
        StopStore();
        state.ResumeTiming();
    }
    if (HeapInUse() < 0) return state.SkipWithError("the allocator keeps no count");
    SetMemoryCounters(state, bytes, count);
}

// SQLite's own count of what it allocated, the same rows in a table that exists already.
// heap_bytes_per_row is the same growth as the allocator counts it, as for ours, which adds
// each block's header that sqlite3_memory_used() leaves out.
void BM_SqliteMemoryPerRow(benchmark::State &state) {
    const int count = int(state.range(0));
    long long bytes = 0, heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3 *db = OpenSqlite();
        const long long before = sqlite3_memory_used();
        const long long heapBefore = HeapInUse();
        state.ResumeTiming();
        InsertPeople(db, count);
        state.PauseTiming();
        bytes = sqlite3_memory_used() - before;
        heap = HeapInUse() - heapBefore;
        if (StepAll(db, "select id from people") != count) state.SkipWithError("rows missing");
        sqlite3_close(db);
        ReturnFreedMemory();
        state.ResumeTiming();
    }
    if (bytes <= 0) return state.SkipWithError("SQLite keeps no memory statistics");
    SetMemoryCounters(state, bytes, count);
    if (heap > 0) state.counters["heap_bytes_per_row"] = double(heap) / count;
}

// ---- selecting ----

void BM_SelectRows(benchmark::State &state) {
    const int count = int(state.range(0));
    StartStore();
    CreateTable(kTable);
    AddPeople(count);
    int matched = 0;
    for (auto _ : state) {
        ResultData *result = SelectRows(kTable, kCriteria);
        matched = result->rowCount;
        FreeResultData(result);
    }
    state.counters["matched"] = matched;
    state.SetItemsProcessed(state.iterations() * count);
    StopStore();
}

void BM_SqliteSelect(benchmark::State &state) {
    const int count = int(state.range(0));
    sqlite3 *db = OpenSqlite();
    InsertPeople(db, count);
    int matched = 0;
    for (auto _ : state) matched = StepAll(db, kSelect);
    state.counters["matched"] = matched;
    state.SetItemsProcessed(state.iterations() * count);
    sqlite3_close(db);
}

// ---- sorting ----

// Every row selected, then sorted by age (many equal keys, as real sort columns have).
void BM_SortResultSet(benchmark::State &state) {
    const int count = int(state.range(0));
    StartStore();
    CreateTable(kTable);
    AddPeople(count);
    for (auto _ : state) {
        ResultData *result = SelectRows(kTable, nullptr);
        if (!SortResultSet(result, "age", 1)) state.SkipWithError("sort failed");
        FreeResultData(result);
    }
    state.SetItemsProcessed(state.iterations() * count);
    StopStore();
}

void BM_SqliteOrderBy(benchmark::State &state) {
    const int count = int(state.range(0));
    sqlite3 *db = OpenSqlite();
    InsertPeople(db, count);
    for (auto _ : state) benchmark::DoNotOptimize(StepAll(db, kSorted));
    state.SetItemsProcessed(state.iterations() * count);
    sqlite3_close(db);
}

// ---- loading table data from XML ----

// kPeople: count people rows. kReferences: count / 100 Device rows, then Reading rows for the
// rest, each Reading naming its own id and its device by reference, as hand-written data
// files name rows whose numbers the generators give. kPlainIds: the same rows with the
// numbers those references come to.
enum class XmlKind { kPeople, kReferences, kPlainIds };

int DeviceCount(int count) {
    return count / 100 > 0 ? count / 100 : 1;
}

void WriteRows(FILE *file, XmlKind kind, int count) {
    if (kind == XmlKind::kPeople) {
        for (int i = 0; i < count; ++i) {
            fprintf(file, "  <people id=\"%d\" age=\"%d\" name=\"n%d\"/>\n", i, Age(i), i % 10);
        }
        return;
    }
    const bool references = kind == XmlKind::kReferences;
    const int devices = DeviceCount(count);
    for (int d = 0; d < devices; ++d) {
        if (references) {
            fprintf(file, "  <Device DEVICE_ID=\"Device:DEVICE_ID:d%d\" NAME=\"n%d\"/>\n", d, d);
        } else {
            fprintf(file, "  <Device DEVICE_ID=\"%d\" NAME=\"n%d\"/>\n", d + 1, d);
        }
    }
    for (int i = 0; i < count - devices; ++i) {
        const int d = i % devices;
        if (references) {
            fprintf(file,
                    "  <Reading READING_ID=\"Reading:READING_ID:r%d\" "
                    "DEVICE_ID=\"Device:DEVICE_ID:d%d\" AGE=\"%d\"/>\n",
                    i, d, Age(i));
        } else {
            fprintf(file, "  <Reading READING_ID=\"%d\" DEVICE_ID=\"%d\" AGE=\"%d\"/>\n", i + 1,
                    d + 1, Age(i));
        }
    }
}

// A table-data file, written once per kind and size and removed at exit.
const std::string &XmlFile(XmlKind kind, int count) {
    static std::map<std::pair<XmlKind, int>, std::string> paths;
    std::string &path = paths[{kind, count}];
    if (path.empty()) {
        path = "/tmp/kv_table_bench_" + std::to_string(getpid()) + "_" + std::to_string(int(kind)) +
               "_" + std::to_string(count) + ".xml";
        FILE *file = fopen(path.c_str(), "w");
        fprintf(file, "<?xml version=\"1.0\"?>\n<Data>\n");
        WriteRows(file, kind, count);
        fprintf(file, "</Data>\n");
        fclose(file);
        if (paths.size() == 1) {
            atexit([] {
                for (const auto &entry : paths) unlink(entry.second.c_str());
            });
        }
    }
    return path;
}

int RowCount(const char *table) {
    const TableData *data = GetTableDataByName(table);
    return data != nullptr ? data->rowCount : 0;
}

void BM_LoadTableXml(benchmark::State &state) {
    const int count = int(state.range(0));
    const std::string &path = XmlFile(XmlKind::kPeople, count);
    for (auto _ : state) {
        state.PauseTiming();
        StartStore();
        state.ResumeTiming();
        if (!ConstructTableDataFromXMLFile(path.c_str())) state.SkipWithError("load failed");
        state.PauseTiming();
        state.counters["rows"] = RowCount(kTable);
        StopStore();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ParseXmlAlone(benchmark::State &state) {
    const int count = int(state.range(0));
    const std::string &path = XmlFile(XmlKind::kPeople, count);
    for (auto _ : state) {
        xmlFreeDoc(xmlParseFile(path.c_str()));
        state.PauseTiming();
        ReturnFreedMemory();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The sum of a column's values over a table's rows.
long long ColumnSum(const char *table, int column) {
    long long sum = 0;
    const TableData *data = GetTableDataByName(table);
    for (const RowObject *row = data != nullptr ? data->firstRow : nullptr; row != nullptr;
         row = row->next) {
        if (row->values[column] != nullptr) sum += *static_cast<const int *>(row->values[column]);
    }
    return sum;
}

// Loads one of the Device/Reading files; both kinds must come to the same rows, so the check
// compares the sums of the ids with those the plain file names.
void LoadDevicesAndReadings(benchmark::State &state, XmlKind kind) {
    const int count = int(state.range(0));
    const int devices = DeviceCount(count);
    const long long readings = count - devices;
    const long long deviceSum = (long long)devices * (devices + 1) / 2;
    const long long readingSum = readings * (readings + 1) / 2;
    const std::string &path = XmlFile(kind, count);
    for (auto _ : state) {
        state.PauseTiming();
        StartStore();
        RestartSequences();
        state.ResumeTiming();
        if (!ConstructTableDataFromXMLFile(path.c_str())) state.SkipWithError("load failed");
        state.PauseTiming();
        if (RowCount("Device") != devices || RowCount("Reading") != readings ||
            ColumnSum("Device", 0) != deviceSum || ColumnSum("Reading", 0) != readingSum) {
            state.SkipWithError("the rows or their ids are not those of the file");
        }
        StopStore();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_LoadTableXmlReferences(benchmark::State &state) {
    LoadDevicesAndReadings(state, XmlKind::kReferences);
}

void BM_LoadTableXmlPlainIds(benchmark::State &state) {
    LoadDevicesAndReadings(state, XmlKind::kPlainIds);
}

}  // namespace

int main(int argc, char **argv) {
    // Before SQLite starts: its memory count is what the memory benchmark compares with.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 1);
    const char *large = getenv("KV_BENCH_LARGE");
    const std::vector<int64_t> sizes = Sizes(large != nullptr && strcmp(large, "1") == 0);
    RegisterSized("BM_AddNewRow", BM_AddNewRow, sizes);
    RegisterSized("BM_SqliteInsert", BM_SqliteInsert, sizes);
    RegisterSized("BM_MemoryPerRow", BM_MemoryPerRow, sizes);
    RegisterSized("BM_SqliteMemoryPerRow", BM_SqliteMemoryPerRow, sizes);
    RegisterSized("BM_SelectRows", BM_SelectRows, sizes);
    RegisterSized("BM_SqliteSelect", BM_SqliteSelect, sizes);
    RegisterSized("BM_SortResultSet", BM_SortResultSet, sizes);
    RegisterSized("BM_SqliteOrderBy", BM_SqliteOrderBy, sizes);
    RegisterSized("BM_LoadTableXml", BM_LoadTableXml, sizes);
    RegisterSized("BM_ParseXmlAlone", BM_ParseXmlAlone, sizes);
    // Not at 10,000,000: a reference load grows as a plain one does, and the pair at that
    // size would add minutes to a run that measures the plain load there already. At
    // 1,000,000 rows, where one load of either file takes seconds, the pair runs once.
    const std::vector<int64_t> referenceSizes = Sizes(false);
    RegisterSized("BM_LoadTableXmlReferences", BM_LoadTableXmlReferences, referenceSizes, 1000000);
    RegisterSized("BM_LoadTableXmlPlainIds", BM_LoadTableXmlPlainIds, referenceSizes, 1000000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
