// Reading personality files; see personality_file.h for the contract.
#include "dataobject/personality_file.h"

#include <libxml/parser.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "dataobject/index_table.h"
#include "dataobject/personality_defn.h"
#include "logging/log.h"
#include "platform/files.h"
#include "util/c_boundary.h"
#include "util/strings.h"

namespace {

// Lets a null text be passed to the log formats.
const char *Shown(const char *text) {
    return text != nullptr ? text : "(null)";
}

// Element names are compared without regard to case; a null node or a node without a name never
// matches.
bool Named(const DoNode *node, const char *name) {
    return node != nullptr && node->name != nullptr && StrCompareNoCase(node->name, name) == 0;
}

bool Present(const char *text) {
    return text != nullptr && text[0] != '\0';
}

// The attribute vector is embedded in the node, so only its nodes are released by FreeVector. The
// attributes' texts and the node's name are freed one by one.
void FreeDoNode(DoNode *node) {
    if (node == nullptr) return;
    for (VectorNode *a = node->attributes.head; a != nullptr; a = a->next) {
        DoNodeAttribute *attribute = static_cast<DoNodeAttribute *>(a->element);
        free(attribute->name);
        free(attribute->value);
        free(attribute);
    }
    FreeVector(&node->attributes);
    free(node->name);
    free(node);
}

// Replaces *field with a copy of value; false when memory runs out (the field unchanged).
bool SetText(char **field, const char *value) {
    // The copy is made before the old text is freed, so a failed copy leaves the field as it was,
    // and a repeated attribute keeps its last value.
    char *copy = strdup(value);
    if (copy == nullptr) return false;
    free(*field);
    *field = copy;
    return true;
}

// A number as the file writes it: leading blanks, an optional sign, digits; what follows is
// ignored and a text without digits reads 0.
int LeadingNumber(const char *text) {
    char *end = nullptr;
    // strtol stops at the first non-digit and the result is clamped to the int range: " -7x" reads
    // -7, "abc" reads 0, and "99999999999" reads 2147483647.
    long value = strtol(text, &end, 10);
    if (value > 2147483647L) return 2147483647;
    if (value < -2147483647L - 1) return -2147483647 - 1;
    return static_cast<int>(value);
}

// Fills the constituent from the element's attributes in document order; false when memory
// runs out. A tableindex that reads 0 ends the reading.
bool ReadConstituent(const DoNode *node, ConstituentTable *constituent) {
    // Attributes are read in document order, so any that follow a tableindex reading 0 are never
    // read; tableindex="0" placed before tableid leaves table null. Any mandatory value other than
    // "false" (in any case) gives 1, and unknown names are ignored.
    for (VectorNode *a = node->attributes.head; a != nullptr; a = a->next) {
        const DoNodeAttribute *attribute = static_cast<const DoNodeAttribute *>(a->element);
        if (StrCompareNoCase(attribute->name, "tableindex") == 0) {
            constituent->index = LeadingNumber(attribute->value);
            if (constituent->index == 0) break;
        } else if (StrCompareNoCase(attribute->name, "tableid") == 0) {
            if (!SetText(&constituent->table, attribute->value)) return false;
        } else if (StrCompareNoCase(attribute->name, "fkconstraint_id") == 0) {
            if (!SetText(&constituent->foreignKey, attribute->value)) return false;
        } else if (StrCompareNoCase(attribute->name, "mandatory") == 0) {
            constituent->mandatory = StrCompareNoCase(attribute->value, "false") == 0 ? 0 : 1;
        }
    }
    return true;
}

// The three names are matched without regard to case and other attributes are ignored; field is
// reset for each attribute, so only a matching name writes.
bool ReadPersonality(const DoNode *node, PersonalityDefn *defn) {
    for (VectorNode *a = node->attributes.head; a != nullptr; a = a->next) {
        const DoNodeAttribute *attribute = static_cast<const DoNodeAttribute *>(a->element);
        char **field = nullptr;
        if (StrCompareNoCase(attribute->name, "personalityname") == 0) field = &defn->name;
        if (StrCompareNoCase(attribute->name, "description") == 0) field = &defn->description;
        if (StrCompareNoCase(attribute->name, "dominanttableid") == 0) field = &defn->dominantTable;
        if (field != nullptr && !SetText(field, attribute->value)) return false;
    }
    return true;
}

// dominantTable is not freed because it belongs to the personality.
void FreeConstituent(ConstituentTable *constituent) {
    free(constituent->table);
    free(constituent->foreignKey);
    free(constituent);
}

// Reads the run of ConstituentTable records from *cursor on into defn, leaving *cursor on the
// first record after the run. 1, 0 for a failed append, 99 when memory runs out.
int ReadConstituents(VectorNode **cursor, PersonalityDefn *defn) {
    // The loop takes consecutive ConstituentTable records. The first record of any other name ends
    // the run and stays under the cursor for the caller's loop.
    for (;
         *cursor != nullptr && Named(static_cast<DoNode *>((*cursor)->element), "ConstituentTable");
         *cursor = (*cursor)->next) {
        ConstituentTable *constituent =
            static_cast<ConstituentTable *>(calloc(1, sizeof(ConstituentTable)));
        if (constituent == nullptr) {
            LogError("MEMORY_ALLOCATION_FAILURE\n");
            return 99;
        }
        // Points at the personality's text, which ReadPersonality has already set; no copy is
        // made.
        constituent->dominantTable = defn->dominantTable;
        if (!ReadConstituent(static_cast<DoNode *>((*cursor)->element), constituent)) {
            FreeConstituent(constituent);
            LogError("MEMORY_ALLOCATION_FAILURE\n");
            return 99;
        }
        // The dominant table is the personality itself, never one of its constituents.
        if (constituent->table != nullptr && defn->dominantTable != nullptr &&
            StrCompareNoCase(constituent->table, defn->dominantTable) == 0) {
            FreeConstituent(constituent);
            continue;
        }
        // A failed append ends the whole read with 0; the constituents already added stay with
        // defn, which the caller frees.
        if (AddElementData(defn->constituentTableVect, constituent) != 1) {
            LogError("Cannot Add constituent table %s into constituentTableVect.\n",
                     Shown(constituent->table));
            FreeConstituent(constituent);
            return 0;
        }
    }
    return 1;
}

}  // namespace

