// Command-line arguments for the POSIX backend: the system passes bytes, taken as UTF-8.
#include "platform/arguments.h"

std::vector<std::string> PlatUtf8Arguments(int argc, char **argv) {
    return std::vector<std::string>(argv, argv + argc);
}
