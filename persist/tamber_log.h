/*
 * The library's own log, "<root>/logs/tamber.log", kept to size as the tool keeps its log:
 * when it has reached 2,000,000 bytes it is copied to tamber1.log (older copies shift up to
 * tamber4.log, the oldest dropped) and emptied, under the exclusive lock file beside it, so
 * that two processes on one root rotate it once (logging/rotation.h).
 *
 * RotateTamberLogAtStart rotates before InitTamber opens the log; StartTamberLogTimer then
 * rotates again every 15 minutes on a timer thread of its own, for hosts that run for weeks,
 * until StopTamberLogTimer (DeInitTamber), which waits for a rotation under way. Neither does
 * anything when the tool's log is already open in this process: the library writes into that
 * log, which the tool rotates. Rotation never fails its caller. Called on the thread that
 * starts and stops the library.
 */
#ifndef KV_PERSIST_TAMBER_LOG_H
#define KV_PERSIST_TAMBER_LOG_H

// True when the tool's log is open and the library will write into it.
bool UsesToolLog();
void RotateTamberLogAtStart();
void StartTamberLogTimer();
void StopTamberLogTimer();

#endif  // KV_PERSIST_TAMBER_LOG_H