extern "C" {

int CreateDoNodeAndSave(xmlDocPtr document, xmlNodePtr element, Vector *doNodeVect) try {
    LogTrace("@@@ Inside CreateDoNodeAndSave @@@\n");
    if (element == nullptr || element->name == nullptr || doNodeVect == nullptr) return 0;
    // The element's name and each attribute's name and text are copied into malloc'd memory, so
    // the record outlives the libxml2 document. A missing value is stored as "".
    DoNode *node = static_cast<DoNode *>(calloc(1, sizeof(DoNode)));
    if (node == nullptr) return 0;
    InitVector(&node->attributes, nullptr);
    node->name = strdup(reinterpret_cast<const char *>(element->name));
    bool ok = node->name != nullptr;
    for (xmlAttrPtr a = element->properties; a != nullptr && ok; a = a->next) {
        DoNodeAttribute *attribute =
            static_cast<DoNodeAttribute *>(calloc(1, sizeof(DoNodeAttribute)));
        if (attribute == nullptr) {
            ok = false;
            break;
        }
        xmlChar *value = xmlNodeListGetString(document, a->children, 1);
        attribute->name = strdup(a->name != nullptr ? reinterpret_cast<const char *>(a->name) : "");
        attribute->value = strdup(value != nullptr ? reinterpret_cast<const char *>(value) : "");
        // The string from libxml2 is freed right after it is copied.
        xmlFree(value);
        ok = attribute->name != nullptr && attribute->value != nullptr &&
             AddElementData(&node->attributes, attribute) == 1;
        // A failed attribute is not in the vector, so it is freed here. ok turning false ends the
        // loop, and FreeDoNode then frees the attributes already appended.
        if (!ok) {
            free(attribute->name);
            free(attribute->value);
            free(attribute);
        }
    }
    // When the record cannot be appended to doNodeVect it is freed, and 0 is returned.
    if (ok && AddElementData(doNodeVect, node) == 1) return 1;
    FreeDoNode(node);
    return 0;
}
KV_C_BOUNDARY(0)

int TraverseNodes(xmlDocPtr document, xmlNodePtr first, Vector *doNodeVect) try {
    LogTrace("@@@ Inside TraverseNodes @@@\n");
    // A walk without recursion: however deep the document, the stack stays flat.
    xmlNodePtr top = first != nullptr ? first->parent : nullptr;
    xmlNodePtr node = first;
    while (node != nullptr) {
        // Only element nodes are recorded or descended into; text and comment nodes just move the
        // walk on.
        if (node->type == XML_ELEMENT_NODE) {
            // A record that cannot be saved is logged and the walk goes on; the result is 1
            // regardless.
            if (!CreateDoNodeAndSave(document, node, doNodeVect)) {
                LogError("Cannot Add doNode into doNodeVect.\n");
            }
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        // With no next sibling the walk climbs until an ancestor has one. For first A with one
        // child B and no siblings: after B it climbs to A, then to top, which ends the walk.
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node == top) node = nullptr;
        }
        if (node != nullptr) node = node->next;
    }
    return 1;
}
KV_C_BOUNDARY(0)

