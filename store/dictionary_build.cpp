// From a table's tag tree to its TableDefn; see dictionary_loader.h for the contract.
#include <stdlib.h>
#include <string.h>

#include "logging/log.h"
#include "store/column_defn.h"
#include "store/dictionary_loader.h"
#include "util/c_boundary.h"
#include "util/strings.h"

namespace {

// What a column starts from; every column starts afresh, whatever the previous one said.
struct ColumnValues {
    const char *name = nullptr;
    const char *typeWord = nullptr;
    const char *defaultText = nullptr;
    unsigned char unique = 0;
    const char *generatorName = nullptr;
    const char *description = nullptr;
    int maxSize = 0;
    unsigned char nullable = 1;
    AllowedValues *allowed = nullptr;
};

// The list of a value record, or the range of a from record and its to sibling (which
// *record is moved onto). False, with the message logged, when the table cannot be built.
bool ReadAllowed(const char *tableName, const XmlTagInfo **record, AllowedValues **allowed) {
    // The caller passes only a value or a from record. A value record holds every listed text, and
    // flag 0 makes a list. A from record pairs with its to sibling as two bounds, and flag 1 makes
    // a range: from 1 and to 9 give bounds {"1", "9"}.
    const XmlTagInfo *node = *record;
    AllowedValues *made = nullptr;
    if (IsXmlTag(node, "value")) {
        made = CreateAllowedValues(node->textValues, node->textValueCount, 0);
    } else {
        // The to record must directly follow from; any record in between means the range has no
        // upper bound.
        const XmlTagInfo *to = node->nextSibling;
        if (!IsXmlTag(to, "to")) {
            LogError("In the allowed values attribute, 'to' tag is missing.\n");
            LogError("Table %s is not loaded.\n", tableName);
            return false;
        }
        const char *bounds[2] = {GetXmlTagText(node), GetXmlTagText(to)};
        made = CreateAllowedValues(bounds, 2, 1);
        *record = to;
    }
    // On failure *allowed is left as it was, so the caller can still free what an earlier element
    // built.
    if (made == nullptr) {
        LogError("Cannot copy allowed values.\n");
        return false;
    }
    FreeAllowedValues(*allowed);  // a later allowed-values element replaces an earlier one
    *allowed = made;
    return true;
}

// Builds one column from its record, or returns null after logging. Each property takes the text
// of its last child record, and children with unknown tags are passed over.
ColumnDefn *BuildColumn(const char *tableName, const XmlTagInfo *record) {
    ColumnValues v;
    v.name = GetXmlTagAttribute(record, "name");
    if (v.name == nullptr) {
        LogError("A column of table %s has no name attribute; the table is not loaded.\n",
                 tableName);
        return nullptr;
    }
    for (const XmlTagInfo *p = record->firstChild; p != nullptr; p = p->nextSibling) {
        const char *text = GetXmlTagText(p);
        if (IsXmlTag(p, "data-type")) {
            v.typeWord = text;
        } else if (IsXmlTag(p, "nullable")) {
            // Case is ignored here, so "TRUE" keeps the column nullable. Any other text, including
            // an empty one, makes it not nullable.
            v.nullable = StrCompareNoCase(text, "true") == 0 ? 1 : 0;
        } else if (IsXmlTag(p, "max-size")) {
            // An empty max-size element gives 0, the same as having no element at all.
            v.maxSize = text != nullptr ? StringToInt(text) : 0;
        } else if (IsXmlTag(p, "description")) {
            v.description = text;
        } else if (IsXmlTag(p, "default-value")) {
            v.defaultText = text;
        } else if (IsXmlTag(p, "generator-name")) {
            v.generatorName = text;
        } else if (IsXmlTag(p, "unique")) {
            // Unlike nullable, this compare is case-sensitive: "True" gives 0.
            v.unique = StrCompare(text, "true") == 0 ? 1 : 0;
        } else if (IsXmlTag(p, "value") || IsXmlTag(p, "from")) {
            // p may move onto the to record, so the loop goes on after the range's end.
            if (!ReadAllowed(tableName, &p, &v.allowed)) {
                // Allowed values built by earlier elements of this column are freed here.
                FreeAllowedValues(v.allowed);
                return nullptr;
            }
        }
    }
    // The default's length comes from strlen, and no default gives length 0.
    ColumnDefn *column =
        CreateColumnDefn(v.name, GetDataTypeFromString(v.typeWord), v.defaultText,
                         v.defaultText != nullptr ? int(strlen(v.defaultText)) : 0, v.unique,
                         v.generatorName, v.description, v.maxSize, v.nullable, v.allowed);
    // Allowed values are freed only when no column was made. A made column is left holding them.
    if (column == nullptr) FreeAllowedValues(v.allowed);
    return column;
}

// Treats every child of the columns record as a column, in document order. The first failure stops
// the build. Columns already added stay in out, for the caller to free.
bool BuildColumns(const char *tableName, const XmlTagInfo *columns, Vector *out) {
    for (const XmlTagInfo *record = columns->firstChild; record != nullptr;
         record = record->nextSibling) {
        ColumnDefn *column = BuildColumn(tableName, record);
        if (column == nullptr) return false;
        // The column is freed when it could not be added, since out does not yet hold it.
        if (AddElementData(out, column) != 1) {
            FreeColumnDefn(column);
            return false;
        }
    }
    return true;
}

// A nameless entry is skipped with a log and is not fatal. A failed add ends the whole key.
bool BuildPrimaryKey(const char *tableName, const XmlTagInfo *key, TableConstraints *out) {
    for (const XmlTagInfo *column = key->firstChild; column != nullptr;
         column = column->nextSibling) {
        const char *name = GetXmlTagText(column);
        if (name == nullptr) {
            LogError("A primary-key-column of table %s names no column; it is ignored.\n",
                     tableName);
            continue;
        }
        if (AddPrimaryKeyColumn(out, name) != 1) return false;
    }
    return true;
}

// The text of the named child record of pair, or null.
const char *ChildText(const XmlTagInfo *pair, const char *name) {
    for (const XmlTagInfo *child = pair->firstChild; child != nullptr; child = child->nextSibling) {
        if (IsXmlTag(child, name)) return GetXmlTagText(child);
    }
    return nullptr;
}

// Adds one definition per fk-column pair, all with the same reference table, and each pair needs
// both columns. A key whose first child is not fk-columns adds nothing yet still succeeds.
bool BuildForeignKey(const char *tableName, const XmlTagInfo *key, TableConstraints *out) {
    const char *referenceTable = GetXmlTagAttribute(key, "reference-table-name");
    if (referenceTable == nullptr) {
        LogError(
            "A foreign key of table %s has no reference-table-name; the table is not "
            "loaded.\n",
            tableName);
        return false;
    }
    const XmlTagInfo *pairs = key->firstChild;
    if (!IsXmlTag(pairs, "fk-columns")) {
        LogDebug("fk-columns tag not found \n");
        return true;
    }
    const XmlTagInfo *constraint = pairs->nextSibling;
    // Cascade holds only if the record right after fk-columns is fk-constraints with exactly
    // ON-DELETE-CASCADE, case included.
    unsigned char cascade = IsXmlTag(constraint, "fk-constraints") &&
                                    StrCompare(GetXmlTagText(constraint), "ON-DELETE-CASCADE") == 0
                                ? 1
                                : 0;
    // Without an isbidirectional attribute, the compare is given null.
    unsigned char bidirectional =
        StrCompare(GetXmlTagAttribute(key, "isbidirectional"), "true") == 0 ? 1 : 0;
    // The bidirectional flag goes on the first pair only. Three pairs under isbidirectional="true"
    // get the flags 1, 0 and 0.
    bool first = true;
    for (const XmlTagInfo *pair = pairs->firstChild; pair != nullptr; pair = pair->nextSibling) {
        const char *local = ChildText(pair, "fk-local-column");
        const char *reference = ChildText(pair, "fk-reference-column");
        if (local == nullptr || reference == nullptr) {
            // A key missing one of its pairs would silently reference the wrong columns.
            LogError(
                "A foreign key of table %s lacks its fk-local-column or "
                "fk-reference-column; the table is not loaded.\n",
                tableName);
            return false;
        }
        ForeignKeyDefn *defn = CreateForeignKeyDefn(local, reference, referenceTable, cascade,
                                                    first ? bidirectional : 0);
        if (defn == nullptr) return false;
        if (AddForeignKeyDefn(out, defn) != 1) {
            FreeForeignKeyDefn(defn);
            return false;
        }
        first = false;
    }
    return true;
}

// The first failing key stops the loop. Definitions added by earlier keys stay in out.
bool BuildForeignKeys(const char *tableName, const XmlTagInfo *keys, TableConstraints *out) {
    for (const XmlTagInfo *key = keys->firstChild; key != nullptr; key = key->nextSibling) {
        if (!BuildForeignKey(tableName, key, out)) return false;
    }
    return true;
}

// Frees each column, then the vector's nodes, then the vector itself. Null is accepted.
void FreeColumns(Vector *columns) {
    if (columns == nullptr) return;
    for (VectorNode *node = columns->head; node != nullptr; node = node->next) {
        FreeColumnDefn(static_cast<ColumnDefn *>(node->element));
    }
    FreeVector(columns);
    free(columns);
}

// The parts of a table that the build reads, in the order the dictionary gives them.
struct TableParts {
    // Null when the table has no leading description record.
    const char *description = nullptr;
    const XmlTagInfo *columns = nullptr;
    const XmlTagInfo *primaryKey = nullptr;
    const XmlTagInfo *foreignKeys = nullptr;
};

// Expects description, then columns, then primary-key, then foreign-keys, and only columns is
// required. Anything after the last part it recognises is logged and ignored. So foreign-keys
// placed before primary-key leaves the primary key unread.
bool FindParts(const char *tableName, const XmlTagInfo *table, TableParts *parts) {
    const XmlTagInfo *part = table->firstChild;
    if (IsXmlTag(part, "description")) {
        parts->description = GetXmlTagText(part);
        part = part->nextSibling;
    }
    if (!IsXmlTag(part, "columns")) {
        LogError("Table %s has no columns element before its keys; the table is not loaded.\n",
                 tableName);
        return false;
    }
    parts->columns = part;
    part = part->nextSibling;
    if (IsXmlTag(part, "primary-key")) {
        parts->primaryKey = part;
        part = part->nextSibling;
    }
    if (IsXmlTag(part, "foreign-keys")) {
        parts->foreignKeys = part;
        part = part->nextSibling;
    }
    for (; part != nullptr; part = part->nextSibling) {
        LogError("Element %s of table %s is out of order and is ignored.\n", part->tagName,
                 tableName);
    }
    return true;
}

}  // namespace

