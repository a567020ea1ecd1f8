// Reserving sequence batches in SeqGenState; see sequence_store.h for the contract.
#include "db/sequence_store.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "db/conflict_retry.h"
#include "db/conn_params.h"
#include "db/connection_pool.h"
#include "db/sql_state.h"
#include "logging/log.h"
#include "store/column_defn.h"
#include "store/sequence_generator.h"
#include "util/c_boundary.h"
#include "util/strings.h"

namespace {

enum class Outcome { kReserved, kMissingTable, kExhausted, kFailed };

// The generator hands numbers out as 32-bit ints and takes end + 1 past a batch, so an end
// from batchSize up to below INT_MAX is the only kind it can use.
bool UsableEnd(long long end, int batchSize) {
    return end >= batchSize && end < INT_MAX;
}

// A quote inside a name would end the literal: doubled, it stays part of it.
std::string Quoted(const char *text) {
    std::string out = "'";
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '\'') out += '\'';
        out += *p;
    }
    return out + "'";
}

// The current row's integer in the column, whatever binary form the driver gave it.
bool ReadInteger(ResultSet *set, const char *column, long long *end) {
    int32_t length = 0;
    unsigned char *value = GetResultValueByName(column, &length, set);
    if (value == nullptr) return false;
    unsigned char type = GetResultColumnType(column, set);
    if (type >= VEL_SQL_TINYINT && type <= VEL_SQL_UNSIGNED_LONG_INT) {
        if (length != 1 && length != 2 && length != 4 && length != 8) return false;
        *end = ReadStoredInteger(value, length, type);
        return true;
    }
    // Numeric columns and drivers that answer in text.
    std::string text(reinterpret_cast<const char *>(value), size_t(length > 0 ? length : 0));
    char *stop = nullptr;
    long long parsed = strtoll(text.c_str(), &stop, 10);
    if (stop == text.c_str() || (*stop != '\0' && *stop != '.')) return false;
    *end = parsed;
    return true;
}

// The batch end after the update, when the sequence has a row: 1 found, 0 no row, -1 the
// query failed.
int SelectEnd(ConnectionHandle *handle, const std::string &select, long long *end) {
    LogTrace("Query %s\n", select.c_str());
    ResultSet *set = ExecuteQuery(handle, select.c_str());
    if (set == nullptr) return -1;
    int found = 0;
    if (NextResultRow(set) != nullptr) {
        found = ReadInteger(set, "CURRENTBATCHEND", end) ? 1 : -1;
        if (found < 0) LogError("Cannot read CURRENTBATCHEND for UpdateSeqGen\n");
    }
    FreeResultSet(set);
    return found;
}

// The sequence's row moved on and read back by one statement in autocommit, where the
// dialect has one. Apart, as an update and a select in one transaction, the select read the
// end of another reservation on a Galera cluster through MariaDB's ODBC driver (it prepares
// the select on the server, and a replicated write could abort the transaction under it), so
// two processes got the same batch.
enum class OneStatement {
    kNone,          // SQLite, Firebird: the transaction form only
    kLastInsertId,  // MYSQL: LAST_INSERT_ID(expr) keeps the end for this connection to read
    kReturning,     // PGSQL: update ... returning
};

class Reservation {
  public:
    Reservation(ConnectionHandle *handle, const char *dialect, const char *name, int batchSize)
        : handle_(handle), dialect_(dialect), name_(name), batchSize_(batchSize) {
        const std::string quoted = Quoted(name);
        select_ = "select * from SeqGenState where SEQNAME = " + quoted + ";";
        update_ = "update SeqGenState set CURRENTBATCHEND = CURRENTBATCHEND + " +
                  std::to_string(batchSize) + " where SEQNAME = " + quoted + ";";
        insert_ =
            "insert into SeqGenState values (" + quoted + "," + std::to_string(batchSize) + ");";
        if (StrCompareNoCase(dialect, "FIREBIRD") == 0) {
            returning_ = update_.substr(0, update_.size() - 1) + " returning CURRENTBATCHEND";
        }
        undo_ = "update SeqGenState set CURRENTBATCHEND = CURRENTBATCHEND - " +
                std::to_string(batchSize) + " where SEQNAME = " + quoted + ";";
        // Moved only to an end the generator can use (UsableEnd), so that an autocommitted
        // move never needs taking back; a row it leaves alone is looked at apart.
        const std::string where = " where SEQNAME = " + quoted +
                                  " and CURRENTBATCHEND >= 0 and CURRENTBATCHEND < " +
                                  std::to_string(INT_MAX - batchSize);
        const std::string step = "CURRENTBATCHEND + " + std::to_string(batchSize);
        if (StrCompareNoCase(dialect, "MYSQL") == 0) {
            one_ = OneStatement::kLastInsertId;
            move_ = "update SeqGenState set CURRENTBATCHEND = LAST_INSERT_ID(" + step + ")" +
                    where + ";";
            // ROW_COUNT() tells whether this update moved the row: when it did not,
            // LAST_INSERT_ID() still holds an end reserved before.
            readBack_ = "select LAST_INSERT_ID() as CURRENTBATCHEND, ROW_COUNT() as MOVED;";
            // A new sequence's row, inserted only while there is none: of two processes that
            // try at once, one inserts it and the other fails (a lock conflict on one server,
            // certification on a cluster) or inserts nothing, and then moves it on.
            create_ =
                "insert into SeqGenState select " + quoted + ", " + std::to_string(batchSize) +
                " from dual where not exists (select 1 from SeqGenState where SEQNAME = " + quoted +
                ");";
        } else if (StrCompareNoCase(dialect, "PGSQL") == 0) {
            one_ = OneStatement::kReturning;
            move_ = "update SeqGenState set CURRENTBATCHEND = " + step + where +
                    " returning CURRENTBATCHEND;";
        }
    }

