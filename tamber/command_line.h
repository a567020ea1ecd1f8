/*
 * tamber's command line: the options (--root, --format, --log-level, --quiet, -h/--help,
 * --version), before or after the command, each option with a value also as --NAME=VALUE,
 * and "--" ending the options; then the command (command_table.h) and its arguments.
 *
 * ParseCommandLine checks everything that needs no file: a known option with a valid value,
 * the root given, a known command with a number of arguments it takes, --format only for a
 * command that prints a result. On a bad command line it returns kBad with *error saying in
 * one line what is wrong (without the "tamber: " in front).
 */
#ifndef KV_TAMBER_COMMAND_LINE_H
#define KV_TAMBER_COMMAND_LINE_H

#include <string>

#include "tamber/command_table.h"

struct Options {
    std::string root;
    int logLevel = 2;  // INFO and ERROR lines, as the tool's own default
    bool formatGiven = false;
    const TamberCommand *command = nullptr;
    CommandRun run;
};

enum class ParseResult { kRun, kHelp, kVersion, kBad };

ParseResult ParseCommandLine(int argc, const char *const *argv, Options *options,
                             std::string *error);

#endif  // KV_TAMBER_COMMAND_LINE_H
