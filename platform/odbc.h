/*
 * The ODBC headers, for the code that calls the driver manager (db/). Windows' headers use the
 * system's base types without including them, so on Windows the system header comes first;
 * unixODBC's bring their own. Nothing else of the system is meant to be used through this.
 */
#ifndef KV_PLATFORM_ODBC_H
#define KV_PLATFORM_ODBC_H

#ifdef _WIN32
#include "platform/win32/win_api.h"
#endif

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#endif /* KV_PLATFORM_ODBC_H */
