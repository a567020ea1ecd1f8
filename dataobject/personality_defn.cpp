// Personality records and their list; see personality_defn.h for the contract.
#include "dataobject/personality_defn.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "logging/log.h"
#include "persist/tamber_init.h"
#include "util/c_boundary.h"

// The library-wide list of personality records; it is null until InitPersonality and again after
// FreePersonalityDefns, and every reader here checks for that.
Vector *gv_personalityDefnVect = nullptr;

namespace {

// std::string cannot be built from a null pointer, so null texts print as "(null)".
const char *Shown(const char *text) {
    return text != nullptr ? text : "(null)";
}

// A copy of text, or null for null text; *failed is set when memory runs out.
char *CopyText(const char *text, bool *failed) {
    // Null in gives null out without setting *failed, so a missing text is not a failure. The flag
    // is only ever set, never cleared, so one flag collects the failures of several calls.
    if (text == nullptr) return nullptr;
    char *copy = strdup(text);
    if (copy == nullptr) *failed = true;
    return copy;
}

// Frees each constituent's table and foreign key, but not its dominantTable, which points at the
// personality's own text. The vector's nodes and the malloc'd vector itself are freed after.
void FreeConstituents(Vector *constituents) {
    if (constituents == nullptr) return;
    for (VectorNode *n = constituents->head; n != nullptr; n = n->next) {
        ConstituentTable *constituent = static_cast<ConstituentTable *>(n->element);
        if (constituent == nullptr) continue;
        free(constituent->table);
        free(constituent->foreignKey);
        free(constituent);
    }
    FreeVector(constituents);
    free(constituents);
}

// A null or empty text counts as no name.
bool Named(const char *name) {
    return name != nullptr && name[0] != '\0';
}

// A new name array of the texts that pick gives for each element of list, ending with an
// empty entry; null when memory runs out. Null or empty texts are left out: an empty entry
// in the middle would end the array for every reader.
template <typename Pick>
char **NameArray(Vector *list, Pick pick) {
    // The first pass counts usable names so the array is sized exactly. Picks of "a", null and "b"
    // give count 2 and the array {"a", "b", ""}.
    size_t count = 0;
    for (VectorNode *n = list->head; n != nullptr; n = n->next) {
        if (n->element != nullptr && Named(pick(n->element))) ++count;
    }
    char **names = static_cast<char **>(calloc(count + 1, sizeof(char *)));
    if (names == nullptr) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return nullptr;
    }
    size_t i = 0;
    // The bound i < count keeps the writes within the slots counted above.
    for (VectorNode *n = list->head; n != nullptr && i < count; n = n->next) {
        const char *name = n->element != nullptr ? pick(n->element) : nullptr;
        if (!Named(name)) continue;
        names[i] = strdup(name);
        if (names[i++] == nullptr) {
            // names[i-1] is the null just returned and calloc left every later slot null, so
            // FreeNameList stops there and frees only the copies already made.
            FreeNameList(names);
            LogError("MEMORY_ALLOCATION_FAILURE\n");
            return nullptr;
        }
    }
    // The end entry is a heap copy like the others, because FreeNameList frees it too.
    names[count] = strdup("");
    if (names[count] == nullptr) {
        FreeNameList(names);
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return nullptr;
    }
    return names;
}

// True only when the list exists and holds at least one node.
bool HasPersonalities() {
    return gv_personalityDefnVect != nullptr && gv_personalityDefnVect->head != nullptr;
}

}  // namespace

