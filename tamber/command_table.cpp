// The table of tamber's commands; see command_table.h for the contract.
#include "tamber/command_table.h"

#include <string_view>

#include "tamber/personality_command.h"
#include "tamber/table_commands.h"

namespace {

// ArgumentsFit lets only one or three arguments through for personality, so with one argument the
// criteria table and criteria are passed as null.
int Personality(const CommandRun &run) {
    const bool byCriteria = run.args.size() == 3;
    return PersonalityCommand(run.args[0], byCriteria ? run.args[1].c_str() : nullptr,
                              byCriteria ? run.args[2].c_str() : nullptr);
}

// Fields in order: name, argument counts, takesFormat, fileArgument, handler, synopsis, help; the
// order of the rows here is the order of the usage text.
const TamberCommand kCommands[] = {
    {"tables", Args(0), true, false, TablesCommand, "tables",
     "the loaded tables and their row counts"},
    {"select", Args(1) | Args(2), true, false, SelectCommand, "select TABLE [CRITERIA]",
     "the rows of TABLE (those matching CRITERIA, such as\n"
     "\"STATUS = 1 and HOSTNAME = 'ws-01'\")"},
    {"load-xml", Args(1), false, true, LoadXmlCommand, "load-xml FILE",
     "adds the rows of a table-data XML file and saves its tables"},
    {"save", kAnyArgCount, false, false, SaveCommand, "save [TABLE...]",
     "saves the tables named, or those of savetableslist.txt;\n"
     "a table that could not be loaded at start is not saved"},
    {"stored-queries", Args(0), true, false, StoredQueriesCommand, "stored-queries",
     "runs every stored query and prints its SQL and rows"},
    // The criteria need the table they are written against: one argument or three.
    {"personality", Args(1) | Args(3), false, false, Personality,
     "personality NAME [CRITERIA-TABLE CRITERIA]",
     "the data object of a personality of the files that\n"
     "data/personalities.txt lists: its dominant table's rows with\n"
     "their constituents' rows (those where CRITERIA, written\n"
     "against one of its tables, holds)"},
};

constexpr const char kIntro[] =
    "Usage: tamber --root DIR [OPTIONS] COMMAND [ARGS]\n"
    "       tamber --help | --version\n"
    "\n"
    "Starts the Tamber data store on the data folder DIR/data, runs COMMAND and stops it.\n"
    "\n"
    "Commands:\n";

constexpr const char kOptions[] =
    "\n"
    "Options, before or after the command (--NAME=VALUE works as --NAME VALUE; after \"--\"\n"
    "every word is an argument):\n"
    "  --root DIR               the folder that holds data/; the log is DIR/logs/tamber.log\n"
    "  --format FORMAT          table (default), csv or json, for tables, select and\n"
    "                           stored-queries\n"
    "  --log-level N            0 none, 1 info, 2 errors as well (default), 3 debug, 4 trace\n"
    "  --quiet                  errors only: no reports of rows loaded or saved, no progress,\n"
    "                           no \"(N rows)\" lines\n"
    "  -h, --help               this text\n"
    "  --version                the version\n"
    "\n"
    "Formats: csv after RFC 4180 (a header record, CR LF record ends, NULL an empty field,\n"
    "an empty text \"\"); json an array of objects, column name to value (numbers bare, NULL\n"
    "null). stored-queries as csv: per query a record ID,SQL, the header and the rows, the\n"
    "queries parted by an empty record; as json: [{\"id\":N,\"sql\":\"...\",\"rows\":[...]},...].\n"
    "load-xml and save show their progress when standard error is a terminal.\n"
    "\n"
    "Exit status: 0 done, 1 the command failed, 2 a bad command line, 3 the library\n"
    "cannot start.\n";

// The column where help text starts: two spaces of indent plus the synopsis, padded with spaces to
// this width.
constexpr size_t kHelpColumn = 27;

void AppendCommandHelp(std::string &out, const TamberCommand &command) {
    std::string line = std::string("  ") + command.synopsis;
    std::string_view help = command.help;
    // A synopsis too long for the first column gets a line of its own.
    if (line.size() + 1 > kHelpColumn) {
        out += line + "\n";
        line.clear();
    }
    while (!help.empty()) {
        const size_t end = help.find('\n');
        // A line of 27 or more was already written out above, so resize only pads here; on
        // continuation lines the line is empty and becomes 27 spaces.
        line.resize(kHelpColumn, ' ');
        line += help.substr(0, end);
        out += line + "\n";
        line.clear();
        // With no newline left, substr(0, npos) above took the rest, and help becomes empty,
        // ending the loop.
        help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
    }
}

}  // namespace

std::span<const TamberCommand> TamberCommands() {
    // The span covers the static table, so it stays valid for the whole run.
    return kCommands;
}

const TamberCommand *FindCommand(const std::string &name) {
    for (const TamberCommand &command : kCommands) {
        // Names match exactly, case included.
        if (name == command.name) return &command;
    }
    return nullptr;
}

bool ArgumentsFit(const TamberCommand &command, size_t count) {
    // Tested first because ~0u sets every bit, which also covers counts of 32 and above that the
    // mask test below refuses.
    if (command.argCounts == kAnyArgCount) return true;
    // Args(n) is bit n of the mask, and counts of 32 or more are refused before the shift is made;
    // for select, Args(1) | Args(2) is 6, so a count of 2 gives 6 & 4, which is nonzero.
    return count < 32 && (command.argCounts & Args(count)) != 0;
}

std::string UsageText() {
    // The intro, then each command's lines in table order, then the options text.
    std::string out = kIntro;
    for (const TamberCommand &command : kCommands) AppendCommandHelp(out, command);
    return out + kOptions;
}