    // Whether the last run failed because a concurrent reservation moved the row first.
    bool conflicted() const { return conflict_; }

    Outcome Run(long long *end) {
        if (one_ != OneStatement::kNone) {
            Outcome outcome = RunInOne(end);
            // A sequence without a row gets it in the transaction form below, which keeps two
            // processes from both inserting one.
            if (outcome != Outcome::kFailed || found_ != 0) return outcome;
            if (!create_.empty()) return CreateInOne(end);
        }
        // Inside the caller's transaction the row stays locked until the caller commits.
        own_ = !InOwnTransaction(handle_);
        if (own_ && !BeginTransaction(handle_)) {
            LogError("Cannot begin a transaction for UpdateSeqGen\n");
            return Outcome::kFailed;
        }
        Outcome outcome = Reserve(end);
        if (outcome == Outcome::kReserved && !UsableEnd(*end, batchSize_)) outcome = Undo(*end);
        if (outcome != Outcome::kReserved) {
            if (own_) RollbackTransaction(handle_);
            return outcome;
        }
        if (own_ && !CommitTransaction(handle_)) {
            conflict_ = Conflicted();
            LogError("Cannot commit the batch reserved for UpdateSeqGen\n");
            RollbackTransaction(handle_);
            return Outcome::kFailed;
        }
        return Outcome::kReserved;
    }

    // The SQLSTATE of the last conflict, "" for one seen otherwise (a row made meanwhile).
    const char *state() const { return state_; }

  private:
    // Whether the failure just seen was a race lost to another transaction; before the
    // rollback, which forgets it.
    bool Conflicted() {
        strcpy(state_, LastSqlState());
        return LastFailureWasConflict();
    }

    // The one-statement reservation, with no transaction of its own (inside the caller's, the
    // statements join it). found_ as for MoveAndRead.
    Outcome RunInOne(long long *end) {
        found_ = -1;
        conflict_ = false;
        own_ = false;
        // Another thread sharing the handle must not run a statement between the update and
        // the read of its LAST_INSERT_ID().
        if (!HoldConnection(handle_)) {
            LogError("Cannot hold the connection for UpdateSeqGen\n");
            return Outcome::kFailed;
        }
        Outcome outcome = MoveInOne(end);
        LetGoConnection(handle_);
        return outcome;
    }

    // MYSQL: on a Galera cluster a transaction can be aborted under it between two statements
    // and its commit still report success, so the row is made by one autocommitted statement
    // too. A batch is reserved only when it inserted the row (ROW_COUNT() 1).
    Outcome CreateInOne(long long *end) {
        if (!HoldConnection(handle_)) {
            LogError("Cannot hold the connection for UpdateSeqGen\n");
            return Outcome::kFailed;
        }
        Outcome outcome = Outcome::kFailed;
        LogTrace("Insert Query %s\n", create_.c_str());
        if (!ExecuteUpdate(handle_, create_.c_str())) {
            LogError("ExecuteUpdate Failed for insert\n");
            conflict_ = Conflicted();
        } else {
            long long inserted = -1;
            ResultSet *set = ExecuteQuery(handle_, "select ROW_COUNT() as MOVED;");
            if (set != nullptr && NextResultRow(set) != nullptr) {
                ReadInteger(set, "MOVED", &inserted);
            }
            FreeResultSet(set);
            if (inserted == 1) {
                *end = batchSize_;
                outcome = Outcome::kReserved;
            } else if (inserted == 0) {
                conflict_ = true;  // another process made the row first
                state_[0] = '\0';
            } else {
                LogError("Cannot read CURRENTBATCHEND for UpdateSeqGen\n");
            }
        }
        LetGoConnection(handle_);
        return outcome;
    }

