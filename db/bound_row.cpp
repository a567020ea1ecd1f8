// The bound statements of a table's save; see bound_row.h. The statement shapes and the values'
// binding are in sqlgen.cpp, beside the statement texts they match.
#include "db/bound_row.h"

#include "db/providers.h"
#include "util/strings.h"

BoundRowWriter::BoundRowWriter(const char *tableName, ConnectionHandle *handle)
    : tableName_(tableName), handle_(handle) {
    // The writer uses bound statements only when the handle has an ODBC connection and the table's
    // dialect is known and is not MYSQL in any case. A null dialect also turns them off.
    const char *dialect = GetDialectForTable(tableName);
    wanted_ = ODBCConnectionOf(handle) != nullptr && dialect != nullptr &&
              StrCompareNoCase(dialect, "MYSQL") != 0;
}

BoundRowWriter::Prepared *BoundRowWriter::For(RowStatement kind) {
    if (!wanted_) return nullptr;
    // Each RowStatement indexes its own slot, from 0 to 2.
    Prepared &prepared = kinds_[int(kind)];
    // Shaping and preparing are tried once per kind. If either fails, statement stays null, so
    // every later call for that kind returns null without trying again.
    if (!prepared.tried) {
        prepared.tried = true;
        if (MakeBoundRowShape(tableName_, kind, &prepared.shape)) {
            prepared.statement = BoundStatement::Prepare(handle_, prepared.shape.sql.c_str());
        }
    }
    return prepared.statement != nullptr ? &prepared : nullptr;
}

bool BoundRowWriter::Takes(RowStatement kind, const RowObject *row) {
    Prepared *prepared = For(kind);
    // Takes binds the row into values_ just as Run does. A true answer therefore means the row's
    // values already fit the shape.
    return prepared != nullptr && BindRowValues(prepared->shape, row, &values_);
}

bool BoundRowWriter::Run(RowStatement kind, const RowObject *row) {
    Prepared *prepared = For(kind);
    return prepared != nullptr && BindRowValues(prepared->shape, row, &values_) &&
           prepared->statement->Run(values_.data(), values_.size());
}
