// A program's command-line arguments as UTF-8, the text of every narrow string here. Windows
// hands main() its arguments in the ANSI code page, which cannot hold every character of a
// path; the Win32 backend reads the wide command line instead. The POSIX backend returns the
// arguments as given. No state; thread-safe. C++ only.
#ifndef KV_PLATFORM_ARGUMENTS_H
#define KV_PLATFORM_ARGUMENTS_H

#include <string>
#include <vector>

// argv[0] included; main()'s own arguments when the wide ones cannot be read.
std::vector<std::string> PlatUtf8Arguments(int argc, char **argv);

#endif  // KV_PLATFORM_ARGUMENTS_H
