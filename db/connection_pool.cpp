// The connection pool and the statement dispatch.
#include "db/connection_pool.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <new>
#include <vector>

#include "db/conn_params.h"
#include "db/odbc_provider.h"
#include "db/providers.h"
#include "db/row_stream.h"
#include "db/sql_state.h"
#include "logging/log.h"
#include "platform/threads.h"
#include "util/c_boundary.h"
#include "util/lock.h"

Vector gv_connectionPoolVect = {nullptr, 0, nullptr, nullptr};

namespace {

uint32_t SystemClock() {
    return uint32_t(time(nullptr));
}

PoolClock g_clock = SystemClock;

// Guards every choice and change of a handle's owner, so that claiming is exclusive.
char g_poolLock;

const DBProvider *ProviderOf(const ConnectionHandle *handle) {
    if (handle == nullptr || handle->providerIndex < 0 ||
        handle->providerIndex >= DB_PROVIDER_SLOTS)
        return nullptr;
    return gv_dbProviders[handle->providerIndex];
}

constexpr const char *kNoUpdate = " No Query To be Updated \n";
constexpr const char *kNoQuery = " No Query To be Executed \n";

// The checks every statement call makes, with its messages; the handle's provider when they
// pass (null, silently, when that provider is no longer loaded).
const DBProvider *StatementProvider(const ConnectionHandle *handle, const char *sql,
                                    const char *call, const char *noSql) {
    ForgetSqlState();
    if (handle == nullptr) {
        LogError("ConnectionHandle NULL in %s for Query %s \n", call, sql);
        return nullptr;
    }
    if (sql == nullptr) {
        LogError("%s", noSql);
        return nullptr;
    }
    return ProviderOf(handle);
}

// A transaction holds its handle for the thread that began it: the statements of other threads
// on that handle (a name with one connection shares it) wait until it ends, so none of them
// runs inside it and is committed or rolled back with it. HoldConnection holds it the same way
// without a transaction, so that a caller can take the hold before the criteria lock. The key
// is the address of the handle's inTransaction field, which no other lock uses; each thread
// lists the handles it holds, and why, and takes the key once however often it holds one.
struct Hold {
    const ConnectionHandle *handle;
    int turns;         // open HoldConnection calls
    bool transaction;  // a transaction begun here and not ended
};

thread_local std::vector<Hold> t_holds;

const void *TransactionKey(const ConnectionHandle *handle) {
    return &handle->inTransaction;
}

Hold *HeldHere(const ConnectionHandle *handle) {
    for (Hold &hold : t_holds) {
        if (hold.handle == handle) return &hold;
    }
    return nullptr;
}

// Throws only when the thread's list cannot grow; nothing is taken then.
Hold *TakeHold(const ConnectionHandle *handle) {
    if (Hold *hold = HeldHere(handle)) return hold;
    t_holds.reserve(t_holds.size() + 1);
    LockObject(TransactionKey(handle));
    t_holds.push_back({handle, 0, false});
    return &t_holds.back();
}

// Lets the handle go once nothing holds it any more on this thread.
void DropIfUnused(const ConnectionHandle *handle) {
    for (auto hold = t_holds.begin(); hold != t_holds.end(); ++hold) {
        if (hold->handle != handle) continue;
        if (hold->turns > 0 || hold->transaction) return;
        t_holds.erase(hold);
        UnlockObject(TransactionKey(handle));
        return;
    }
}

void DropAll(const ConnectionHandle *handle) {
    if (Hold *hold = HeldHere(handle)) {
        hold->turns = 0;
        hold->transaction = false;
        DropIfUnused(handle);
    }
}

// Runs for the length of one statement: waits while another thread holds the handle, and keeps
// one from taking it until the statement is done.
class StatementTurn {
  public:
    explicit StatementTurn(const ConnectionHandle *handle)
        : key_(handle != nullptr && HeldHere(handle) == nullptr ? TransactionKey(handle)
                                                                : nullptr) {
        if (key_ != nullptr) LockObject(key_);
    }
    ~StatementTurn() {
        if (key_ != nullptr) UnlockObject(key_);
    }
    StatementTurn(const StatementTurn &) = delete;
    StatementTurn &operator=(const StatementTurn &) = delete;

