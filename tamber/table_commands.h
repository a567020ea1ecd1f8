/*
 * The commands over tables and stored queries: tables, select, load-xml, save and
 * stored-queries (command_table.h gives each its arguments and help). Each runs in the data
 * folder with the library started and returns 0, or 1 after one line per failure on standard
 * error ("tamber: ...").
 *
 * A table named in loadtablelist.txt whose load failed at start-up is never shown or saved as
 * if it held what the database holds: tables and select name it on standard error, and save
 * leaves it (and so its database table) alone and exits 1.
 */
#ifndef KV_TAMBER_TABLE_COMMANDS_H
#define KV_TAMBER_TABLE_COMMANDS_H

#include "tamber/command_table.h"

int TablesCommand(const CommandRun &run);
int SelectCommand(const CommandRun &run);
int LoadXmlCommand(const CommandRun &run);
int SaveCommand(const CommandRun &run);
int StoredQueriesCommand(const CommandRun &run);

#endif  // KV_TAMBER_TABLE_COMMANDS_H
