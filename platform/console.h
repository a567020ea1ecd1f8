/*
 * Whether a standard stream is an interactive terminal (a console window on Windows), so that
 * a program can show a live progress line there and keep pipes and files free of it. No
 * state; thread-safe.
 */
#ifndef KV_PLATFORM_CONSOLE_H
#define KV_PLATFORM_CONSOLE_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the stream writes to a terminal; 0 for a pipe, a file, a null stream or on error. */
int PlatIsTerminal(FILE *stream);

#ifdef __cplusplus
}
#endif

#endif /* KV_PLATFORM_CONSOLE_H */
