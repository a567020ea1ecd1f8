/*
 * The SQLSTATE of the calling thread's last failed database call, for the code that decides
 * what the failure means: a transaction that lost a race with another (SQLSTATE 40001, a
 * serialization failure, which MariaDB also gives for a deadlock and a Galera cluster for a
 * transaction aborted at certification; 40P01, PostgreSQL's deadlock) is worth running again
 * whole, while a statement the database refused for its content (a duplicate key, a NOT
 * NULL) would be refused again.
 *
 * The ODBC provider notes the state when it reads a failure's diagnostic records
 * (odbc_diagnostics.h): the first record's, or a conflict's when a later record has one. The
 * statement and transaction calls of connection_pool.h forget it when they start, so after a
 * failed call it is that call's, and "" when the call failed without records (or through a
 * provider of the host's own). Read it before the next database call on the same thread, the
 * rollback included. Per thread; nothing here locks or fails.
 */
#ifndef KV_DB_SQL_STATE_H
#define KV_DB_SQL_STATE_H

// Five characters and a terminator; a shorter or longer state is cut or kept as it is.
void NoteSqlState(const char *state);
void ForgetSqlState();
// "" when nothing has been noted since the last ForgetSqlState.
const char *LastSqlState();
// Whether the last failure was a transaction losing a race (40001 or 40P01).
bool LastFailureWasConflict();
bool IsConflictState(const char *state);

#endif  // KV_DB_SQL_STATE_H