  private:
    const void *key_;
};

ConnectionPoolEntry *FindPoolEntry(const char *connectionName) {
    if (gv_connectionPoolVect.head == nullptr) return nullptr;
    if (connectionName == nullptr) {
        // A null name means the pool's only connection name, and only when there is one.
        return gv_connectionPoolVect.count == 1
                   ? static_cast<ConnectionPoolEntry *>(gv_connectionPoolVect.head->element)
                   : nullptr;
    }
    for (VectorNode *n = gv_connectionPoolVect.head; n; n = n->next) {
        auto *entry = static_cast<ConnectionPoolEntry *>(n->element);
        if (entry->connectionName && strcmp(entry->connectionName, connectionName) == 0)
            return entry;
    }
    return nullptr;
}

int32_t OwnerKey(const ConnectionPoolEntry *entry) {
    return entry->connections.count == 1 ? CONNECTION_SHARED : int32_t(PlatCurrentThreadId());
}

ConnectionHandle *FindByOwner(ConnectionPoolEntry *entry, int32_t owner) {
    for (VectorNode *n = entry->connections.head; n; n = n->next) {
        auto *handle = static_cast<ConnectionHandle *>(n->element);
        if (handle->owner == owner) return handle;
    }
    return nullptr;
}

ConnectionPoolEntry *NewPoolEntry(const char *connectionName) {
    auto *entry = static_cast<ConnectionPoolEntry *>(calloc(1, sizeof(ConnectionPoolEntry)));
    if (entry == nullptr) return nullptr;
    InitVector(&entry->connections, nullptr);
    if (connectionName && (entry->connectionName = strdup(connectionName)) == nullptr) {
        free(entry);
        return nullptr;
    }
    return entry;
}

// Who is using which handle: each GetConnectionHandle is a claim of the calling thread on the
// handle it returns, ended by that thread's ReleaseConnectionHandle for the same name (its most
// recent claim first). A stale handle still claimed is retired instead of closed: it leaves the
// pool, so no one else gets it, and is closed when its last claim ends. All of it is guarded
// by the pool's lock.
struct Claim {
    const ConnectionPoolEntry *entry;
    ConnectionHandle *handle;
    int32_t thread;
    int count;  // a thread may get the same handle several times before releasing it
};

std::vector<Claim> g_claims;  // oldest first; a repeated claim moves to the end

struct Retired {
    const ConnectionPoolEntry *entry;
    ConnectionHandle *handle;
};

std::vector<Retired> g_retired;

bool Claimed(const ConnectionHandle *handle) {
    return std::any_of(g_claims.begin(), g_claims.end(),
                       [handle](const Claim &claim) { return claim.handle == handle; });
}

// Throws only when the list cannot grow; nothing is recorded then.
void AddClaim(const ConnectionPoolEntry *entry, ConnectionHandle *handle) {
    const int32_t thread = int32_t(PlatCurrentThreadId());
    auto same = std::find_if(g_claims.begin(), g_claims.end(), [&](const Claim &claim) {
        return claim.handle == handle && claim.thread == thread;
    });
    if (same == g_claims.end()) {
        g_claims.push_back({entry, handle, thread, 1});
        return;
    }
    ++same->count;
    std::rotate(same, same + 1, g_claims.end());
}

void CloseIfRetiredAndUnused(ConnectionHandle *handle) {
    if (Claimed(handle)) return;
    auto retired = std::find_if(g_retired.begin(), g_retired.end(),
                                [handle](const Retired &r) { return r.handle == handle; });
    if (retired == g_retired.end()) return;
    g_retired.erase(retired);
    CloseDBConnection(handle);
}

// Ends the calling thread's latest claim on a handle of the entry, if it has one.
void EndClaim(const ConnectionPoolEntry *entry) {
    const int32_t thread = int32_t(PlatCurrentThreadId());
    for (auto claim = g_claims.rbegin(); claim != g_claims.rend(); ++claim) {
        if (claim->entry != entry || claim->thread != thread) continue;
        ConnectionHandle *handle = claim->handle;
        if (--claim->count == 0) g_claims.erase(std::next(claim).base());
        CloseIfRetiredAndUnused(handle);
        return;
    }
}

// Takes a stale handle out of the pool: closed now when no one uses it, else when the last
// claim on it ends.
void Retire(ConnectionPoolEntry *entry, ConnectionHandle *stale) {
    DeleteLCDVector(&entry->connections, stale);
    if (Claimed(stale)) {
        g_retired.push_back({entry, stale});  // room made by HandOut
        return;
    }
    CloseDBConnection(stale);
}

// Forgets the entry's claims and closes the handles it retired, when the pool is emptied.
void ForgetEntry(const ConnectionPoolEntry *entry) {
    g_claims.erase(std::remove_if(g_claims.begin(), g_claims.end(),
                                  [entry](const Claim &claim) { return claim.entry == entry; }),
                   g_claims.end());
    for (auto retired = g_retired.begin(); retired != g_retired.end();) {
        if (retired->entry != entry) {
            ++retired;
            continue;
        }
        CloseDBConnection(retired->handle);
        retired = g_retired.erase(retired);
    }
}

void FreePoolEntry(ConnectionPoolEntry *entry) {
    ForgetEntry(entry);
    while (entry->connections.head != nullptr) {
        auto *handle = static_cast<ConnectionHandle *>(entry->connections.head->element);
        DeleteElementAt(&entry->connections, 0);
        CloseDBConnection(handle);
    }
    free(entry->connectionName);
    free(entry);
}

// Replaces a connection opened too long ago by a new one held by the same owner.
ConnectionHandle *Reopen(ConnectionPoolEntry *entry, ConnectionHandle *stale, int32_t owner) {
    ConnParamsEntry *params = GetConnParamsEntry(stale->connectionName);
    if (params == nullptr) {
        LogError("Cannot return connection handle. Error in fetching connection parameters.\n");
        return nullptr;
    }
    Retire(entry, stale);
    ConnectionHandle *fresh = OpenDBConnection(params);
    if (fresh == nullptr) {
        LogError(
            "Cannot return connection handle. Error in opening connection while re-establishing "
            "connection hanlde.\n");
        return nullptr;
    }
    fresh->owner = owner;
    if (!AddElementData(&entry->connections, fresh)) {
        CloseDBConnection(fresh);
        return nullptr;
    }
    LogDebug(" %s : Connection Established\n", fresh->connectionName);
    return fresh;
}

// A handle in the calling thread's own transaction is handed out even when stale: a
// replacement would take the rest of the transaction's statements outside it.
ConnectionHandle *Fresh(ConnectionPoolEntry *entry, ConnectionHandle *handle, int32_t owner,
                        uint32_t now) {
    if (uint32_t(now - handle->openedAt) <= CONNECTION_MAX_AGE) return handle;
    if (InOwnTransaction(handle)) return handle;
    return Reopen(entry, handle, owner);
}

// The handle for the caller, claimed for it; null when it cannot be had.
ConnectionHandle *HandOut(ConnectionPoolEntry *entry, ConnectionHandle *handle, int32_t owner,
                          uint32_t now) {
    // Room first, so that a handle is never handed out unclaimed nor closed in use for want
    // of memory.
    g_claims.reserve(g_claims.size() + 1);
    g_retired.reserve(g_retired.size() + 1);
    ConnectionHandle *given = Fresh(entry, handle, owner, now);
    if (given != nullptr) AddClaim(entry, given);
    return given;
}

}  // namespace