    Outcome MoveInOne(long long *end) {
        LogTrace("Update Query %s\n", move_.c_str());
        long long moved = 0;
        bool read = false;
        if (one_ == OneStatement::kReturning) {
            ResultSet *set = ExecuteQuery(handle_, move_.c_str());
            if (set == nullptr) return StatementFailed();
            moved = NextResultRow(set) != nullptr ? 1 : 0;
            read = moved == 0 || ReadInteger(set, "CURRENTBATCHEND", end);
            FreeResultSet(set);
        } else {
            if (!ExecuteUpdate(handle_, move_.c_str())) return StatementFailed();
            LogTrace("Query %s\n", readBack_.c_str());
            ResultSet *set = ExecuteQuery(handle_, readBack_.c_str());
            read = set != nullptr && NextResultRow(set) != nullptr &&
                   ReadInteger(set, "MOVED", &moved) && ReadInteger(set, "CURRENTBATCHEND", end);
            FreeResultSet(set);
        }
        if (!read) {
            LogError("Cannot read CURRENTBATCHEND for UpdateSeqGen\n");
            return Outcome::kFailed;
        }
        if (moved == 1 && UsableEnd(*end, batchSize_)) {
            found_ = 1;
            return Outcome::kReserved;
        }
        if (moved != 0) {
            // A connection made anew between the update and the read (ROW_COUNT() -1,
            // LAST_INSERT_ID() 0) lost the end: the batch is skipped, never guessed.
            LogError("Cannot read CURRENTBATCHEND for UpdateSeqGen\n");
            return Outcome::kFailed;
        }
        return Unmoved(end);
    }

    // The update left the row alone: there is none, or its end cannot be moved to one the
    // generator can use.
    Outcome Unmoved(long long *end) {
        found_ = SelectEnd(handle_, select_, end);
        if (found_ < 0) return MissingTable() ? Outcome::kMissingTable : Outcome::kFailed;
        if (found_ == 0) return Outcome::kFailed;
        if (*end < 0 || *end >= INT_MAX - batchSize_) {
            LogError("Sequence %s has run out of numbers (batch end %lld)\n", name_.c_str(),
                     *end > LLONG_MAX - batchSize_ ? LLONG_MAX : *end + batchSize_);
            return Outcome::kExhausted;
        }
        // Another process inserted the row after the update looked for it.
        found_ = -1;
        conflict_ = true;
        state_[0] = '\0';
        return Outcome::kFailed;
    }

    Outcome StatementFailed() {
        // SQLSTATE 40001: another reservation won a race for the row (on a Galera cluster,
        // certification aborted this one).
        conflict_ = Conflicted();
        return MissingTable() ? Outcome::kMissingTable : Outcome::kFailed;
    }

    // An end the generator cannot use is never committed: our own transaction is rolled back
    // by the caller of this; inside the caller's, the move is taken back in it.
    Outcome Undo(long long end) {
        LogError("Sequence %s has run out of numbers (batch end %lld)\n", name_.c_str(), end);
        if (!own_ && !ExecuteUpdate(handle_, undo_.c_str())) {
            LogError("ExecuteUpdate Failed for update\n");
        }
        return Outcome::kExhausted;
    }

    // Moves the end on in place, then reads it; inserts the row a new sequence lacks.
    Outcome Reserve(long long *end) {
        Outcome moved = MoveAndRead(end);
        if (moved != Outcome::kFailed || found_ != 0) return moved;
        if (StrCompareNoCase(dialect_, "PGSQL") == 0) {
            // Two transactions that both find no row would both insert one; the table lock
            // lets one insert while the other waits, then finds the row.
            if (!ExecuteUpdate(handle_, "lock table SeqGenState in share row exclusive mode;")) {
                LogError("Cannot lock SeqGenState for UpdateSeqGen\n");
                return Outcome::kFailed;
            }
            moved = MoveAndRead(end);
            if (moved != Outcome::kFailed || found_ != 0) return moved;
        }
        LogTrace("Insert Query %s\n", insert_.c_str());
        if (!ExecuteUpdate(handle_, insert_.c_str())) {
            LogError("ExecuteUpdate Failed for insert\n");
            return Outcome::kFailed;
        }
        *end = batchSize_;
        return Outcome::kReserved;
    }