extern "C" {

int InitPersonality(void) try {
    LogTrace("@@@ Inside InitPersonality @@@\n");
    // A second call keeps the existing list and its records and still returns 1.
    if (gv_personalityDefnVect == nullptr) {
        gv_personalityDefnVect = static_cast<Vector *>(malloc(sizeof(Vector)));
        if (gv_personalityDefnVect == nullptr) {
            LogError("MEMORY_ALLOCATION_FAILURE\n");
            // 99 is the out-of-memory result these functions give.
            return 99;
        }
        InitVector(gv_personalityDefnVect, nullptr);
    }
    // The list belongs to the library's run: stopping the library releases it.
    RegisterTamberShutdownHook(FreePersonalityDefns);
    return 1;
}
KV_C_BOUNDARY(0, 99)

void FreePersonalityDefns(void) try {
    LogTrace("@@@ Inside FreePersonalityDefns @@@\n");
    if (gv_personalityDefnVect == nullptr) return;
    for (VectorNode *n = gv_personalityDefnVect->head; n != nullptr; n = n->next) {
        FreePersonalityDefn(static_cast<PersonalityDefn *>(n->element));
    }
    FreeVector(gv_personalityDefnVect);
    free(gv_personalityDefnVect);
    // Clearing the pointer makes a later call a no-op and lets InitPersonality build a new list.
    gv_personalityDefnVect = nullptr;
}
KV_C_BOUNDARY_VOID

PersonalityDefn *CreatePersonalityDefn(const char *name, const char *description,
                                       const char *dominantTable) try {
    // calloc leaves every pointer null, so FreePersonalityDefn can release a record that is only
    // partly built.
    PersonalityDefn *defn = static_cast<PersonalityDefn *>(calloc(1, sizeof(PersonalityDefn)));
    bool failed = defn == nullptr;
    if (!failed) {
        // Each copy runs even after an earlier one failed; the flag collects the failures and the
        // single check below frees whatever was copied.
        defn->name = CopyText(name, &failed);
        defn->description = CopyText(description, &failed);
        defn->dominantTable = CopyText(dominantTable, &failed);
        defn->constituentTableVect = static_cast<Vector *>(malloc(sizeof(Vector)));
        if (defn->constituentTableVect == nullptr) {
            failed = true;
        } else {
            InitVector(defn->constituentTableVect, nullptr);
        }
    }
    if (failed) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        // defn is null here when calloc failed, and FreePersonalityDefn returns at once for null.
        FreePersonalityDefn(defn);
        return nullptr;
    }
    return defn;
}
KV_C_BOUNDARY(nullptr)

void FreePersonalityDefn(PersonalityDefn *personalityDefn) try {
    if (personalityDefn == nullptr) return;
    FreeConstituents(personalityDefn->constituentTableVect);
    free(personalityDefn->name);
    free(personalityDefn->description);
    free(personalityDefn->dominantTable);
    free(personalityDefn);
}
KV_C_BOUNDARY_VOID

int AddPersonalityDefn(PersonalityDefn *personalityDefn) try {
    LogTrace("@@@ Inside AddPersonalityDefn @@@\n");
    if (personalityDefn == nullptr || gv_personalityDefnVect == nullptr) return 0;
    // Gives 1 only when AddElementData reports 1. On 0 the caller still owns the record and must
    // free it.
    return AddElementData(gv_personalityDefnVect, personalityDefn) == 1 ? 1 : 0;
}
KV_C_BOUNDARY(0)

PersonalityDefn *GetPersonalityDefn(const char *personalityName) try {
    LogTrace("@@@ Inside GetPersonalityDefn @@@\n");
    if (personalityName == nullptr) {
        LogError("Cannot get personality.  Personality name is NULL\n");
        return nullptr;
    }
    // Linear scan in list order, so among duplicate names the first added wins. A missing list
    // reads as empty and is logged as not found.
    for (VectorNode *n = gv_personalityDefnVect != nullptr ? gv_personalityDefnVect->head : nullptr;
         n != nullptr; n = n->next) {
        PersonalityDefn *defn = static_cast<PersonalityDefn *>(n->element);
        if (defn != nullptr && defn->name != nullptr && strcmp(defn->name, personalityName) == 0)
            return defn;
    }
    LogError("Personality %s not found in gv_personalityDefnVect\n", personalityName);
    return nullptr;
}
KV_C_BOUNDARY(nullptr)

