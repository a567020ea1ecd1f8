// A statement prepared once on a connection and run many times with values bound to its
// parameter markers, for a writer that runs one statement shape for many rows (SaveTable): the
// database parses and plans it once, and no value is written into statement text.
//
// Internal to the library (C++ only). Only the ODBC provider's connections have them: Prepare
// returns null for another provider's handle, and when the driver refuses to prepare the text
// (logged at debug level); the caller then writes statement texts as before.
//
// Values: each run binds one BoundValue per marker, in order, read during Run only. Integers
// go as 64-bit integers, reals as doubles, texts as their bytes with their length (a NUL among
// them included), a null as SQL NULL of its marker's type.
//
// Failures: Run returns false with the failure logged ("SQLExecute failed: [state] ...") and
// its SQLSTATE noted for the calling thread (sql_state.h), as ODBCExecuteUpdate does; the
// connection is marked lost when the driver says so, and connected again by the next plain
// call outside a transaction. Nothing is thrown.
//
// Locking: the caller holds the connection (its transaction or HoldConnection) for the
// statement's whole life, and frees it before letting go; each Run takes the handle's own
// lock, as the provider's other calls do.
#ifndef KV_DB_BOUND_STATEMENT_H
#define KV_DB_BOUND_STATEMENT_H

#include <stddef.h>

#include <memory>

#include "db/provider.h"

enum class BoundKind : unsigned char { kInteger, kUnsigned, kReal, kText, kLongText };

// A marker keeps its kind from row to row, a NULL included: a driver may take a marker's type
// from its first binding only (Firebird's stored the next rows' values as NULL otherwise).
struct BoundValue {
    BoundKind kind = BoundKind::kText;
    bool null = true;
    long long integer = 0;  // kInteger; kUnsigned holds the bits of an unsigned 64-bit value
    double real = 0;
    const void *bytes = nullptr;  // kText, kLongText
    long length = 0;
};

class BoundStatement {
  public:
    static std::unique_ptr<BoundStatement> Prepare(ConnectionHandle *handle, const char *sql);
    ~BoundStatement();
    BoundStatement(const BoundStatement &) = delete;
    BoundStatement &operator=(const BoundStatement &) = delete;

    bool Run(const BoundValue *values, size_t count);

  private:
    BoundStatement(ConnectionHandle *handle, void *statement)
        : handle_(handle), statement_(statement) {}

    ConnectionHandle *handle_;
    void *statement_;  // the driver's statement handle (SQLHSTMT)
};

// Statements run by BoundStatement::Run that succeeded, process-wide: which path a save took,
// for tests and benchmarks. Any thread.
long BoundStatementRuns();

// From the ODBC provider: the handle's ODBC connection (SQLHDBC), or null when the handle is
// not the provider's or has none; and the lost-connection check after a failed call.
void *ODBCConnectionOf(ConnectionHandle *handle);
void ODBCNoteFailure(ConnectionHandle *handle);

#endif  // KV_DB_BOUND_STATEMENT_H