extern "C" {

// Builds the table in the current tag tree into a definition and adds it. Returns 1 only when the
// add succeeds; every failure returns 0 and leaves nothing added.
int BuildTableDefnFromTagInfo(void) try {
    LogTrace("@@@ Inside BuildTableDefnFromTagInfo @@@\n");
    const XmlTagInfo *table = GetXmlTagInfoRoot();
    // No tree means nothing was read. This is reported through the 0 alone, without a log.
    if (table == nullptr) return 0;
    const char *tableName = GetXmlTagAttribute(table, "name");
    if (tableName == nullptr) {
        LogError("A table element has no name attribute; the table is not loaded.\n");
        return 0;
    }
    TableParts parts;
    if (!FindParts(tableName, table, &parts)) return 0;
    Vector *columns = NewVector();
    TableConstraints *constraints = CreateTableConstraints();
    // The && chain stops at the first failure. An absent primary key or foreign-key list counts as
    // success.
    bool built = columns != nullptr && constraints != nullptr &&
                 BuildColumns(tableName, parts.columns, columns) &&
                 (parts.primaryKey == nullptr ||
                  BuildPrimaryKey(tableName, parts.primaryKey, constraints)) &&
                 (parts.foreignKeys == nullptr ||
                  BuildForeignKeys(tableName, parts.foreignKeys, constraints));
    TableDefn *defn =
        built ? CreateTableDefn(tableName, parts.description, columns, constraints) : nullptr;
    // Once defn exists, the code frees only defn, not the columns and constraints given to it.
    // Without defn it frees those two separately, and both tolerate null from a failed allocation.
    if (defn == nullptr || AddTableDefn(defn) != 1) {
        if (defn != nullptr) {
            FreeTableDefnRecord(defn);
        } else {
            FreeColumns(columns);
            FreeTableConstraints(constraints);
        }
        return 0;
    }
    LogTrace("Table definition %s added.\n", tableName);
    return 1;
}
// Supplies the handler of the function-try-block, with 0 as the result it returns.
KV_C_BOUNDARY(0)

}  // extern "C"
