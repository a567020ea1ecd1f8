// The Windows Update policy switch: writes the group-policy values that turn the user's
// access to Windows Update off (action 1) or on (any other action), then, when destroyed,
// refreshes group policy and stops the tool's logging.
//
// Construct once, call ApplyPolicy once, read the three result codes (0: written or not
// attempted; else the Windows error code of that write), destroy. Runs on the main thread.
#ifndef KV_TOOL_UPDATE_POLICY_SWITCH_H
#define KV_TOOL_UPDATE_POLICY_SWITCH_H

#include "platform/win_defs.h"

class UpdatePolicySwitch {
  public:
    UpdatePolicySwitch(int action, int includeAutoUpdate);
    ~UpdatePolicySwitch();
    UpdatePolicySwitch(const UpdatePolicySwitch &) = delete;
    UpdatePolicySwitch &operator=(const UpdatePolicySwitch &) = delete;

    void ApplyPolicy();

    DWORD SetDisableUXWUAccessResult() const { return setDisableUxResult_; }
    DWORD DisableWindowsUpdateAccessResult() const { return disableAccessResult_; }
    DWORD NoAutoUpdateResult() const { return noAutoUpdateResult_; }

  private:
    int action_;
    const char *noAutoUpdateName_;
    const char *setDisableUxName_;
    const char *disableAccessName_;
    int includeAutoUpdate_;
    DWORD setDisableUxResult_;
    DWORD disableAccessResult_;
    DWORD noAutoUpdateResult_;
};

// Starts the tool's log in the agent's log folder: 0, the code of the failed registry read of
// the install folder, or ERROR_INVALID_DATA (13) when that folder is empty or relative (said
// on standard error; nothing is logged then, no log being open). A log that cannot be opened
// is said on standard error and returns 0: the tool works without it.
DWORD InitToolLog(const char *logFileName);
// Whether the log's rotation at start was skipped because another process held its lock past
// the wait's bound (platform/lock_wait.h).
bool ToolLogLockTimedOut();

#endif  // KV_TOOL_UPDATE_POLICY_SWITCH_H
