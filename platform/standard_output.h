// Standard output of a program whose output is its result. A write that fails there (a full
// disk, /dev/full, a closed descriptor) must fail the program, not let it end with status 0
// and part of its output. std::cout writes through stdout (synchronised with stdio, the
// default), so these cover both.
//
// C++ only, for the programs' main thread: the errno of a failed write is kept in a plain
// static. Nothing here prints; the program says what failed, in its own words. Standard C
// and C++ only, so one source serves both systems.
#ifndef KV_PLATFORM_STANDARD_OUTPUT_H
#define KV_PLATFORM_STANDARD_OUTPUT_H

#include <string_view>

// Writes text to standard output; false when not all of it got there. Meant for large output,
// which a full disk cuts short: the caller stops there.
bool WriteStandardOutput(std::string_view text);

// True once a write to standard output has failed; for loops that write line by line.
bool StandardOutputFailed();

// Flushes standard output at the end: 0 when everything written reached it, else the errno of
// the failure (EIO when it is no longer known).
int FinishStandardOutput();

#endif  // KV_PLATFORM_STANDARD_OUTPUT_H
