// The diagnostic records of a failed ODBC call; see odbc_diagnostics.h.
#include "db/odbc_diagnostics.h"

#include <algorithm>
#include <vector>

#include "db/sql_state.h"
#include "logging/log.h"
#include "platform/odbc.h"

namespace {

// A driver keeps only a handful of records; the bound guards against one that never says
// SQL_NO_DATA.
constexpr SQLSMALLINT kMostRecords = 32;

// One record as "[state] (native) message"; false when there is no such record.
bool AppendRecord(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT number, std::string &out) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    std::vector<SQLCHAR> message(512);
    SQLSMALLINT length = 0;
    for (;;) {
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, number, state, &native, message.data(),
                                     SQLSMALLINT(message.size()), &length);
        if (!SQL_SUCCEEDED(rc)) return false;
        // A message cut to the buffer is read again whole (the record stays until the next
        // call on the handle).
        if (rc == SQL_SUCCESS || length < SQLSMALLINT(message.size()) ||
            message.size() >= size_t(INT16_MAX))
            break;
        message.resize(std::min<size_t>(size_t(length) + 1, size_t(INT16_MAX)));
    }
    out += "[";
    out += reinterpret_cast<const char *>(state);
    out += "] (" + std::to_string(long(native)) + ") ";
    // A message over several lines (PostgreSQL's "DETAIL: ...") stays on the log's one line.
    for (const char *c = reinterpret_cast<const char *>(message.data()); *c != 0; ++c) {
        if (*c == '\n' || *c == '\r') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += *c;
        }
    }
    return true;
}

}  // namespace

std::string OdbcDiagnosticText(SQLSMALLINT handleType, SQLHANDLE handle) noexcept {
    ForgetSqlState();
    if (handle == nullptr) return {};
    try {
        std::string text;
        for (SQLSMALLINT number = 1; number <= kMostRecords; ++number) {
            std::string record;
            if (!AppendRecord(handleType, handle, number, record)) break;
            // The state of the record that decides what the failure means (sql_state.h).
            const std::string state = record.substr(1, record.find(']') - 1);
            if (number == 1 || IsConflictState(state.c_str())) NoteSqlState(state.c_str());
            text += number == 1 ? ": " : "; ";
            text += record;
        }
        return text;
    } catch (...) {
        return {};
    }
}

void LogOdbcFailure(const char *what, SQLSMALLINT handleType, SQLHANDLE handle) noexcept {
    const std::string diagnostics = OdbcDiagnosticText(handleType, handle);
    LogError("%s%s\n", what, diagnostics.c_str());
}
