/*
 * Memory pools over APR. InitializeMemPool and TerminateMemPool bracket the pools' life
 * with a use count: the first start creates the root pool, the last end destroys it (and
 * every pool made from it). Both are thread-safe.
 *
 * The root pool's allocator carries a mutex, so child pools may be created and destroyed
 * from several threads at once. A single pool is not thread-safe: each thread allocates
 * from a child pool of its own. Everything allocated from a pool is freed at once by
 * destroying that pool (DestroyMemPool).
 */
#ifndef KV_UTIL_MEMPOOL_H
#define KV_UTIL_MEMPOOL_H

#include "api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct apr_pool_t apr_pool_t;

/* 1 when the pools are ready (the first call creates them), 0 when APR cannot start. */
TAMBER_API int InitializeMemPool(void);
/* Ends one use; the last one destroys the root pool. Extra calls are ignored. */
TAMBER_API void TerminateMemPool(void);

/* The root pool, or null while the pools are not started. */
TAMBER_API apr_pool_t *GetRootMemPool(void);
/* *pool := a new child of the root pool: 1, or 0 (with *pool null) when the pools are
 * not started or memory runs out. The caller destroys it with DestroyMemPool. */
TAMBER_API int CreateChildMemPool(apr_pool_t **pool);
/* Destroys a pool and everything allocated from it (apr_pool_destroy); null is ignored. A
 * program that uses tamber.dll has no APR of its own: APR is linked inside the DLL. */
TAMBER_API void DestroyMemPool(apr_pool_t *pool);

#ifdef __cplusplus
}
#endif

#endif /* KV_UTIL_MEMPOOL_H */
