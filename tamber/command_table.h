/*
 * The commands of tamber in one table: each command's name, how many arguments it takes,
 * whether it prints a result that --format shapes, the function that runs it and its help.
 * The usage text, the command line's check and the dispatch all read this table, so a
 * command is added, changed or described in one place.
 *
 * A handler runs in the data folder with the library started and returns the exit status:
 * 0, or 1 after a line on standard error saying what failed.
 */
#ifndef KV_TAMBER_COMMAND_TABLE_H
#define KV_TAMBER_COMMAND_TABLE_H

#include <stddef.h>

#include <span>
#include <string>
#include <vector>

#include "tamber/output_format.h"

// What a command is run with.
struct CommandRun {
    std::vector<std::string> args;
    OutputFormat format = OutputFormat::kTable;
    bool quiet = false;  // errors only: no reports of what was done, no progress
};

struct TamberCommand {
    const char *name;
    unsigned argCounts;  // bit n set: n arguments fit; kAnyArgCount: any number do
    bool takesFormat;
    bool fileArgument;  // the first argument names a file, meant from where tamber was run
    int (*run)(const CommandRun &run);
    const char *synopsis;  // the name with its arguments, as the usage shows it
    const char *help;      // lines of the usage's second column, parted by "\n"
};

constexpr unsigned Args(size_t n) {
    return 1u << n;
}
constexpr unsigned kAnyArgCount = ~0u;

// Whether the command takes that many arguments.
bool ArgumentsFit(const TamberCommand &command, size_t count);

std::span<const TamberCommand> TamberCommands();
// Null for a name that is no command.
const TamberCommand *FindCommand(const std::string &name);
// The whole --help text.
std::string UsageText();

#endif  // KV_TAMBER_COMMAND_TABLE_H
