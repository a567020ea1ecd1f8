// SQL text in a table's dialect, and creating tables and databases.
#include "db/statements.h"

#include <ctype.h>
#include <stdlib.h>

#include <string>

#include "db/conn_params.h"
#include "db/connection_pool.h"
#include "db/providers.h"
#include "logging/log.h"
#include "store/column_defn.h"
#include "util/c_boundary.h"

namespace {

// The table that decides a select's dialect: its first table, else its first join's base.
const char *SelectTableName(const SelectQuery *query) {
    // Null when the query names neither a table nor a join; GenerateSelectQuery decides whether
    // that is an error.
    if (query->tables.head)
        return static_cast<const SelectTable *>(query->tables.head->element)->name;
    if (query->joins.head)
        return static_cast<const SelectJoin *>(query->joins.head->element)->baseTable;
    return nullptr;
}

// Hands text back unchanged after logging it, so a generator's result is logged and returned in
// one expression, with ownership staying with the caller.
char *Logged(const char *format, char *text) {
    LogDebug(format, text);
    return text;
}

// Runs a create statement (taken over) on a pooled handle of the connection.
bool RunOnConnection(char *sql, const char *connectionName) {
    // The handle is taken and released under the same connection name, and released before the
    // result is looked at, so a failed statement still gives the handle back.
    ConnectionHandle *handle = GetConnectionHandle(connectionName);
    int ok = ExecuteUpdate(handle, sql);
    ReleaseConnectionHandle(connectionName);
    // Freed on every path, so callers hand sql over and must not free it themselves; free does
    // nothing with a null sql.
    free(sql);
    return ok != 0;
}

// True only for a non-empty name made of characters isalnum accepts and underscores: orders_v2
// passes, while a name holding a space, quote or semicolon fails at that character.
bool PlainIdentifier(const char *name) {
    if (name == nullptr || *name == '\0') return false;
    for (const char *p = name; *p; ++p) {
        // The cast keeps chars with the high bit set from reaching isalnum as negative values.
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
    }
    return true;
}

}  // namespace

extern "C" {

char *GenerateSelectQuery(SelectQuery *query) try {
    if (query == nullptr) return nullptr;
    const char *table = SelectTableName(query);
    // A missing table is only an error while the data source map decides dialects; otherwise null
    // goes on to GetGeneratorForTable.
    if (table == nullptr && gv_dsnMapValid == 1) {
        LogError("No Tables selected in select query.\n");
        return nullptr;
    }
    const QueryGenerator *generator = GetGeneratorForTable(table);
    return Logged("Generated Select Query: %s\n",
                  generator ? generator->GenSelectQuery(query) : nullptr);
}
KV_C_BOUNDARY(nullptr)

char *GenerateUpdateQuery(const char *tableName, RowObject *row) try {
    const QueryGenerator *generator = GetGeneratorForTable(tableName);
    return Logged("Generated Update Query: %s\n",
                  generator ? generator->GenUpdateQuery(tableName, row) : nullptr);
}
KV_C_BOUNDARY(nullptr)

char *GenerateInsertQuery(const char *tableName, RowObject *row) try {
    const QueryGenerator *generator = GetGeneratorForTable(tableName);
    return Logged("Generated Insert Query: %s\n",
                  generator ? generator->GenInsertQuery(tableName, row) : nullptr);
}
KV_C_BOUNDARY(nullptr)

char *GenerateDeleteQuery(const char *tableName, RowObject *row) try {
    const QueryGenerator *generator = GetGeneratorForTable(tableName);
    return Logged("Generated Delete Query: %s\n",
                  generator ? generator->GenDeleteQuery(tableName, row) : nullptr);
}
KV_C_BOUNDARY(nullptr)

char *GenerateCreateTableQuery(const char *tableName) try {
    // Unlike the other Generate* calls, the dialect is looked up first, so with the map in force
    // an unknown table returns null before any generator is asked and without a log line.
    const char *dialect = GetDialectForTable(tableName);
    if (dialect == nullptr && gv_dsnMapValid == 1) return nullptr;
    const QueryGenerator *generator = GetQueryGenerator(dialect);
    return Logged("Generated Create Table Query: %s\n",
                  generator ? generator->GenCreateQuery(tableName) : nullptr);
}
KV_C_BOUNDARY(nullptr)

RowObject *ConvertResultSetToRowObject(ResultSet *set, const char *dialect, const char *tableName) try {
    // The dialect comes from the caller here, not from a lookup by table name.
    const QueryGenerator *generator = GetQueryGenerator(dialect);
    return generator ? generator->ConvResultsetToRowobject(set, tableName) : nullptr;
}
KV_C_BOUNDARY(nullptr)

int CreateTableInDB(const char *tableName, const char *connectionName) try {
    LogTrace("@@@ Inside CreateTableInDB @@@\n");
    // Only entries 0 to 3 of gv_dialectNames are read; a gv_defaultDialect of 4 or more gives a
    // null dialect.
    const char *dialect =
        gv_dsnMapValid == 1
            ? GetDialectForConnection(connectionName)
            : (gv_defaultDialect < 4 ? gv_dialectNames[gv_defaultDialect] : nullptr);
    const QueryGenerator *generator = GetQueryGenerator(dialect);
    return RunOnConnection(generator ? generator->GenCreateQuery(tableName) : nullptr,
                           connectionName);
}
KV_C_BOUNDARY(0)

int CreateAllTables(void) try {
    LogTrace("@@@ Inside CreateAllTables @@@\n");
    // A null or empty definition list creates nothing and still reports success.
    Vector *definitions = GetTableDefnList();
    for (VectorNode *n = definitions ? definitions->head : nullptr; n; n = n->next) {
        const char *table = static_cast<TableDefn *>(n->element)->name;
        // Each table gets its own dialect lookup and runs on the connection its name maps to, so
        // tables may go to different connections.
        char *sql = GenerateCreateTableQuery(table);
        if (!RunOnConnection(sql, GetConnectionNameForTable(table))) return 0;
    }
    return 1;
}
KV_C_BOUNDARY(0)

int CreateDB(const char *databaseName) try {
    LogTrace("@@@ Inside CreateDB @@@\n");
    // The name goes into the statement as it stands: anything but a plain identifier could
    // change the statement, so it is refused.
    if (!PlainIdentifier(databaseName)) {
        LogError("Cannot create database %s.\n", databaseName);
        return 0;
    }
    // The null name is passed both here and to ReleaseConnectionHandle, so acquire and release
    // pair on the same entry.
    ConnectionHandle *handle = GetConnectionHandle(nullptr);
    if (handle == nullptr) {
        LogError("Cannot create DB.  Connection not established.\n");
        return 0;
    }
    // Null names are refused above, so the empty-string fallback is never taken.
    std::string sql = std::string("create database ") + (databaseName ? databaseName : "");
    int ok = ExecuteUpdate(handle, sql.c_str());
    ReleaseConnectionHandle(nullptr);
    if (!ok) {
        LogError("Cannot create database %s.\n", databaseName);
        return 0;
    }
    return 1;
}
KV_C_BOUNDARY(0)

}  // extern "C"