int PrintPersonalityDefn(const char *personalityName) try {
    LogTrace("@@@ Inside PrintPersonalityDefn @@@\n");
    if (personalityName == nullptr) {
        LogError("Cannot print personality definition.  PersonalityName is NULL\n");
        return 0;
    }
    // The lookup logs its own not-found error as well, so a missing name produces two error lines.
    PersonalityDefn *defn = GetPersonalityDefn(personalityName);
    if (defn == nullptr) {
        LogError("Cannot print PersonalityDefn.  personalityDefnPtr is NULL\n");
        return 0;
    }
    std::string text;
    // Only allocation failures while building the text are caught here, and they turn into 99.
    try {
        text = std::string("\nPersonality Name: ") + Shown(defn->name) + "\n";
        text += std::string("Description: ") + Shown(defn->description) + "\n";
        text += std::string("Dominant Table: ") + Shown(defn->dominantTable) + "\n\n";
        text += "Constituent Table Information\n";
        // Each constituent adds four lines; mandatory is widened to unsigned so to_string prints
        // it as a number, not a character.
        for (VectorNode *n = defn->constituentTableVect->head; n != nullptr; n = n->next) {
            const ConstituentTable *c = static_cast<const ConstituentTable *>(n->element);
            text += std::string("Constituent Table Name: ") + Shown(c->table) + "\n";
            text += "Constituent Table Index: " + std::to_string(c->index) + "\n";
            text += std::string("Foreign Key: ") + Shown(c->foreignKey) + "\n";
            text += "Mandatory Status: " + std::to_string(unsigned(c->mandatory)) + "\n\n";
        }
    } catch (const std::bad_alloc &) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return 99;
    }
    // The whole record is built first so it appears as one debug message.
    LogDebug("\n%s\n", text.c_str());
    return 1;
}
KV_C_BOUNDARY(0, 99)

char **GetConstituentTables(const char *personalityName) try {
    LogTrace("@@@ Inside GetConstituentTables @@@\n");
    if (personalityName == nullptr) {
        LogError("Cannot get constituent tables list.  PersonalityName is NULL\n");
        return nullptr;
    }
    PersonalityDefn *defn = GetPersonalityDefn(personalityName);
    if (defn == nullptr) {
        LogError("Cannot get constituent tables list.  PersonalityDefn is NULL\n");
        return nullptr;
    }
    if (defn->constituentTableVect == nullptr) {
        LogError("Cannot get constituent tables list.  ConstituentTableVect is NULL\n");
        return nullptr;
    }
    // NameArray skips null table names, so a constituent without a table stays in the record but
    // is not listed.
    return NameArray(defn->constituentTableVect, [](void *element) -> const char * {
        return static_cast<ConstituentTable *>(element)->table;
    });
}
KV_C_BOUNDARY(nullptr)

char **GetDominantTables(void) try {
    LogTrace("@@@ Inside GetDominantTables @@@\n");
    // With no list or an empty list the result is null, not an array holding only the end entry.
    if (!HasPersonalities()) return nullptr;
    return NameArray(gv_personalityDefnVect, [](void *element) -> const char * {
        return static_cast<PersonalityDefn *>(element)->dominantTable;
    });
}
KV_C_BOUNDARY(nullptr)

char **GetPersonalityNames(void) try {
    LogTrace("@@@ Inside GetPersonalityNames @@@\n");
    if (!HasPersonalities()) return nullptr;
    return NameArray(gv_personalityDefnVect, [](void *element) -> const char * {
        return static_cast<PersonalityDefn *>(element)->name;
    });
}
KV_C_BOUNDARY(nullptr)

int IsDominantTable(const char *tableName) try {
    LogTrace("@@@ Inside IsDominantTable @@@\n");
    if (tableName == nullptr) return 0;
    char **dominants = GetDominantTables();
    int found = 0;
    // The loop scans the fresh copy up to its empty end entry with a case-sensitive compare; a
    // null result, meaning no personalities, leaves found at 0.
    for (int i = 0; dominants != nullptr && dominants[i][0] != '\0' && !found; ++i) {
        found = strcmp(dominants[i], tableName) == 0;
    }
    // The copy is freed on every path; null is accepted.
    FreeNameList(dominants);
    return found;
}
KV_C_BOUNDARY(0)

void FreeNameList(char **names) try {
    if (names == nullptr) return;
    size_t i = 0;
    // The walk stops at the first null or empty entry and then frees that entry as well. For {"a",
    // "b", ""} it frees "a", "b", "" and then the array.
    for (; names[i] != nullptr && names[i][0] != '\0'; ++i) free(names[i]);
    free(names[i]);  // the empty end entry (or null when the array was cut short)
    free(names);
}
KV_C_BOUNDARY_VOID

}  // extern "C"
