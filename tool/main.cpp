// kvprereqhandler: switches the user's access to Windows Update on or off.
//
//   kvprereqhandler [-enable | -disable] [-NotIncludeAutoUpdate] ...
//
// Exit code: 0 when every policy value was written; 13 for a bad or missing switch or an
// unreadable, empty or relative install folder; else the Windows error code of the first
// failed write (33 when the store's lock stayed held past the wait's bound), or 33 when every
// value was written but the log's rotation lock stayed held so. Where the system keeps only 8
// bits of it, a code above 255 exits as 255 (the log holds the real one).
#include "platform/process.h"
#include "tool/tool_arguments.h"
#include "tool/update_policy_switch.h"

int main(int argc, char **argv) {
    if (InitToolLog("kvprereqhandler.log") != 0) return 13;
    ToolArguments arguments;
    if (ParseToolArguments(argc, argv, &arguments) != 0) return 13;
    DWORD exitCode;
    {
        UpdatePolicySwitch policy(arguments.action, arguments.includeAutoUpdate);
        policy.ApplyPolicy();
        exitCode = policy.SetDisableUXWUAccessResult();
        if (exitCode == 0) exitCode = policy.DisableWindowsUpdateAccessResult();
        if (exitCode == 0) exitCode = policy.NoAutoUpdateResult();
        // A lock nobody let go of is a failure the caller must see, even when only the log's.
        if (exitCode == 0 && ToolLogLockTimedOut()) exitCode = ERROR_LOCK_VIOLATION;
    }  // refreshes group policy and stops logging
    return PlatExitStatus(exitCode);
}
