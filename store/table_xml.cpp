// Table data from XML documents; see table_xml.h for the contract.
#include "store/table_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "logging/log.h"
#include "store/column_defn.h"
#include "store/datetime.h"
#include "store/hash_table_growth.h"
#include "store/number_text.h"
#include "store/reference_memory.h"
#include "store/row_object.h"
#include "store/row_progress_report.h"
#include "store/sequence_number.h"
#include "store/table_data.h"
#include "store/table_xml_load.h"
#include "store/value_check.h"
#include "store/value_refusal_report.h"
#include "util/c_boundary.h"
#include "util/strings.h"

namespace {

// The reference memory a node load hands out starts with 50 buckets and grows with the
// references its elements make.
constexpr int kReferenceBuckets = 50;
// A foreign-key walk longer than this has met a cycle of keys without a generator.
constexpr int kMaxForeignKeySteps = 64;

const char *Text(const xmlChar *text) {
    return reinterpret_cast<const char *>(text);
}

bool SameName(const char *a, const char *b) {
    return a != nullptr && b != nullptr && StrCompareNoCase(a, b) == 0;
}

bool IsTextType(unsigned char type) {
    return type == VEL_SQL_CHAR || type == VEL_SQL_VARCHAR || type == VEL_SQL_TEXT;
}

bool IsDateType(unsigned char type) {
    return type >= VEL_SQL_DATE && type <= VEL_SQL_DATETIME;
}

using numbertext::ParseInteger;

bool StoreBytes(void **value, int *length, const void *bytes, int size) {
    char *copy = nullptr;
    if (AllocCopyBytes(&copy, bytes, size_t(size)) != 1) return false;
    *value = copy;
    *length = size;
    return true;
}

int CountColons(const char *text) {
    int count = 0;
    for (; *text != '\0'; ++text) count += *text == ':';
    return count;
}

// The non-empty ":"-separated pieces of a reference, as strtok finds them.
std::vector<std::string> ReferenceParts(const char *text) {
    std::vector<std::string> parts;
    for (const char *p = text; *p != '\0';) {
        const char *end = strchr(p, ':');
        size_t n = end != nullptr ? size_t(end - p) : strlen(p);
        if (n > 0) parts.emplace_back(p, n);
        p += n;
        if (*p == ':') ++p;
    }
    return parts;
}

std::string Key(const std::string &table, const std::string &column, const std::string &part) {
    return table + ":" + column + ":" + part;
}

// ---- the reference memory ----

// Remembers v under this column's own key, unless that key is the reference's text itself
// (a table's key column naming its own row), which the caller remembers anyway: a file of
// such references would otherwise pay two lookups for one entry.
void RememberOwnKey(ReferenceMemory &memory, const std::string &ownKey, const char *text, int v) {
    if (ownKey != text) memory.Remember(ownKey, v);
}

// ---- definitions ----

ColumnDefn *FindColumn(const TableDefn *defn, const char *name) {
    if (defn == nullptr || defn->columns == nullptr) return nullptr;
    for (VectorNode *node = defn->columns->head; node != nullptr; node = node->next) {
        ColumnDefn *column = static_cast<ColumnDefn *>(node->element);
        if (column != nullptr && SameName(column->name, name)) return column;
    }
    return nullptr;
}

// The first foreign key whose local column is named so; quiet when the table has none.
const ForeignKeyDefn *FindForeignKey(const TableDefn *defn, const char *localColumn) {
    if (defn == nullptr || defn->constraints == nullptr ||
        defn->constraints->foreignKeys == nullptr) {
        return nullptr;
    }
    for (VectorNode *node = defn->constraints->foreignKeys->head; node != nullptr;
         node = node->next) {
        const ForeignKeyDefn *key = static_cast<const ForeignKeyDefn *>(node->element);
        if (key != nullptr && SameName(key->localColumn, localColumn)) return key;
    }
    return nullptr;
}

// A number of a column's generator. kNoGenerator: the table or column is unknown or has no
// generator; kNoNumber: it has one, but it had no number to give (GenerateID's -1).
constexpr int kNoGenerator = -2;
constexpr int kNoNumber = -1;

int GenerateFor(const char *tableName, const char *columnName) {
    const TableDefn *defn = GetTableDefn(tableName);
    const ColumnDefn *column = FindColumn(defn, columnName);
    if (column == nullptr || column->generatorName == nullptr) return kNoGenerator;
    return NextSequenceNumber(defn->name, column);
}

// A generator without a number refuses the row: its -1 stored as a key would be written by
// the next save as if it were one.
void RefuseNoNumber(const char *tableName, const char *columnName) {
    LogError("No number for the generated column %s of %s: the row is refused.\n", columnName,
             tableName);
}

// ---- elements ----

// An element's attributes as (name, text) without copying when the text is a plain text
// node, which it is for every attribute without entity references.
class Attributes {
  public:
    Attributes(xmlDoc *document, xmlNode *element) {
        try {
            Read(document, element);
        } catch (...) {
            for (xmlChar *text : owned_) xmlFree(text);
            throw;
        }
    }
    ~Attributes() {
        for (xmlChar *text : owned_) xmlFree(text);
    }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    // The value of the first attribute named so (ignoring case), or null.
    const char *Find(const char *name) const {
        for (const auto &pair : pairs_) {
            if (SameName(pair.first, name)) return pair.second;
        }
        return nullptr;
    }

