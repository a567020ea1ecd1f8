/*
 * Running a command line and waiting for it, the way the C runtime's system() hands a
 * command such as "gpupdate/force" to the Windows command interpreter: the program name is
 * the text before the first "/" or blank, looked up on PATH (never in the current folder),
 * and the rest are its arguments. The program shares the caller's console. On Windows the
 * program found is run through the C runtime's system().
 */
#ifndef KV_PLATFORM_PROCESS_H
#define KV_PLATFORM_PROCESS_H

#include "platform/win_defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The program's exit code, or -1 when no program was found or it could not be started. */
int PlatRunCommandLine(const char *commandLine);

/* A code above 255 that a program's exit status carries on POSIX systems, where the parent
 * sees only the low 8 bits: 1009 would read as 241, and a multiple of 256 as success. */
enum { PLAT_EXIT_CODE_TOO_LARGE = 255 };

/* The status main returns for exitCode, a Windows error code: the code itself on Windows;
 * on POSIX codes up to 255 as they are, larger ones as PLAT_EXIT_CODE_TOO_LARGE, which is
 * neither 0 nor 13. */
int PlatExitStatus(DWORD exitCode);

#ifdef __cplusplus
}
#endif

#endif /* KV_PLATFORM_PROCESS_H */
