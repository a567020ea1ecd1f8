/*
 * The registries of database providers and SQL dialect generators, the two provider slots
 * that connections refer to, and the choice of a dialect for a table.
 *
 * Providers are found by name case-sensitively, generators case-insensitively. The tables
 * registered are constant and stay the registrant's. Registration and InitDBProvider happen
 * once at start-up, before other threads use the library; the registries are Vectors, whose
 * own lock guards their structure.
 */
#ifndef KV_DB_PROVIDERS_H
#define KV_DB_PROVIDERS_H

#include "../util/api.h"
#include "provider.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { DB_PROVIDER_SLOTS = 2 };
/* The dialect index table: 0 "MYSQL", 1 "PGSQL", 2 "FIREBIRD", 3 "SQLITE". */
extern TAMBER_API const char *const gv_dialectNames[4];

extern TAMBER_API const DBProvider *gv_dbProviders[DB_PROVIDER_SLOTS];
extern TAMBER_API unsigned char gv_dsnMapValid;
extern TAMBER_API unsigned char gv_defaultDialect;

TAMBER_API int RegisterDBProvider(const DBProvider *provider);
TAMBER_API const DBProvider *GetDBProvider(const char *name);
/* Slot 0 gets the ODBC provider; false (logged) when already done. */
TAMBER_API int InitDBProvider(void);
TAMBER_API int LoadDBProvider(const char *name);
TAMBER_API int UnloadDBProvider(const char *name);
TAMBER_API int GetDBProviderIndex(const char *name);
TAMBER_API int LoadDialectDBProvider(void);
/* 1: each table's connection decides its dialect; 0: dialectIndex decides for all tables. */
TAMBER_API void SetDSNMapValid(unsigned char status, unsigned char dialectIndex);
/* Empties the slots and the provider registry (shutdown). */
TAMBER_API void FreeDBProviders(void);

/* Registers the PGSQL, MYSQL, SQLITE and FIREBIRD tables, in that order. */
TAMBER_API void InitQueryGenerators(void);
TAMBER_API int RegisterQueryGenerator(const QueryGenerator *generator);
TAMBER_API const QueryGenerator *GetQueryGenerator(const char *name);
TAMBER_API void FreeQueryGenerators(void);

/* The dialect a table's statements are written in, or null (logged) when it has none. */
TAMBER_API const char *GetDialectForTable(const char *tableName);
/* The generator for a table's dialect, or null. */
TAMBER_API const QueryGenerator *GetGeneratorForTable(const char *tableName);

#ifdef __cplusplus
}
#endif

#endif /* KV_DB_PROVIDERS_H */
