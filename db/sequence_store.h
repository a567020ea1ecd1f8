/*
 * The database side of the sequence generator (store/sequence_generator.h): reserving a batch of
 * a sequence in the table SeqGenState (SEQNAME text, CURRENTBATCHEND integer) of the database
 * that holds a table.
 *
 * On MYSQL and PGSQL a reservation is one autocommitted statement that moves CURRENTBATCHEND on
 * in place and hands back the new end (MYSQL: LAST_INSERT_ID(expr), read by the next statement
 * on the same connection, which is held in between; PGSQL: update ... returning), and it moves
 * the row only to an end the generator can use. Elsewhere, and on PGSQL for a sequence that has
 * no row yet, it is one transaction that first moves the end (which locks the row, or on SQLite
 * the database, until the commit) and then reads it. Either way processes sharing a database, or
 * the nodes of a Galera cluster, never get overlapping batches. A sequence without a row gets
 * one (name, batchSize): on MYSQL by one autocommitted insert that adds it only while there is
 * none (two processes that try at once rely on SEQNAME's primary key on a cluster), on
 * PostgreSQL after locking the table so that two processes cannot both insert it. A reservation
 * that fails (a refused statement, a commit that does not go through, a conflicting insert) is
 * rolled back and tried again, at most SEQUENCE_STORE_ATTEMPTS times; a missing SeqGenState
 * table is not retried. A batch whose end the generator cannot hand out (past the 32-bit range)
 * is refused, not retried, and never committed: the row keeps its end. Run inside a transaction
 * the caller holds on the same connection, the statements join it instead (and a refused move is
 * taken back in it).
 *
 * Every failure is logged; the connection handle is released on every path. Callable from any
 * thread; threads that share one pooled connection take turns on it for a whole reservation.
 */
#ifndef KV_DB_SEQUENCE_STORE_H
#define KV_DB_SEQUENCE_STORE_H

#ifdef __cplusplus
extern "C" {
#endif

enum { SEQUENCE_STORE_ATTEMPTS = 3 };

/* A SeqGenReserveFn: 1 with *batchEnd the last number reserved, or 0. */
int ReserveSeqGenBatch(const char *tableName, const char *sequenceName, int batchSize,
                       int *batchEnd);
/* Makes ReserveSeqGenBatch the generator's reservation; called at start-up before
 * SequenceGenerator. */
void RegisterSequenceStore(void);

#ifdef __cplusplus
}
#endif

#endif /* KV_DB_SEQUENCE_STORE_H */