  private:
    void Read(xmlDoc *document, xmlNode *element) {
        pairs_.reserve(8);
        for (xmlAttr *attr = element->properties; attr != nullptr; attr = attr->next) {
            const char *value = nullptr;
            xmlNode *child = attr->children;
            if (child == nullptr) {
                value = "";
            } else if (child->next == nullptr && child->type == XML_TEXT_NODE &&
                       child->content != nullptr) {
                value = Text(child->content);
            } else {
                owned_.reserve(owned_.size() + 1);  // so that keeping the text cannot throw
                xmlChar *joined = xmlNodeListGetString(document, child, 1);
                if (joined == nullptr) {
                    value = "";
                } else {
                    owned_.push_back(joined);
                    value = Text(joined);
                }
            }
            pairs_.push_back({Text(attr->name), value});
        }
    }

    std::vector<std::pair<const char *, const char *>> pairs_;
    std::vector<xmlChar *> owned_;
};

bool IsElement(const xmlNode *node) {
    return node != nullptr && node->type == XML_ELEMENT_NODE;
}

xmlNode *FirstElementChild(xmlNode *node) {
    for (xmlNode *child = node->children; child != nullptr; child = child->next) {
        if (IsElement(child)) return child;
    }
    return nullptr;
}

// ---- key values ----

struct KeyValue {
    std::string referenceTable;
    std::string referenceColumn;
    std::string localColumn;
    bool resolved = false;
    std::string value;
};

std::vector<KeyValue> CollectForeignKeys(const TableDefn *defn, bool log) {
    std::vector<KeyValue> keys;
    if (defn == nullptr || defn->constraints == nullptr ||
        defn->constraints->foreignKeys == nullptr) {
        return keys;
    }
    for (VectorNode *node = defn->constraints->foreignKeys->head; node != nullptr;
         node = node->next) {
        const ForeignKeyDefn *key = static_cast<const ForeignKeyDefn *>(node->element);
        if (key == nullptr || key->localColumn == nullptr || key->referenceColumn == nullptr ||
            key->referenceTable == nullptr) {
            continue;
        }
        if (log) {
            LogTrace("Column Name : %s\n", key->localColumn);
            LogTrace("Ref Column  : %s\n", key->referenceColumn);
            LogTrace("Tablename : %s\n", key->referenceTable);
        }
        keys.push_back({key->referenceTable, key->referenceColumn, key->localColumn, false, {}});
    }
    return keys;
}

// Foreign-key values from the elements enclosing element, innermost first: an attribute
// named like the referenced column, else, in an element of the referenced table, that
// element's own foreign-key value for the column (resolved from its enclosing elements in
// turn). Only ever climbs, so it ends.
void ResolveFromEnclosing(xmlDoc *document, xmlNode *element, std::vector<KeyValue> &keys) {
    if (keys.empty()) return;
    for (xmlNode *outer = element->parent; IsElement(outer); outer = outer->parent) {
        Attributes attributes(document, outer);
        std::vector<KeyValue> outerKeys;
        bool outerCollected = false;
        for (KeyValue &key : keys) {
            if (key.resolved) continue;
            if (const char *value = attributes.Find(key.referenceColumn.c_str())) {
                key.value = value;
                key.resolved = true;
                continue;
            }
            if (!SameName(Text(outer->name), key.referenceTable.c_str())) continue;
            if (!outerCollected) {
                outerKeys = CollectForeignKeys(GetTableDefn(Text(outer->name)), false);
                ResolveFromEnclosing(document, outer, outerKeys);
                outerCollected = true;
            }
            for (const KeyValue &outerKey : outerKeys) {
                if (outerKey.resolved &&
                    SameName(outerKey.localColumn.c_str(), key.referenceColumn.c_str())) {
                    key.value = outerKey.value;
                    key.resolved = true;
                    break;
                }
            }
        }
    }
}

// A missing foreign-key value from the elements nested in element, following the first
// nested element at each level.
void SearchBelow(xmlDoc *document, xmlNode *element, KeyValue &key) {
    for (xmlNode *node = FirstElementChild(element); node != nullptr;
         node = FirstElementChild(node)) {
        if (!SameName(Text(node->name), key.referenceTable.c_str())) continue;
        Attributes attributes(document, node);
        if (const char *value = attributes.Find(key.referenceColumn.c_str())) {
            key.value = value;
            key.resolved = true;
            return;
        }
        const TableDefn *defn = GetTableDefn(Text(node->name));
        const ForeignKeyDefn *own = FindForeignKey(defn, key.referenceColumn.c_str());
        if (own == nullptr) continue;
        std::vector<KeyValue> nested{
            {own->referenceTable, own->referenceColumn, own->localColumn, false, {}}};
        ResolveFromEnclosing(document, node, nested);
        if (nested[0].resolved) {
            key.value = nested[0].value;
            key.resolved = true;
            return;
        }
    }
}

// The primary-key columns no foreign key covers, with their trace lines.
std::vector<KeyValue> CollectPrimaryKeys(const TableDefn *defn) {
    std::vector<KeyValue> keys;
    const TableConstraints *constraints = defn->constraints;
    if (constraints == nullptr) return keys;
    const Vector *foreignKeys = constraints->foreignKeys;
    const bool hasForeignKeys = foreignKeys != nullptr && foreignKeys->head != nullptr;
    for (int i = 0; i < constraints->primaryKeyCount; ++i) {
        const char *column = constraints->primaryKeyColumns[i];
        if (column == nullptr) continue;
        LogTrace("Primary key : %s\n\n", column);
        bool covered = false;
        if (hasForeignKeys) {
            LogTrace("Foreign key Constraints\n");
            LogTrace("********************************\n");
            for (VectorNode *node = foreignKeys->head; node != nullptr; node = node->next) {
                const ForeignKeyDefn *key = static_cast<const ForeignKeyDefn *>(node->element);
                if (key == nullptr) continue;
                LogTrace("Column Name : %s\n", key->localColumn);
                if (SameName(key->localColumn, column)) {
                    covered = true;
                    break;
                }
            }
        }
        if (!covered) keys.push_back({{}, {}, column, false, {}});
    }
    return keys;
}

void ResolvePrimaryKeys(xmlDoc *document, xmlNode *element, std::vector<KeyValue> &keys) {
    if (keys.empty()) return;
    for (xmlNode *outer = element->parent; IsElement(outer); outer = outer->parent) {
        Attributes attributes(document, outer);
        for (KeyValue &key : keys) {
            if (key.resolved) continue;
            if (const char *value = attributes.Find(key.localColumn.c_str())) {
                key.value = value;
                key.resolved = true;
            }
        }
    }
}

// ---- values ----

// kBadValue: the text does not read as the column's type or is not a value the column
// allows; the reason is in the RowContext, and only this row is refused.
enum class Outcome { kValue, kNone, kNoReference, kRefused, kBadValue };

struct RowContext {
    ReferenceMemory &memory;
    const TableDefn *defn;
    bool workflowStatements;
    std::string *why;  // the reason of a kBadValue
};

// A reference table:column:key to its number. kNone when it names no column to follow,
// kRefused (logged) when a generator along it has no number.
Outcome ResolveReference(const RowContext &row, const ColumnDefn *column, const char *text,
                         int *number) {
    ReferenceMemory &memory = row.memory;
    const std::string thisTable = row.defn->name;
    const std::string thisColumn = column->name;
    const std::vector<std::string> parts = ReferenceParts(text);
    const bool hasKey = parts.size() >= 3;
    int v = -1;
    if (memory.Recall(text, &v)) {
        // The text itself already names v: only this column's own key may be new.
        if (hasKey) RememberOwnKey(memory, Key(thisTable, thisColumn, parts[2]), text, v);
        *number = v;
        return Outcome::kValue;
    }
    if (column->generatorName != nullptr) {
        v = NextSequenceNumber(row.defn->name, column);
        if (v == kNoNumber) {
            RefuseNoNumber(row.defn->name, column->name);
            return Outcome::kRefused;
        }
    } else {
        if (parts.size() < 2) {
            LogError("Unable to get Column details for AutoID generation \n");
            return Outcome::kNone;
        }
        std::string table = parts[0];
        std::string columnName = parts[1];
        v = GenerateFor(table.c_str(), columnName.c_str());
        int steps = 0;
        while (v == kNoGenerator && steps < kMaxForeignKeySteps) {
            const ForeignKeyDefn *key =
                FindForeignKey(GetTableDefn(table.c_str()), columnName.c_str());
            if (key == nullptr || key->referenceTable == nullptr ||
                key->referenceColumn == nullptr) {
                break;
            }
            table = key->referenceTable;
            columnName = key->referenceColumn;
            ++steps;
            v = GenerateFor(table.c_str(), columnName.c_str());
        }
        if (v == kNoNumber) {
            RefuseNoNumber(table.c_str(), columnName.c_str());
            return Outcome::kRefused;
        }
        const bool generated = v != kNoGenerator;
        if (!generated) v = hasKey ? int(ParseInteger<uint32_t>(parts[2].c_str())) : 0;
        if (generated && steps > 0 && hasKey) {
            // Every table and column along the walk names the same number.
            table = parts[0];
            columnName = parts[1];
            for (int step = 0; step < steps; ++step) {
                const ForeignKeyDefn *key =
                    FindForeignKey(GetTableDefn(table.c_str()), columnName.c_str());
                if (key == nullptr || key->referenceTable == nullptr ||
                    key->referenceColumn == nullptr) {
                    break;
                }
                table = key->referenceTable;
                columnName = key->referenceColumn;
                const std::string along = Key(table, columnName, parts[2]);
                int known;
                if (memory.Recall(along, &known)) {
                    v = known;
                    break;
                }
                memory.Remember(along, v);
            }
        }
        if (hasKey) RememberOwnKey(memory, Key(thisTable, thisColumn, parts[2]), text, v);
    }
    memory.Remember(text, v);
    *number = v;
    return Outcome::kValue;
}

// One text in the column's value form. kNone: no value (an unresolved reference);
// kNoReference: the Workflow_Statements "0", stored as 0 but counting as no value;
// kRefused: a generator the reference reaches has no number, and the row must not be added.
Outcome ConvertText(const RowContext &row, const ColumnDefn *column, const char *text, void **value,
                    int *length) {
    *value = nullptr;
    *length = 0;
    const unsigned char type = column->dataType;
    const int colons = CountColons(text);
    const char *converted = text;
    if (colons >= 2 && (IsTextType(type) || type == VEL_SQL_BLOB)) {
        converted = strchr(strchr(text, ':') + 1, ':') + 1;  // after the second ":"
    } else if (colons >= 2 && !IsDateType(type)) {
        int number = 0;
        if (row.workflowStatements && SameName(column->name, "NEXT_STATEMENT_ID")) {
            std::vector<std::string> parts = ReferenceParts(text);
            if (parts.size() >= 3 && parts[2] == "0") {
                if (!StoreBytes(value, length, &number, int(sizeof number))) {
                    throw std::bad_alloc();
                }
                return Outcome::kNoReference;
            }
        }
        const Outcome resolved = ResolveReference(row, column, text, &number);
        if (resolved != Outcome::kValue) return resolved;
        if (!StoreBytes(value, length, &number, int(sizeof number))) throw std::bad_alloc();
        return Outcome::kValue;
    }
    // Checked here, before the conversion, so that a refusal can say why; the conversion's
    // own failure is then only a lack of memory.
    if (!valuecheck::CheckValueText(converted, type, row.why) ||
        !valuecheck::CheckAllowedValue(converted, type, column->allowedValues, row.why)) {
        return Outcome::kBadValue;
    }
    if (!AllocateAndCopyColumnValue(value, length, type, converted)) throw std::bad_alloc();
    return Outcome::kValue;
}

void ReplaceValue(void **slot, int *lengthSlot, void *value, int length) {
    free(*slot);
    *slot = value;
    *lengthSlot = length;
}

const KeyValue *FindLocal(const std::vector<KeyValue> &keys, const char *column) {
    for (const KeyValue &key : keys) {
        if (SameName(key.localColumn.c_str(), column)) return &key;
    }
    return nullptr;
}

enum class RowResult { kAdded, kBadValue, kFailed };

// The refusal of one value of an element's row, naming where the row stands in the file.
void RefuseValue(const TableDefn *defn, const ColumnDefn *column, const xmlNode *element,
                 const char *text, const std::string &why) {
    const long line = xmlGetLineNo(element);
    const std::string where = line > 0 ? "at line " + std::to_string(line) : std::string();
    ReportValueRefusal(valuecheck::RefusalText(defn->name, column->name, where, text, why).c_str());
}

// Builds the row of a table's element and adds it. kBadValue (reported) when a value does not
// read as its column's type or is not allowed; kFailed when the row cannot be added. Throws
// std::bad_alloc when memory runs out (values made so far are freed on the way out).
RowResult BuildRow(xmlDoc *document, xmlNode *element, TableData *table, ReferenceMemory &memory) {
    const TableDefn *defn = table->tableDefn;
    if (defn == nullptr || defn->columns == nullptr) return RowResult::kFailed;
    std::string why;
    RowContext row{memory, defn, SameName(defn->name, "Workflow_Statements"), &why};

    std::vector<KeyValue> foreignKeys = CollectForeignKeys(defn, true);
    ResolveFromEnclosing(document, element, foreignKeys);
    for (KeyValue &key : foreignKeys) {
        if (!key.resolved) SearchBelow(document, element, key);
    }
    std::vector<KeyValue> primaryKeys = CollectPrimaryKeys(defn);
    ResolvePrimaryKeys(document, element, primaryKeys);

    const int count = table->columnCount;
    void **values = static_cast<void **>(calloc(size_t(count > 0 ? count : 1), sizeof(void *)));
    int *lengths = static_cast<int *>(calloc(size_t(count > 0 ? count : 1), sizeof(int)));
    RowObject *made =
        values != nullptr && lengths != nullptr ? CreateNewRowObject(values, lengths) : nullptr;
    if (made == nullptr) {
        free(values);
        free(lengths);
        throw std::bad_alloc();
    }
    bool refused = false;
    bool badValue = false;
    try {
        Attributes attributes(document, element);
        int i = 0;
        for (VectorNode *node = defn->columns->head; !refused && node != nullptr && i < count;
             node = node->next, ++i) {
            const ColumnDefn *column = static_cast<const ColumnDefn *>(node->element);
            if (column == nullptr) continue;
            const char *text = attributes.Find(column->name);
            Outcome outcome = Outcome::kNone;
            if (text != nullptr) outcome = ConvertText(row, column, text, &values[i], &lengths[i]);
            if (outcome == Outcome::kRefused) {
                refused = true;
                break;
            }
            if (outcome == Outcome::kBadValue) {
                RefuseValue(defn, column, element, text, why);
                badValue = true;
                break;
            }
            if (outcome != Outcome::kValue || values[i] == nullptr) {
                if (column->defaultValue != nullptr) {
                    void *copy = CopyColumnValue(column->defaultValue, column->defaultLength,
                                                 column->dataType);
                    if (copy == nullptr) throw std::bad_alloc();
                    ReplaceValue(&values[i], &lengths[i], copy, column->defaultLength);
                }
            }
            if (text != nullptr && outcome != Outcome::kNoReference) continue;
            const KeyValue *key = FindLocal(foreignKeys, column->name);
            if (key == nullptr) key = FindLocal(primaryKeys, column->name);
            if (key == nullptr || !key->resolved) continue;
            void *value = nullptr;
            int length = 0;
            outcome = ConvertText(row, column, key->value.c_str(), &value, &length);
            if (outcome == Outcome::kValue && value != nullptr) {
                ReplaceValue(&values[i], &lengths[i], value, length);
            } else {
                free(value);
                refused = outcome == Outcome::kRefused;
                if (outcome == Outcome::kBadValue) {
                    RefuseValue(defn, column, element, key->value.c_str(), why);
                    badValue = true;
                    break;
                }
            }
        }
    } catch (...) {
        FreeRowObject(made, count);
        throw;
    }
    if (badValue) {
        FreeRowObject(made, count);
        return RowResult::kBadValue;
    }
    if (refused || !AddNewRow(table->name, made)) {
        FreeRowObject(made, count);
        return RowResult::kFailed;
    }
    return RowResult::kAdded;
}

// The row of one element: kAdded also for a grouping "...List" element that names no table.
RowResult ElementRow(xmlDoc *document, xmlNode *element, ReferenceMemory &memory) {
    if (!IsElement(element) || element->name == nullptr) {
        return RowResult::kFailed;
    }
    const char *name = Text(element->name);
    TableData *table = GetTableDataByName(name);
    if (table == nullptr && CreateTable(name)) table = GetTableDataByName(name);
    if (table == nullptr)
        return strstr(name, "List") != nullptr ? RowResult::kAdded : RowResult::kFailed;
    if (table->kind != TABLE_DATA_TABLE) return RowResult::kFailed;
    return BuildRow(document, element, table, memory);
}

// The elements of a file being read, for the thread's progress hook (row_progress.h).
struct ReadProgress {
    const char *name;
    long total;
    long done;
};

long CountElements(const xmlNode *first) {
    long count = 0;
    for (const xmlNode *node = first; node != nullptr; node = node->next) {
        if (IsElement(node)) ++count;
        count += CountElements(node->children);
    }
    return count;
}

bool Walk(xmlDoc *document, xmlNode *first, ReferenceMemory &memory, ReadProgress *progress,
          long *badRows);

// One node and what is nested in it, depth first; false at the first row that fails. A row
// refused for a value is counted and left out with the rows nested in it (their keys come
// from it), and the walk goes on.
bool WalkNode(xmlDoc *document, xmlNode *node, ReferenceMemory &memory, ReadProgress *progress,
              long *badRows) {
    if (IsElement(node)) {
        const RowResult result = ElementRow(document, node, memory);
        if (result == RowResult::kFailed) return false;
        if (progress != nullptr) {
            ReportRowProgress(ROW_PROGRESS_READ, progress->name, ++progress->done, progress->total);
        }
        if (result == RowResult::kBadValue) {
            ++*badRows;
            const long nested = CountElements(node->children);
            if (nested > 0) {
                LogError("The %ld row%s nested in the refused row at line %ld %s left out.\n",
                         nested, nested == 1 ? "" : "s", long(xmlGetLineNo(node)),
                         nested == 1 ? "is" : "are");
                *badRows += nested;
                if (progress != nullptr) {
                    progress->done += nested;
                    ReportRowProgress(ROW_PROGRESS_READ, progress->name, progress->done,
                                      progress->total);
                }
            }
            return true;
        }
    }
    return node->children == nullptr || Walk(document, node->children, memory, progress, badRows);
}

// WalkNode over a node list.
bool Walk(xmlDoc *document, xmlNode *first, ReferenceMemory &memory, ReadProgress *progress,
          long *badRows) {
    for (xmlNode *node = first; node != nullptr; node = node->next) {
        if (!WalkNode(document, node, memory, progress, badRows)) return false;
    }
    return true;
}

// How a walk over a document ended.
enum class Added { kAll, kAllButRefused, kFailed };

// What a walk that went through (walked) or stopped leaves, logged as a load reports it.
// kAllButRefused when rows were refused for their values (badRows; every other row was added).
Added Ended(bool walked, long badRows) {
    if (!walked) {
        LogError("Cannot create and add a new row while constructing tabledata from XML file.\n");
        return Added::kFailed;
    }
    if (badRows == 0) return Added::kAll;
    LogError("%ld row%s refused for %s values; the other rows were added.\n", badRows,
             badRows == 1 ? " was" : "s were", badRows == 1 ? "its" : "their");
    return Added::kAllButRefused;
}

// CreateAndAddRows, reporting each element done when progress is given.
Added AddRows(xmlDoc *document, xmlNode *first, ReferenceMemory &memory, ReadProgress *progress,
              long *badRows) {
    *badRows = 0;
    const bool walked = Walk(document, first, memory, progress, badRows);
    return Ended(walked, *badRows);
}

StringHashTable *NewMemory() {
    StringHashTable *memory = static_cast<StringHashTable *>(calloc(1, sizeof(StringHashTable)));
    if (memory == nullptr) return nullptr;
    if (CreateGrowingHashTable(memory, kReferenceBuckets) != 1) {
        free(memory);
        return nullptr;
    }
    return memory;
}

// A document to load, from a file (path) or a buffer; name is what the progress report calls
// it.
struct XmlSource {
    const char *path;
    const char *buffer;
    int size;
    const char *name;
};

struct ReaderFree {
    void operator()(xmlTextReader *reader) const { xmlFreeTextReader(reader); }
};
using Reader = std::unique_ptr<xmlTextReader, ReaderFree>;

// The same parser settings as a whole-document parse: no entity substitution, no external
// subset, blanks kept. Null when the file cannot be opened or there is no buffer.
Reader OpenReader(const XmlSource &source) {
    if (source.path == nullptr && (source.buffer == nullptr || source.size <= 0)) return nullptr;
    return Reader(source.path != nullptr
                      ? xmlReaderForFile(source.path, nullptr, 0)
                      : xmlReaderForMemory(source.buffer, source.size, nullptr, nullptr, 0));
}

// Reads the whole document once without keeping it, so that a malformed one adds no row:
// false when it cannot be read or is not well-formed. *elements: the elements below the root,
// those a load reports done.
bool CheckDocument(const XmlSource &source, long *elements) {
    *elements = 0;
    const Reader owned = OpenReader(source);
    xmlTextReader *reader = owned.get();
    if (reader == nullptr) return false;
    int rc = 0;
    while ((rc = xmlTextReaderRead(reader)) == 1) {
        if (xmlTextReaderDepth(reader) < 1) continue;
        const int type = xmlTextReaderNodeType(reader);
        if (type == XML_READER_TYPE_ELEMENT) {
            ++*elements;
        } else if (type == XML_READER_TYPE_ENTITY_REFERENCE) {
            // The reader does not step into an entity's elements; the walk does.
            const xmlNode *node = xmlTextReaderExpand(reader);
            if (node != nullptr) *elements += CountElements(node->children);
        }
    }
    return rc == 0;
}

// Adds the rows of a document CheckDocument accepted, reading it once more: each node below
// the root is expanded with what is nested in it, walked, and let go before the next, so
// memory holds one such node at a time instead of the whole document.
bool StreamRows(const XmlSource &source, ReferenceMemory &memory, ReadProgress *progress,
                long *badRows) {
    const Reader owned = OpenReader(source);
    xmlTextReader *reader = owned.get();
    if (reader == nullptr) return false;
    bool walked = true;
    int rc = xmlTextReaderRead(reader);
    while (rc == 1) {
        const int type = xmlTextReaderNodeType(reader);
        if (xmlTextReaderDepth(reader) != 1 ||
            (type != XML_READER_TYPE_ELEMENT && type != XML_READER_TYPE_ENTITY_REFERENCE)) {
            rc = xmlTextReaderRead(reader);
            continue;
        }
        xmlNode *node = xmlTextReaderExpand(reader);
        if (node == nullptr) break;
        if (!WalkNode(node->doc, node, memory, progress, badRows)) {
            walked = false;
            break;
        }
        rc = xmlTextReaderNext(reader);
    }
    if (walked && rc != 0) {
        LogError("%s changed while it was read; the rows read before the change stay.\n",
                 source.name);
        walked = false;
    }
    return walked;
}

// The rows of a file or a buffer: nothing is added unless the whole document is well-formed.
Added LoadSource(const XmlSource &source, const char *failure, long *badRows) {
    *badRows = 0;
    long elements = 0;
    if (!CheckDocument(source, &elements)) {
        LogError("error: could not parse file file.xml\n");
        return Added::kFailed;
    }
    LoadMemory memory;
    ReadProgress progress = {source.name, RowProgressWanted() ? elements : 0, 0};
    if (progress.total > 0) ReportRowProgress(ROW_PROGRESS_READ, source.name, 0, progress.total);
    const bool walked =
        StreamRows(source, memory, progress.total > 0 ? &progress : nullptr, badRows);
    const Added added = Ended(walked, *badRows);
    if (added != Added::kAll) LogError("%s", failure);
    return added;
}

}  // namespace

