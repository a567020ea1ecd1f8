// Prepared statements run with bound values; see bound_statement.h.
#include "db/bound_statement.h"

#include <atomic>
#include <new>

#include "db/odbc_diagnostics.h"
#include "db/sql_state.h"
#include "logging/log.h"
#include "platform/odbc.h"
#include "util/lock.h"

namespace {

// Successful runs across all threads. Relaxed ordering is enough because only the total is read.
std::atomic<long> g_runs{0};

SQLHSTMT Stmt(void *statement) {
    return static_cast<SQLHSTMT>(statement);
}

// One value bound to marker number; false (logged) when the driver refuses it.
bool Bind(SQLHSTMT stmt, SQLUSMALLINT number, const BoundValue &value, SQLLEN *indicator) {
    // These are the text defaults. Each case below replaces what its kind needs.
    SQLSMALLINT cType = SQL_C_CHAR, sqlType = SQL_VARCHAR;
    SQLULEN size = 0;
    SQLPOINTER data = nullptr;
    SQLLEN capacity = 0;
    *indicator = 0;
    switch (value.kind) {
        case BoundKind::kInteger:
        case BoundKind::kUnsigned:
            // Both integer kinds bind the same integer field. For kUnsigned, its bits are read as
            // an unsigned 64-bit C value.
            cType = value.kind == BoundKind::kInteger ? SQL_C_SBIGINT : SQL_C_UBIGINT;
            sqlType = SQL_BIGINT;
            data = const_cast<long long *>(&value.integer);
            break;
        case BoundKind::kReal:
            cType = SQL_C_DOUBLE;
            sqlType = SQL_DOUBLE;
            data = const_cast<double *>(&value.real);
            break;
        case BoundKind::kText:
        case BoundKind::kLongText:
            sqlType = value.kind == BoundKind::kLongText ? SQL_LONGVARCHAR : SQL_VARCHAR;
            // An empty text still points somewhere: a null pointer would read as no value.
            data = const_cast<void *>(value.bytes != nullptr ? value.bytes : "");
            // The indicator carries the byte length, so a NUL inside the text is sent too. The
            // column size is the length, but at least 1: an empty text binds with size 1 and
            // indicator 0.
            capacity = value.length;
            *indicator = SQLLEN(value.length);
            size = SQLULEN(value.length > 0 ? value.length : 1);
            break;
    }
    // NULL is set after the switch, so the marker keeps the C and SQL types of its kind from row
    // to row.
    if (value.null) *indicator = SQL_NULL_DATA;
    if (SQL_SUCCEEDED(SQLBindParameter(stmt, number, SQL_PARAM_INPUT, cType, sqlType, size, 0, data,
                                       capacity, indicator))) {
        return true;
    }
    LogOdbcFailure("SQLBindParameter failed", SQL_HANDLE_STMT, stmt);
    return false;
}

}  // namespace

std::unique_ptr<BoundStatement> BoundStatement::Prepare(ConnectionHandle *handle, const char *sql) {
    SQLHDBC dbc = static_cast<SQLHDBC>(ODBCConnectionOf(handle));
    // A handle from another provider has no ODBC connection, so the caller falls back to statement
    // texts.
    if (dbc == nullptr || sql == nullptr) return nullptr;
    ObjectLock lock(handle);
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) return nullptr;
    if (!SQL_SUCCEEDED(
            SQLPrepare(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql)), SQL_NTS))) {
        const std::string why = OdbcDiagnosticText(SQL_HANDLE_STMT, stmt);
        LogDebug("Cannot prepare %s%s; its rows are written as statement texts\n", sql,
                 why.c_str());
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return nullptr;
    }
    BoundStatement *bound = new (std::nothrow) BoundStatement(handle, stmt);
    // When the wrapper cannot be allocated, the driver handle is freed and a null pointer is
    // returned, as for a failed prepare.
    if (bound == nullptr) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return std::unique_ptr<BoundStatement>(bound);
}

BoundStatement::~BoundStatement() {
    ObjectLock lock(handle_);
    SQLFreeStmt(Stmt(statement_), SQL_CLOSE);
    SQLFreeHandle(SQL_HANDLE_STMT, Stmt(statement_));
}

bool BoundStatement::Run(const BoundValue *values, size_t count) {
    ForgetSqlState();
    SQLHSTMT stmt = Stmt(statement_);
    ObjectLock lock(handle_);
    // Indicators are read at SQLExecute, so they live until it returns.
    constexpr size_t kInline = 32;
    SQLLEN inlineIndicators[kInline];
    std::unique_ptr<SQLLEN[]> moreIndicators;
    SQLLEN *indicators = inlineIndicators;
    if (count > kInline) {
        moreIndicators.reset(new (std::nothrow) SQLLEN[count]);
        if (moreIndicators == nullptr) {
            LogError("Unable to allocate memory\n");
            return false;
        }
        indicators = moreIndicators.get();
    }
    for (size_t i = 0; i < count; ++i) {
        // ODBC numbers parameter markers from 1, so value i goes to marker i + 1.
        if (!Bind(stmt, SQLUSMALLINT(i + 1), values[i], &indicators[i])) return false;
    }
    const SQLRETURN rc = SQLExecute(stmt);
    // SQL_NO_DATA is a success here: a searched update or delete that touches no row returns it.
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) {
        // Closing the statement's cursor lets the same prepared statement execute again on the
        // next Run.
        SQLFreeStmt(stmt, SQL_CLOSE);
        g_runs.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    LogOdbcFailure("SQLExecute failed", SQL_HANDLE_STMT, stmt);
    SQLFreeStmt(stmt, SQL_CLOSE);
    // This checks whether the driver reported a lost connection, so that the handle is connected
    // again later.
    ODBCNoteFailure(handle_);
    return false;
}

long BoundStatementRuns() {
    return g_runs.load(std::memory_order_relaxed);
}