extern "C" {

void SetPoolClock(PoolClock clock) try { g_clock = clock ? clock : SystemClock; }
KV_C_BOUNDARY_VOID

void InitConnectionVectors(void) try {
    InitVector(&gv_dataSourceVect, nullptr);
    InitVector(&gv_connectionPoolVect, nullptr);
}
KV_C_BOUNDARY_VOID

ConnectionHandle *OpenDBConnection(ConnParamsEntry *entry) try {
    LogTrace("@@@ Inside OpenDBConnection @@@\n");
    if (entry == nullptr) return nullptr;
    int index = GetDBProviderIndex(entry->providerName);
    if (index < 0) return nullptr;
    ConnectionHandle *handle = gv_dbProviders[index]->openConnection(entry);
    if (handle == nullptr) return nullptr;
    handle->providerIndex = index;
    handle->owner = CONNECTION_FREE;
    handle->inTransaction = 0;
    handle->openedAt = g_clock();
    return handle;
}
KV_C_BOUNDARY(nullptr)

int CloseDBConnection(ConnectionHandle *handle) try {
    const DBProvider *provider = ProviderOf(handle);
    if (provider == nullptr) return 0;
    // The provider gives up an open transaction; the holds on the handle go with it.
    DropAll(handle);
    provider->closeConnection(handle);  // releases the provider's own record
    free(handle->connectionName);
    free(handle);
    return 1;
}
KV_C_BOUNDARY(0)

int EstablishDBConnections(void) try {
    LogTrace("@@@ Inside EstablishDBConnections @@@\n");
    if (gv_dataSourceVect.head == nullptr) return 0;
    for (VectorNode *n = gv_dataSourceVect.head; n; n = n->next) {
        auto *params = static_cast<ConnParamsEntry *>(n->element);
        ConnectionPoolEntry *entry = NewPoolEntry(params->connectionName);
        if (entry == nullptr) {
            LogError("Unable to allocate memory for connection pool\n");
            return 0;
        }
        ConnectionHandle *handle = OpenDBConnection(params);
        if (handle == nullptr) {
            LogError("Cannot establish connection.\n");
            FreePoolEntry(entry);
            return 0;
        }
        if (!AddElementData(&entry->connections, handle) ||
            !AddElementData(&gv_connectionPoolVect, entry)) {
            LogError("Unable to allocate memory for connection pool\n");
            FreePoolEntry(entry);
            return 0;
        }
        LogDebug(" %s : Connection Established\n", handle->connectionName);
    }
    return 1;
}
KV_C_BOUNDARY(0)

int EstablishDBConnectionPool(int count) try {
    LogTrace("@@@ Inside EstablishDBConnectionPool @@@\n");
    if (gv_dataSourceVect.head == nullptr) {
        LogError("There is no entry in data source vector\n");
        return 0;
    }
    if (count <= 0) count = 5;
    for (VectorNode *n = gv_dataSourceVect.head; n; n = n->next) {
        auto *params = static_cast<ConnParamsEntry *>(n->element);
        ConnectionPoolEntry *entry = NewPoolEntry(params->connectionName);
        if (entry == nullptr) {
            LogError("Unable to allocate memory for connection pool\n");
            return 0;
        }
        for (int attempt = 0; attempt < count; ++attempt) {
            ConnectionHandle *handle = OpenDBConnection(params);
            if (handle == nullptr) continue;
            if (!AddElementData(&entry->connections, handle)) {
                CloseDBConnection(handle);
                continue;
            }
            LogDebug(" %d : %s : Connection Established\n", attempt, handle->connectionName);
        }
        if (!AddElementData(&gv_connectionPoolVect, entry)) {
            LogError("Unable to allocate memory for connection pool\n");
            FreePoolEntry(entry);
            return 0;
        }
    }
    return 1;
}
KV_C_BOUNDARY(0)

ConnectionHandle *GetConnectionHandle(const char *connectionName) try {
    ObjectLock lock(&g_poolLock);
    ConnectionPoolEntry *entry = FindPoolEntry(connectionName);
    if (entry == nullptr) return nullptr;
    uint32_t now = g_clock();
    int32_t owner = OwnerKey(entry);
    try {
        if (ConnectionHandle *mine = FindByOwner(entry, owner)) {
            return HandOut(entry, mine, owner, now);
        }
        ConnectionHandle *free = FindByOwner(entry, CONNECTION_FREE);
        if (free == nullptr) return nullptr;
        ConnectionHandle *given = HandOut(entry, free, owner, now);
        if (given == free) free->owner = owner;
        return given;
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
        return nullptr;
    }
}
KV_C_BOUNDARY(nullptr)

int ReleaseConnectionHandle(const char *connectionName) try {
    ObjectLock lock(&g_poolLock);
    ConnectionPoolEntry *entry =
        connectionName == nullptr && gv_connectionPoolVect.head
            ? static_cast<ConnectionPoolEntry *>(gv_connectionPoolVect.head->element)
            : FindPoolEntry(connectionName);
    if (entry == nullptr) return 0;
    // The claim may be on a handle retired meanwhile: that one closes once nobody uses it.
    EndClaim(entry);
    ConnectionHandle *held = FindByOwner(entry, OwnerKey(entry));
    if (held == nullptr) return 0;
    held->owner = CONNECTION_FREE;
    return 1;
}
KV_C_BOUNDARY(0)

void CloseAllDBConnections(void) try {
    ObjectLock lock(&g_poolLock);
    while (gv_connectionPoolVect.head != nullptr) {
        auto *entry = static_cast<ConnectionPoolEntry *>(gv_connectionPoolVect.head->element);
        DeleteElementAt(&gv_connectionPoolVect, 0);
        FreePoolEntry(entry);
    }
}
KV_C_BOUNDARY_VOID

int ExecuteUpdate(ConnectionHandle *handle, const char *sql) try {
    const DBProvider *provider = StatementProvider(handle, sql, "ExecuteUpdate", kNoUpdate);
    if (provider == nullptr) return 0;
    StatementTurn turn(handle);
    return provider->executeUpdate(handle, sql);
}
KV_C_BOUNDARY(0)

int ExecuteUpdateBlob(ConnectionHandle *handle, const char *sql, BlobChunkSource source,
                      void *userData) try {
    const DBProvider *provider = StatementProvider(handle, sql, "ExecuteUpdateBlob", kNoUpdate);
    if (provider == nullptr) return 0;
    StatementTurn turn(handle);
    return provider->executeBlobUpdate(handle, sql, source, userData);
}
KV_C_BOUNDARY(0)

ResultSet *ExecuteQuery(ConnectionHandle *handle, const char *sql) try {
    const DBProvider *provider = StatementProvider(handle, sql, "ExecuteQuery", kNoQuery);
    if (provider == nullptr) return nullptr;
    StatementTurn turn(handle);
    return provider->executeQuery(handle, sql);
}
KV_C_BOUNDARY(nullptr)

ResultSet *ExecuteQueryBlob(ConnectionHandle *handle, const char *sql, BlobChunkSink sink,
                            void *userData) try {
    const DBProvider *provider = StatementProvider(handle, sql, "ExecuteQueryBlob", kNoQuery);
    if (provider == nullptr) return nullptr;
    StatementTurn turn(handle);
    return provider->executeBlobQuery(handle, sql, sink, userData);
}
KV_C_BOUNDARY(nullptr)

int BeginTransaction(ConnectionHandle *handle) try {
    ForgetSqlState();
    const DBProvider *provider = ProviderOf(handle);
    if (provider == nullptr) return 0;
    try {
        TakeHold(handle);
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
        return 0;
    }
    int ok = provider->beginTransaction(handle);
    if (ok) {
        handle->inTransaction = 1;
        HeldHere(handle)->transaction = true;
    } else {
        DropIfUnused(handle);
    }
    return ok;
}
KV_C_BOUNDARY(0)

namespace {

// Commits or rolls back; either way the transaction is over and its hold on the connection
// ends (a HoldConnection of the same thread keeps holding it).
int EndTransaction(ConnectionHandle *handle, bool commit) {
    ForgetSqlState();
    const DBProvider *provider = ProviderOf(handle);
    if (provider == nullptr || handle->inTransaction != 1) return 0;
    int ok = commit ? provider->commitTransaction(handle) : provider->rollbackTransaction(handle);
    handle->inTransaction = 0;
    if (Hold *hold = HeldHere(handle)) {
        hold->transaction = false;
        DropIfUnused(handle);
    }
    return ok;
}

}  // namespace

int CommitTransaction(ConnectionHandle *handle) try { return EndTransaction(handle, true); }
KV_C_BOUNDARY(0)

int RollbackTransaction(ConnectionHandle *handle) try { return EndTransaction(handle, false); }
KV_C_BOUNDARY(0)

int InOwnTransaction(const ConnectionHandle *handle) try {
    const Hold *hold = handle != nullptr ? HeldHere(handle) : nullptr;
    return hold != nullptr && hold->transaction ? 1 : 0;
}
KV_C_BOUNDARY(0)

int HoldConnection(ConnectionHandle *handle) try {
    if (handle == nullptr) return 0;
    ++TakeHold(handle)->turns;  // lack of memory: nothing is taken, and the guard returns 0
    return 1;
}
KV_C_BOUNDARY(0)

void LetGoConnection(ConnectionHandle *handle) try {
    Hold *hold = handle != nullptr ? HeldHere(handle) : nullptr;
    if (hold == nullptr || hold->turns == 0) return;
    --hold->turns;
    DropIfUnused(handle);
}
KV_C_BOUNDARY_VOID

}  // extern "C"

StreamResult StreamQuery(ConnectionHandle *handle, const char *sql, RowVisitor &visitor) {
    const DBProvider *provider = StatementProvider(handle, sql, "ExecuteQuery", kNoQuery);
    if (provider == nullptr) return StreamResult::kFailed;
    try {
        StatementTurn turn(handle);
        if (provider == GetODBCProvider()) return ODBCStreamQuery(handle, sql, visitor);
        // A provider of the host's own has only the whole result set to give.
        ResultSet *set = provider->executeQuery(handle, sql);
        if (set == nullptr) return StreamResult::kFailed;
        StreamResult result = visitor.Columns(set->columns, set->columnCount)
                                  ? StreamResult::kDone
                                  : StreamResult::kStopped;
        ResetResultCursor(set);
        while (result == StreamResult::kDone && NextResultRow(set) != nullptr) {
            if (!visitor.Row(set)) result = StreamResult::kStopped;
        }
        FreeResultSet(set);
        return result;
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
        return StreamResult::kFailed;
    }
}