extern "C" {

int ConstructTableDataFromXMLFile(const char *path) try {
    LogTrace("@@@ Inside ConstructTableDataFromXMLFile @@@\n");
    long badRows = 0;
    const XmlSource source = {path, nullptr, 0, path};
    return LoadSource(source, "Cannot construct table data from XML file.\n", &badRows) ==
                   Added::kAll
               ? 1
               : 0;
}
KV_C_BOUNDARY(0)

int ConstructTableDataFromXMLBuffer(const char *buffer, int size) try {
    LogTrace("@@@ Inside ConstructTableDataFromXMLBuffer @@@\n");
    long badRows = 0;
    const XmlSource source = {nullptr, buffer, size, "XML buffer"};
    return LoadSource(source, "Cannot construct table data from XML buffer.\n", &badRows) ==
                   Added::kAll
               ? 1
               : 0;
}
KV_C_BOUNDARY(0)

StringHashTable *ConstructTableDataFromXMLNode(xmlDoc *document, xmlNode *node) try {
    LogTrace("@@@ Inside ConstructTableDataFromXMLNode @@@\n");
    StringHashTable *memory = node != nullptr ? NewMemory() : nullptr;
    if (memory == nullptr || !CreateAndAddRows(document, node->children, memory)) {
        LogError("Cannot construct table data from buffer node.\n");
        FreeXmlReferenceMemory(memory);
        return nullptr;
    }
    return memory;
}
KV_C_BOUNDARY(nullptr)

void FreeXmlReferenceMemory(StringHashTable *memory) try {
    if (memory == nullptr) return;
    for (int i = 0; memory->buckets != nullptr && i < memory->bucketCount; ++i) {
        for (HashEntry *entry = memory->buckets[i]; entry != nullptr; entry = entry->next) {
            free(entry->value);
        }
    }
    FreeHashTable(memory);
    free(memory);
}
KV_C_BOUNDARY_VOID

int CreateAndAddRows(xmlDoc *document, xmlNode *firstNode, StringHashTable *memory) try {
    long badRows = 0;
    if (memory == nullptr) {
        Ended(false, 0);
        return 0;
    }
    HashTableMemory references(memory);
    return AddRows(document, firstNode, references, nullptr, &badRows) == Added::kAll ? 1 : 0;
}
KV_C_BOUNDARY(0)

int CreateRowFromXMLElement(xmlDoc *document, xmlNode *element, StringHashTable *memory) try {
    if (memory == nullptr) return 0;
    HashTableMemory references(memory);
    return ElementRow(document, element, references) == RowResult::kAdded ? 1 : 0;
}
KV_C_BOUNDARY(0)

XmlRowElement *ReadXmlRowElement(xmlDoc *document, xmlNode *element) try {
    if (!IsElement(element) || element->name == nullptr) return nullptr;
    XmlRowElement *row = static_cast<XmlRowElement *>(calloc(1, sizeof(XmlRowElement)));
    if (row == nullptr) return nullptr;
    row->attributes = NewVector();
    bool ok = row->attributes != nullptr && AllocCopyString(&row->name, Text(element->name)) == 1;
    for (xmlAttr *attr = element->properties; ok && attr != nullptr; attr = attr->next) {
        XmlAttributePair *pair =
            static_cast<XmlAttributePair *>(calloc(1, sizeof(XmlAttributePair)));
        if (pair == nullptr) {
            ok = false;
            break;
        }
        xmlChar *text = xmlNodeListGetString(document, attr->children, 1);
        ok = AllocCopyString(&pair->name, Text(attr->name)) == 1 &&
             AllocCopyString(&pair->value, text != nullptr ? Text(text) : "") == 1 &&
             AddElementData(row->attributes, pair) == 1;
        if (text != nullptr) xmlFree(text);
        if (!ok) {
            free(pair->name);
            free(pair->value);
            free(pair);
        }
    }
    if (!ok) {
        FreeXmlRowElement(row);
        return nullptr;
    }
    return row;
}
KV_C_BOUNDARY(nullptr)

void FreeXmlRowElement(XmlRowElement *element) try {
    if (element == nullptr) return;
    if (element->attributes != nullptr) {
        for (VectorNode *node = element->attributes->head; node != nullptr; node = node->next) {
            XmlAttributePair *pair = static_cast<XmlAttributePair *>(node->element);
            free(pair->name);
            free(pair->value);
            free(pair);
        }
        FreeVector(element->attributes);
        free(element->attributes);
    }
    free(element->name);
    free(element);
}
KV_C_BOUNDARY_VOID

int AllocateAndCopyColumnValue(void **value, int *length, unsigned char dataType,
                               const char *text) try {
    if (value == nullptr || length == nullptr) return 0;
    *value = nullptr;
    *length = 0;
    if (text == nullptr) {
        LogTrace("value parameter in AllocateAndCopyColumnValue is NULL \n");
        return 0;
    }
    std::string why;
    switch (dataType) {
        case VEL_SQL_TINYINT:
        case VEL_SQL_UNSIGNED_TINYINT:
        case VEL_SQL_SMALLINT:
        case VEL_SQL_UNSIGNED_SMALLINT:
        case VEL_SQL_INT:
        case VEL_SQL_UNSIGNED_INT: {
            // Four bytes whatever the column's width, as the generated numbers are.
            uint64_t bits;
            if (!valuecheck::ReadInteger(text, dataType, &bits, &why)) return 0;
            const uint32_t number = uint32_t(bits);
            return StoreBytes(value, length, &number, 4);
        }
        case VEL_SQL_BIGINT:
        case VEL_SQL_UNSIGNED_LONG_INT: {
            uint64_t number;
            if (!valuecheck::ReadInteger(text, dataType, &number, &why)) return 0;
            return StoreBytes(value, length, &number, 8);
        }
        case VEL_SQL_FLOAT:
        case VEL_SQL_REAL: {
            float single;
            if (!valuecheck::ReadSingle(text, &single, &why)) return 0;
            return StoreBytes(value, length, &single, 4);
        }
        case VEL_SQL_DOUBLE: {
            double real;
            if (!valuecheck::ReadDouble(text, &real, &why)) return 0;
            return StoreBytes(value, length, &real, 8);
        }
        case VEL_SQL_DECIMAL:
        case VEL_SQL_NUMERIC:
            if (!valuecheck::CheckValueText(text, dataType, &why)) return 0;
            return StoreBytes(value, length, text, int(strlen(text)));
        case VEL_SQL_CHAR:
        case VEL_SQL_VARCHAR:
        case VEL_SQL_BLOB:
        case VEL_SQL_CLOB:
        case VEL_SQL_TEXT:
            return StoreBytes(value, length, text, int(strlen(text)));
        case VEL_SQL_DATE:
        case VEL_SQL_TIME:
        case VEL_SQL_DATETIME: {
            valuecheck::DateTimeFields f;
            if (!valuecheck::ReadDateTime(text, dataType, &f, &why)) return 0;
            const VelDate date{int16_t(f.year), uint8_t(f.month), uint8_t(f.day)};
            const VelTime time{uint8_t(f.hour), uint8_t(f.minute), uint8_t(f.second)};
            // A date or a time alone is stored bare; the stored length tells which.
            if (dataType == VEL_SQL_DATE) return StoreBytes(value, length, &date, VEL_DATE_LENGTH);
            if (dataType == VEL_SQL_TIME) return StoreBytes(value, length, &time, VEL_TIME_LENGTH);
            *value = CreateDateTimeColumnValue(&date, &time);
            if (*value == nullptr) return 0;
            *length = VEL_DATETIME_LENGTH;
            return 1;
        }
        case VEL_SQL_BOOLEAN: {
            bool flag;
            if (!valuecheck::ReadBoolean(text, &flag, &why)) return 0;
            const unsigned char byte = flag ? 1 : 0;
            return StoreBytes(value, length, &byte, 1);
        }
        default:
            return 1;
    }
}
KV_C_BOUNDARY(0)

void PrintForeignKeyValues(Vector *list) try {
    if (list == nullptr) return;
    for (VectorNode *node = list->head; node != nullptr; node = node->next) {
        const ForeignKeyValue *key = static_cast<const ForeignKeyValue *>(node->element);
        if (key == nullptr) continue;
        LogDebug("FK  Table: %s\n", key->referenceTable ? key->referenceTable : "(null)");
        LogDebug("FK  Column: %s\n", key->referenceColumn ? key->referenceColumn : "(null)");
        LogDebug("FK colName: %s\n", key->value ? key->value : "(null)");
    }
}
KV_C_BOUNDARY_VOID

}  // extern "C"

int LoadXmlFileCountingRefusals(const char *path, long *refusedRows) {
    *refusedRows = 0;
    long badRows = 0;
    const XmlSource source = {path, nullptr, 0, path};
    switch (LoadSource(source, "Cannot construct table data from XML file.\n", &badRows)) {
        case Added::kAll:
            return 1;
        case Added::kAllButRefused:
            *refusedRows = badRows;
            return 0;
        default:
            return 0;
    }
}
