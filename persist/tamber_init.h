/*
 * The data-store library's start-up and shutdown: the one entry point a host program calls
 * before any other library call (InitTamber) and the one it calls at the end (DeInitTamber).
 *
 * InitTamber sets the root folder, rotates and opens the library's log
 * ("<root>/logs/tamber.log", kept to size while the library runs: see tamber_log.h),
 * starts the memory pools and the database provider, loads the data dictionary, the data
 * source map ("..\data\dsn_table_map.txt", then "<root>/data/dsn_table_map.txt") and the
 * connection parameters (connparams.txt, likewise), opens the connections, creates every
 * table when the database is new, starts the sequence generator, loads the tables of
 * loadtablelist.txt and stores the default data into a new database. A failing step is logged
 * and ends the start-up with 0, leaving the steps done so far in place (DeInitTamber releases
 * them); GetInitTamberFailure then names the step.
 *
 * The first connection entry's dialect decides how statements are written: each table in the
 * dialect of its own connection when the entry names MYSQL, PGSQL, FIREBIRD or SQLITE (in any
 * case), whether it connects by data source name or by a full connection string; the default
 * dialect, MYSQL, for every table otherwise.
 *
 * The root text is kept by reference: it must stay valid while the library runs.
 *
 * Threads: InitTamber and DeInitTamber run on one thread while no other thread uses the
 * library. The per-object lock works from program start, so the library needs no mutex set up
 * by the command-line tool.
 */
#ifndef KV_PERSIST_TAMBER_INIT_H
#define KV_PERSIST_TAMBER_INIT_H

#include "../util/api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the root folder; null keeps the previous one ("Default Path Used"). */
TAMBER_API void SetTamberRoot(const char *path);
/* Starts the library on the data folder "<root>/data"; 1, or 0 when a step fails. While a
 * start has succeeded and DeInitTamber has not run, a further call changes nothing and
 * returns 0 ("InitTamber: the library is already started; ..."). After a failed start it may
 * be called again, as before. */
TAMBER_API int InitTamber(const char *root);
/* Releases what InitTamber set up, in reverse; the loaded providers stay for a later start.
 * Without a start since the last call it logs "DeInitTamber: the library is not started" and
 * releases what there is (nothing, or what a host set up piece by piece). */
TAMBER_API void DeInitTamber(void);
/* The name of the step that ended the last InitTamber with 0 ("OpenLogAppend",
 * "InitializeMemPool", "LoadAllDataDictFiles", "LoadDataSourceMapEntryFromFile",
 * "LoadConnParamsEntryFromFile", "ConnParamsEntry", "EstablishDBConnections",
 * "SequenceGenerator", "SaveDefaultData"); null after a successful start. */
TAMBER_API const char *GetInitTamberFailure(void);

/* A release step of a layer built on the library (such as its personality list), which
 * DeInitTamber runs first, latest registered first, and then forgets. Registering a step
 * that is already registered changes nothing. 1, or 0 for null or when all
 * TAMBER_SHUTDOWN_HOOKS places are taken. Called on the thread that starts the library. */
enum { TAMBER_SHUTDOWN_HOOKS = 8 };
typedef void (*TamberShutdownHook)(void);
TAMBER_API int RegisterTamberShutdownHook(TamberShutdownHook hook);

#ifdef __cplusplus
}
#endif

#endif /* KV_PERSIST_TAMBER_INIT_H */