int CreateAndAddPersonalityDefn(Vector *doNodeVect) try {
    LogTrace("@@@ Inside CreateAndAddPersonalityDefn @@@\n");
    if (doNodeVect == nullptr) return 0;
    VectorNode *cursor = doNodeVect->head;
    while (cursor != nullptr) {
        const DoNode *node = static_cast<const DoNode *>(cursor->element);
        // The cursor moves past the PersonalityConfiguration record first, so ReadConstituents
        // starts on the record right after it. Records of other names found here are skipped.
        cursor = cursor->next;
        if (!Named(node, "PersonalityConfiguration")) continue;
        PersonalityDefn *defn = CreatePersonalityDefn(nullptr, nullptr, nullptr);
        // A failed create returns 99; personalities already added from this file stay in the list.
        if (defn == nullptr) return 99;
        if (!ReadPersonality(node, defn)) {
            LogError("MEMORY_ALLOCATION_FAILURE\n");
            FreePersonalityDefn(defn);
            return 99;
        }
        // The constituents are read before the name and dominant table are checked, so their
        // records are consumed even when the personality is then dropped; 0 or 99 is passed
        // straight back.
        int read = ReadConstituents(&cursor, defn);
        if (read != 1) {
            FreePersonalityDefn(defn);
            return read;
        }
        // Lookups go by name and reads start at the dominant table: without either the
        // personality could never be used, and its empty texts would end the name arrays.
        if (!Present(defn->name) || !Present(defn->dominantTable)) {
            LogError("Personality %s without personalityname or dominanttableid is ignored.\n",
                     Shown(defn->name));
            FreePersonalityDefn(defn);
            continue;
        }
        // A failed append returns 0, and the personalities added before it stay in the list.
        if (!AddPersonalityDefn(defn)) {
            LogError("Cannot Add personality %s into gv_personalityDefnVect.\n", defn->name);
            FreePersonalityDefn(defn);
            return 0;
        }
    }
    return 1;
}
KV_C_BOUNDARY(0, 99)

void FreeDoNodeVect(Vector *doNodeVect) try {
    // Only the records and the vector's nodes are freed; the vector itself belongs to the caller,
    // a stack object in CreatePersonalityFromXMLFile.
    if (doNodeVect == nullptr) return;
    for (VectorNode *n = doNodeVect->head; n != nullptr; n = n->next) {
        FreeDoNode(static_cast<DoNode *>(n->element));
    }
    FreeVector(doNodeVect);
}
KV_C_BOUNDARY_VOID

int CreatePersonalityFromXMLFile(const char *path) try {
    LogTrace("@@@ Inside CreatePersonalityFromXMLFile @@@\n");
    // The path is converted by PlatNativePath before parsing; a null path or a parse failure is
    // logged and gives 0.
    xmlDocPtr document = path != nullptr ? xmlParseFile(PlatNativePath(path).c_str()) : nullptr;
    if (document == nullptr) {
        LogError("Could not parse file %s\n", Shown(path));
        return 0;
    }
    Vector records;
    InitVector(&records, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(document);
    // The walk starts at the root's children, so the root element itself is never recorded. The
    // document is freed right after, since the records hold copies.
    TraverseNodes(document, root != nullptr ? root->children : nullptr, &records);
    xmlFreeDoc(document);
    // A table that cannot be indexed is logged there; the personalities are still added.
    CreateIndexTable(&records);
    // The result is that of the personalities alone; the index table step does not change it.
    int result = CreateAndAddPersonalityDefn(&records);
    // The records are freed whatever the result was.
    FreeDoNodeVect(&records);
    return result;
}
KV_C_BOUNDARY(0)

}  // extern "C"
