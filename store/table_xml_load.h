// ConstructTableDataFromXMLFile for a caller that goes on with what a file added: it also
// tells a load that added every row but those refused for their values (value_refusal.h)
// from one that failed outright. C++, inside the library.
#ifndef KV_STORE_TABLE_XML_LOAD_H
#define KV_STORE_TABLE_XML_LOAD_H

// 1 when every row was added. 0 otherwise, with *refusedRows the number of rows refused for
// their values when they were the only failure (every other row was added), else 0 (the
// file did not parse, or a row failed and stopped the load). May throw std::bad_alloc.
int LoadXmlFileCountingRefusals(const char *path, long *refusedRows);

#endif  // KV_STORE_TABLE_XML_LOAD_H
