/*
 * tamber: the agent's data-store library. One include for a C or C++ program:
 *
 *     #include <tamber/tamber.h>
 *
 * and link with -ltamber (pkg-config tamber, or find_package(Tamber) and Tamber::tamber).
 *
 * A program sets nothing up but the library: InitTamber(root) starts it on the data folder
 * "<root>/data" (dictionary, connection parameters, table lists) and DeInitTamber() stops it.
 * Every call reports failure by its result (0, null, or 99 for lack of memory, as each header
 * says); GetTamberLastError() then gives the reason on the calling thread, the database's own
 * SQLSTATE and message included, and SetTamberLogCallback() routes the library's log lines into
 * the host's log. The headers below hold the contract of each group of calls: who owns what is
 * returned, what a failure returns, which lock guards the records.
 *
 * Compiles as C99 and as C++; needs no header of another library.
 */
#ifndef TAMBER_TAMBER_H
#define TAMBER_TAMBER_H

#include "tamber/version.h"

#include "util/api.h"
#include "util/conversions.h"
#include "util/lock.h"
#include "util/mempool.h"
#include "util/strings.h"
#include "util/vector.h"

#include "logging/last_error.h"
#include "logging/log.h"
#include "logging/log_callback.h"

#include "store/change_notify.h"
#include "store/column_defn.h"
#include "store/criteria.h"
#include "store/custom_view.h"
#include "store/datetime.h"
#include "store/dictionary_loader.h"
#include "store/hash_table.h"
#include "store/result_data.h"
#include "store/row_object.h"
#include "store/row_progress.h"
#include "store/row_render.h"
#include "store/sequence_generator.h"
#include "store/table_data.h"
#include "store/table_xml.h"
#include "store/value_refusal.h"
#include "store/xml_tag_tree.h"

#include "db/conn_params.h"
#include "db/connection_pool.h"
#include "db/data_source_map.h"
#include "db/odbc_dsn.h"
#include "db/odbc_provider.h"
#include "db/provider.h"
#include "db/providers.h"
#include "db/result_set.h"
#include "db/select_query.h"
#include "db/sqlgen.h"
#include "db/statements.h"
#include "db/string_buffer.h"

#include "persist/generic_statements.h"
#include "persist/query_shortcuts.h"
#include "persist/stored_query.h"
#include "persist/table_load.h"
#include "persist/table_save.h"
#include "persist/tamber_init.h"

#include "dataobject/clone.h"
#include "dataobject/data_object.h"
#include "dataobject/data_object_print.h"
#include "dataobject/data_object_read.h"
#include "dataobject/data_object_save.h"
#include "dataobject/index_table.h"
#include "dataobject/key_string.h"
#include "dataobject/merge.h"
#include "dataobject/personality_defn.h"
#include "dataobject/personality_file.h"
#include "dataobject/personality_read.h"
#include "dataobject/row_collection.h"
#include "dataobject/row_unit.h"
#include "dataobject/save_order.h"

#endif /* TAMBER_TAMBER_H */
