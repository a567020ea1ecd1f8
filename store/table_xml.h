/*
 * Table data from XML: every element below a document's root is a row of the table named
 * like the element (ignoring case), its attributes the column values (attributes named like
 * no column are ignored). An element that names no table and whose name contains "List" only
 * groups other elements. Rows are added in document order, each element before its
 * children, creating a table that is not loaded yet (table_data.h).
 *
 * Values: an attribute with two or more ":" in a column of a type other than text, blob and
 * date/time is a reference table:column:key to a generated number; the reference memory makes
 * each reference name one number throughout the load. The memory ConstructTableDataFromXMLNode
 * returns, and the one CreateAndAddRows and CreateRowFromXMLElement use, is a string hash
 * table that starts at 50 buckets and grows with its entries (values: malloc'd ints owned by
 * the memory).
 * Key columns left out take their values from the enclosing or nested elements through the
 * table's foreign keys.
 *
 * Reading: a file or a buffer is read twice and never held whole: once to check that it is
 * well-formed (a fault anywhere adds no row), then once more adding each element below the
 * root, with what is nested in it, as it is read. Memory holds one such element at a time.
 *
 * Ownership: the loaders free what they parse (on every path) and, except for
 * ConstructTableDataFromXMLNode, whose caller owns the memory it returns and frees it with
 * FreeXmlReferenceMemory, the reference memory. Rows added before a failure stay in their
 * tables. Records returned by ReadXmlRowElement are the caller's (FreeXmlRowElement).
 *
 * Progress: loading a file or a buffer reports its elements done to the calling thread's
 * hook, when one is set (row_progress.h); the file by its path, a buffer as "XML buffer".
 *
 * Refusals: a value that does not read as its column's type (abc in an integer column, 300
 * in a TINYINT, -1 in an unsigned column, 2026-02-30 in a date, maybe in a boolean, 1e999 in
 * a DOUBLE) or that the dictionary's allowed values or range exclude refuses its row and the
 * rows nested in it; each is reported with table, column, line and value (value_refusal.h)
 * and the rest of the document is still added, but the load returns failure (0 / null).
 *
 * Results: 1 / 0 or a pointer that is null on failure, logged at error level with the
 * messages given. A load runs on one thread; the table operations and the sequence
 * generator take their own locks.
 */
#ifndef KV_STORE_TABLE_XML_H
#define KV_STORE_TABLE_XML_H

#include "../util/api.h"
#include "../util/vector.h"
#include "hash_table.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _xmlDoc;
struct _xmlNode;

typedef struct XmlAttributePair {
    char *name;  /* owned */
    char *value; /* owned; the text of the attribute's content */
} XmlAttributePair;

typedef struct XmlRowElement {
    char *name;         /* owned */
    Vector *attributes; /* of XmlAttributePair, in document order; owned */
} XmlRowElement;

/* One pending key value of the row being built; all texts owned. A primary-key column that
 * is no foreign key uses only localColumn and value. */
typedef struct ForeignKeyValue {
    char *referenceTable;
    char *referenceColumn;
    char *localColumn;
    char *value; /* null until resolved */
} ForeignKeyValue;

/* 0 with "error: could not parse file file.xml\n" when the file does not parse, or with
 * "Cannot construct table data from XML file.\n" when a row fails. */
TAMBER_API int ConstructTableDataFromXMLFile(const char *path);
/* The same for size bytes of buffer ("... from XML buffer.\n"). */
TAMBER_API int ConstructTableDataFromXMLBuffer(const char *buffer, int size);
/* Adds the rows below node; returns the reference memory (the caller's), or null after
 * "Cannot construct table data from buffer node.\n". The document stays the caller's. */
TAMBER_API StringHashTable *ConstructTableDataFromXMLNode(struct _xmlDoc *document,
                                                          struct _xmlNode *node);
/* Frees a reference memory with its numbers and the record; null is ignored. */
TAMBER_API void FreeXmlReferenceMemory(StringHashTable *memory);

/* Adds a row for every element of the node list and, depth first, of their descendants. */
TAMBER_API int CreateAndAddRows(struct _xmlDoc *document, struct _xmlNode *firstNode,
                                StringHashTable *memory);
/* Builds and adds the row of one element; 1 also for a grouping "List" element. */
TAMBER_API int CreateRowFromXMLElement(struct _xmlDoc *document, struct _xmlNode *element,
                                       StringHashTable *memory);

TAMBER_API XmlRowElement *ReadXmlRowElement(struct _xmlDoc *document, struct _xmlNode *element);
TAMBER_API void FreeXmlRowElement(XmlRowElement *element);

/* Converts one attribute text to the stored form of dataType: *value gets the new buffer
 * (null for code 0) and *length its length. 0 when text is null, when it does not read as a
 * value of the type (store/value_check.h), or when memory runs out. */
TAMBER_API int AllocateAndCopyColumnValue(void **value, int *length, unsigned char dataType,
                                          const char *text);

/* Logs each ForeignKeyValue of the Vector at debug level. */
TAMBER_API void PrintForeignKeyValues(Vector *list);

#ifdef __cplusplus
}
#endif

#endif /* KV_STORE_TABLE_XML_H */
