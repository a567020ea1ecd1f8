/*
 * Open connections and their hand-out to threads, and the statement and transaction calls
 * that dispatch to a connection's provider.
 *
 * The pool (gv_connectionPoolVect) holds, per connection name, the handles opened for it. A
 * handle is free (owner CONNECTION_FREE) or held by one thread (owner = its thread id); a
 * name with a single connection shares it among all threads (owner CONNECTION_SHARED).
 * GetConnectionHandle gives a thread the handle it holds, else claims a free one; claiming is
 * exclusive (the pool's lock guards the whole choice), so two threads never get the same free
 * handle. Handles stay the pool's: callers release them, never free them.
 *
 * Age: a handle opened more than 27,900 seconds ago is replaced when it is handed out, unless
 * the calling thread has a transaction open on it. Each GetConnectionHandle counts as a use of
 * the handle it returns until the same thread's ReleaseConnectionHandle for that name (the
 * thread's latest use ends first). A replaced handle that is still in use, for instance by
 * another thread sharing it, leaves the pool but stays open until its last use ends; an unused
 * one is closed at once. CloseAllDBConnections closes every handle, in use or not.
 *
 * Transactions: BeginTransaction holds the handle for the calling thread until that thread
 * commits or rolls back (or the handle is closed): the statements and transactions of other
 * threads sharing the handle wait meanwhile, so none of them becomes part of the transaction.
 * The thread that begins a transaction ends it. HoldConnection holds a handle the same way
 * without a transaction, until the matching LetGoConnection; holds nest, and a transaction
 * begun and ended inside one leaves the handle held.
 *
 * Lock order: a connection's hold (a transaction's or HoldConnection's) before the criteria
 * lock (gv_criteriaLockKey, store/criteria.h), and the pool's own lock last (nothing under it
 * waits for a connection's hold). So a thread holding the criteria lock never waits for a
 * connection: it runs statements only on a handle it holds already (SaveTable takes its
 * connection's hold first), while a thread in a transaction may select by criteria. A
 * sequence's lock (store/sequence_generator.h) comes after a connection's hold too: a batch is
 * reserved without it.
 *
 * Results: 1/0 or null on failure, logged as the messages below say.
 */
#ifndef KV_DB_CONNECTION_POOL_H
#define KV_DB_CONNECTION_POOL_H

#include "../util/api.h"
#include "../util/vector.h"
#include "provider.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ConnectionPoolEntry {
    char *connectionName;
    Vector connections; /* ConnectionHandle */
} ConnectionPoolEntry;

extern TAMBER_API Vector gv_connectionPoolVect;

/* Seconds after which a connection is replaced when handed out (7 h 45 min). */
enum { CONNECTION_MAX_AGE = 27900 };

TAMBER_API void InitConnectionVectors(void);
TAMBER_API ConnectionHandle *OpenDBConnection(ConnParamsEntry *entry);
TAMBER_API int CloseDBConnection(ConnectionHandle *handle);
TAMBER_API int EstablishDBConnections(void);
/* count connections per entry; 0 means 5. */
TAMBER_API int EstablishDBConnectionPool(int count);
TAMBER_API ConnectionHandle *GetConnectionHandle(const char *connectionName);
TAMBER_API int ReleaseConnectionHandle(const char *connectionName);
TAMBER_API void CloseAllDBConnections(void);

TAMBER_API int ExecuteUpdate(ConnectionHandle *handle, const char *sql);
TAMBER_API int ExecuteUpdateBlob(ConnectionHandle *handle, const char *sql, BlobChunkSource source,
                                 void *userData);
TAMBER_API ResultSet *ExecuteQuery(ConnectionHandle *handle, const char *sql);
TAMBER_API ResultSet *ExecuteQueryBlob(ConnectionHandle *handle, const char *sql,
                                       BlobChunkSink sink, void *userData);
TAMBER_API int BeginTransaction(ConnectionHandle *handle);
TAMBER_API int CommitTransaction(ConnectionHandle *handle);
TAMBER_API int RollbackTransaction(ConnectionHandle *handle);
/* 1 when the calling thread began a transaction on the handle that has not ended yet. */
TAMBER_API int InOwnTransaction(const ConnectionHandle *handle);
/* 1 once the calling thread holds the handle (waiting while another thread does); 0 for a null
 * handle or when memory runs out. Each 1 is paired with one LetGoConnection. */
TAMBER_API int HoldConnection(ConnectionHandle *handle);
TAMBER_API void LetGoConnection(ConnectionHandle *handle);

/* The clock the pool ages connections by (seconds since 1970, 32 bits); tests replace it. */
typedef uint32_t (*PoolClock)(void);
TAMBER_API void SetPoolClock(PoolClock clock);

#ifdef __cplusplus
}
#endif

#endif /* KV_DB_CONNECTION_POOL_H */
