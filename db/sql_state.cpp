// The calling thread's last SQLSTATE; see sql_state.h.
#include "db/sql_state.h"

#include <string.h>

namespace {

// Five SQLSTATE characters and the terminator, one copy for each thread.
thread_local char t_state[6] = "";

}  // namespace

void NoteSqlState(const char *state) {
    if (state == nullptr) state = "";
    // Copies at most five bytes; the next line terminates a state that filled them.
    strncpy(t_state, state, sizeof t_state - 1);
    t_state[sizeof t_state - 1] = '\0';
}

void ForgetSqlState() {
    t_state[0] = '\0';
}

const char *LastSqlState() {
    return t_state;
}

// A null state is no conflict; only 40001 and 40P01 are.
bool IsConflictState(const char *state) {
    return state != nullptr && (strcmp(state, "40001") == 0 || strcmp(state, "40P01") == 0);
}

bool LastFailureWasConflict() {
    return IsConflictState(t_state);
}
