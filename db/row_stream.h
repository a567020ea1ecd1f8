// The rows of a select handed to a visitor one at a time as they are fetched, for a caller that
// reads each row once and keeps no result set (a table load): no whole result is built first,
// and each value can move into the caller's row instead of being copied.
//
// Internal to the library (C++ only). The visitor runs on the calling thread while the
// statement is open and the connection handle's lock is held: it must not run statements on
// the same handle. Nothing is thrown; failures are logged where they happen.
#ifndef KV_DB_ROW_STREAM_H
#define KV_DB_ROW_STREAM_H

#include <stdint.h>

#include "db/provider.h"
#include "db/result_set.h"

class RowVisitor {
  public:
    virtual ~RowVisitor() = default;
    // The result's columns, once, before the first row; false stops the read.
    virtual bool Columns(const ResultColumn *columns, int32_t count) = 0;
    // One row, as the current row of a one-row set that lives for this call; the visitor may
    // take its cells' values over (SqlTakeResultRow). False stops the read.
    virtual bool Row(ResultSet *row) = 0;
};

enum class StreamResult {
    kDone,     // every row visited
    kStopped,  // the visitor said stop
    kFailed,   // the statement or a fetch failed (logged); rows may have been visited before
};

// The select's rows through the handle's provider, in the same turn as ExecuteQuery takes. The
// ODBC provider reads them one at a time; any other provider's result set is handed over row
// by row.
StreamResult StreamQuery(ConnectionHandle *handle, const char *sql, RowVisitor &visitor);

// The ODBC provider's form: holds the handle's lock for the whole read; a select that fails
// before the visitor saw anything runs once more on a connection made again after a loss, as
// ODBCExecuteQuery does.
StreamResult ODBCStreamQuery(ConnectionHandle *handle, const char *sql, RowVisitor &visitor);

#endif  // KV_DB_ROW_STREAM_H
