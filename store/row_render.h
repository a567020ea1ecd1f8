/*
 * Text renderings of tables, views and results for diagnostics: a header line of every
 * column name followed by a tab, then one line per row of every value's text followed by a
 * tab. Every value renders by its column's type with the text every listing shows
 * (value_display.h: "NULL" for SQL NULL, a date or time by its stored form, booleans as
 * true/false). Texts are never cut: a rendering grows as long as it needs.
 *
 * The Print functions log the rendering at debug level; PrintResultData leaves out rows
 * marked deleted. The ToString functions return new text (free()) and log it at trace
 * level; null when the table is unknown or has no columns, or memory runs out.
 *
 * No lock: the table must not change while it is rendered.
 */
#ifndef KV_STORE_ROW_RENDER_H
#define KV_STORE_ROW_RENDER_H

#include "../util/api.h"
#include "result_data.h"

#ifdef __cplusplus
extern "C" {
#endif

TAMBER_API void PrintTableData(const char *tableName);
TAMBER_API void PrintCustomViewData(const char *viewName);
TAMBER_API void PrintResultData(ResultData *result);
TAMBER_API char *ToStringTableData(const char *tableName);
TAMBER_API char *ToStringCustomViewData(const char *viewName);

#ifdef __cplusplus
}
#endif

#endif /* KV_STORE_ROW_RENDER_H */