    // found_: 1 when the row was moved on and read, 0 when there is none, -1 on failure.
    Outcome MoveAndRead(long long *end) {
        found_ = -1;
        conflict_ = false;
        if (!returning_.empty()) return MoveAndReturn(end);
        LogTrace("Update Query %s\n", update_.c_str());
        if (!ExecuteUpdate(handle_, update_.c_str())) {
            // SQLSTATE 40001, a serialization failure: another process moved the row on first
            // (Firebird reports every concurrent update of the row so, rather than waiting).
            conflict_ = Conflicted();
            return MissingTable() ? Outcome::kMissingTable : Outcome::kFailed;
        }
        found_ = SelectEnd(handle_, select_, end);
        if (found_ < 0) return MissingTable() ? Outcome::kMissingTable : Outcome::kFailed;
        return found_ == 1 ? Outcome::kReserved : Outcome::kFailed;
    }

    // MoveAndRead in one statement: the update hands back the end it wrote (or NULL when it
    // found no row). Read apart, a row that another process inserted and committed between an
    // update that found none and the read would pass for a batch of ours.
    Outcome MoveAndReturn(long long *end) {
        LogTrace("Update Query %s\n", returning_.c_str());
        ResultSet *set = ExecuteQuery(handle_, returning_.c_str());
        if (set == nullptr) {
            conflict_ = Conflicted();
            return MissingTable() ? Outcome::kMissingTable : Outcome::kFailed;
        }
        found_ = NextResultRow(set) != nullptr && ReadInteger(set, "CURRENTBATCHEND", end) ? 1 : 0;
        FreeResultSet(set);
        return found_ == 1 ? Outcome::kReserved : Outcome::kFailed;
    }

    // Whether a failed statement failed for want of the table (asked outside the broken
    // transaction, which a failed statement may have aborted).
    bool MissingTable() {
        if (own_) {
            RollbackTransaction(handle_);
            own_ = false;
        }
        ResultSet *set = ExecuteQuery(handle_, select_.c_str());
        if (set == nullptr) {
            LogError("Table doesn't Exists for UpdateSeqGen\n");
            return true;
        }
        FreeResultSet(set);
        LogError("ExecuteUpdate Failed for update\n");
        return false;
    }

    ConnectionHandle *handle_;
    const char *dialect_;
    std::string name_;
    int batchSize_;
    bool own_ = false;
    int found_ = -1;
    bool conflict_ = false;
    char state_[6] = "";
    std::string select_, update_, insert_, undo_;
    std::string returning_;  // FIREBIRD: the update that returns the new end
    OneStatement one_ = OneStatement::kNone;
    std::string move_, readBack_, create_;
};

}  // namespace

extern "C" {

int ReserveSeqGenBatch(const char *tableName, const char *sequenceName, int batchSize,
                       int *batchEnd) try {
    LogTrace("@@@ Inside ReserveSeqGenBatch @@@\n");
    if (sequenceName == nullptr || batchEnd == nullptr || batchSize <= 0) return 0;
    const char *connection =
        tableName != nullptr ? GetConnectionNameForTable(tableName) : GetDefaultConnectionName();
    if (connection == nullptr) return 0;
    ConnectionHandle *handle = GetConnectionHandle(connection);
    if (handle == nullptr) {
        LogError("No connection %s for UpdateSeqGen\n", connection);
        return 0;
    }
    const char *dialect = GetDialectForConnection(connection);
    int reserved = 0;
    try {
        Reservation reservation(handle, dialect != nullptr ? dialect : "", sequenceName, batchSize);
        ConflictRetry retry("Reserving a batch of sequence", sequenceName);
        for (int attempt = 1; attempt <= SEQUENCE_STORE_ATTEMPTS; ++attempt) {
            long long end = 0;
            Outcome outcome = reservation.Run(&end);
            if (outcome == Outcome::kMissingTable || outcome == Outcome::kExhausted) break;
            if (outcome == Outcome::kReserved) {
                *batchEnd = int(end);
                reserved = 1;
                break;
            }
            // A conflict means another reservation went through, so trying again makes
            // progress; it does not count as a failed attempt, within the bounds of a retry.
            if (reservation.conflicted()) {
                if (!retry.Again(reservation.state())) break;
                --attempt;
                continue;
            }
            LogError("Reserving a batch of sequence %s failed (attempt %d of %d)\n", sequenceName,
                     attempt, int(SEQUENCE_STORE_ATTEMPTS));
            // A conflicting process is given a moment to finish its transaction.
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
        }
    } catch (const std::bad_alloc &) {
        LogError("Memory allocation Failed\n");
    }
    ReleaseConnectionHandle(connection);
    return reserved;
}
KV_C_BOUNDARY(0)

void RegisterSequenceStore(void) try { SetSeqGenReserveFn(&ReserveSeqGenBatch); }
KV_C_BOUNDARY_VOID

}  // extern "C"
