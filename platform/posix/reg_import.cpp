// Parsing a regedit file into steps, and applying them to every root it names as one change.
#include "platform/posix/reg_import.h"

#include <algorithm>
#include <memory>

#include "platform/posix/reg_reader.h"

namespace regstore {
namespace {

class ImportParser {
  public:
    explicit ImportParser(ImportPlan *plan) : plan_(plan) {}

    // Null when the entry is sound, else what is wrong with it.
    const char *Entry(RegEntry &entry) {
        switch (entry.kind) {
            case RegEntry::kKey:
            case RegEntry::kDeleteKey:
                return KeyEntry(entry);
            case RegEntry::kSetValue:
            case RegEntry::kDeleteValue:
                return ValueEntry(entry);
        }
        return nullptr;
    }

  private:
    const char *KeyEntry(const RegEntry &entry) {
        std::string_view full = entry.key;
        bool deletion = entry.kind == RegEntry::kDeleteKey;
        std::string_view rootPart = full.substr(0, full.find('\\'));
        const RootNames *root = FindRoot(rootPart);
        if (root == nullptr) {
            return "key outside the known roots (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "
                   "HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_CURRENT_CONFIG)";
        }
        std::string_view rest = full.substr(rootPart.size());
        std::string path = NormalizePath(rest);
        if (!rest.empty() && path.empty()) return "empty key name";
        if (KeyDepth(path) > kMaxKeyDepth) return "key more than 512 levels deep";
        if (deletion && path.empty()) return "a root key cannot be deleted";
        root_ = root->longName;
        deleted_ = deletion;
        plan_->steps.push_back({deletion ? ImportStep::kDeleteKey : ImportStep::kCreateKey, root_,
                                std::move(path), Value{}});
        return nullptr;
    }

    // A value's step leaves its path empty: the key step before it names the key, so a long
    // path costs memory once, not once a value.
    const char *ValueEntry(RegEntry &entry) {
        if (root_ == nullptr) return "value before any key";
        // Regedit skips such values; a file that says both is more likely a mistake.
        if (deleted_) return "value under a key that is being deleted";
        ImportStep::Kind kind =
            entry.kind == RegEntry::kSetValue ? ImportStep::kSetValue : ImportStep::kDeleteValue;
        plan_->steps.push_back({kind, root_, std::string(), std::move(entry.value)});
        return nullptr;
    }

    ImportPlan *plan_;
    const char *root_ = nullptr;
    bool deleted_ = false;
};

// Whether the step changed the hive. *current is the key the last key step named, which the
// value steps after it change; a step that removes keys leaves it null.
bool ApplyStep(Hive &hive, const ImportStep &step, Key **current) {
    switch (step.kind) {
        case ImportStep::kCreateKey: {
            bool created = false;
            *current = hive.Create(step.path, &created);
            return created;
        }
        case ImportStep::kDeleteKey:
            *current = nullptr;
            return hive.EraseTree(step.path);  // a missing key is no fault, as in regedit
        case ImportStep::kSetValue:
            if (*current == nullptr) return false;
            (*current)->SetValue(step.value);
            return true;
        case ImportStep::kDeleteValue:
            return *current != nullptr && (*current)->EraseValue(step.value.name);
    }
    return false;
}

}  // namespace

DWORD ParseImport(std::string_view bytes, ImportPlan *plan, std::string *why) {
    plan->steps.clear();
    RegReader reader;
    auto fail = [&](const std::string &what) {
        *why = "line " + std::to_string(reader.LineNo() == 0 ? 1 : reader.LineNo()) + ": " + what;
        plan->steps.clear();
        return DWORD(ERROR_BADDB);
    };
    switch (reader.Open(bytes, true, why)) {
        case RegReader::kOpened:
            break;
        case RegReader::kUndecodable:
            return ERROR_BADDB;
        case RegReader::kEmpty:
        case RegReader::kNoHeader:
            return fail("the first line is not \"Windows Registry Editor Version 5.00\"");
    }
    ImportParser parser(plan);
    RegEntry entry;
    while (reader.Next(&entry, why)) {
        if (const char *fault = parser.Entry(entry)) return fail(fault);
    }
    if (!why->empty()) return fail(*why);
    return ERROR_SUCCESS;
}

DWORD ApplyImport(const ImportPlan &plan) {
    std::vector<std::unique_ptr<Hive>> owned;
    std::vector<Hive *> hives;  // in kRoots' order, the order UpdateHives takes their locks in
    for (const RootNames &r : kRoots) {
        bool named = std::any_of(plan.steps.begin(), plan.steps.end(), [&](const ImportStep &s) {
            return std::string_view(s.root) == r.longName;
        });
        if (!named) continue;
        owned.push_back(std::make_unique<Hive>(r.longName));
        hives.push_back(owned.back().get());
    }
    return UpdateHives(hives, [&](std::vector<bool> *modified) {
        Key *current = nullptr;
        for (const ImportStep &step : plan.steps) {
            for (size_t i = 0; i < hives.size(); ++i) {
                if (hives[i]->RootName() == step.root && ApplyStep(*hives[i], step, &current))
                    (*modified)[i] = true;
            }
        }
        return DWORD(ERROR_SUCCESS);
    });
}

}  // namespace regstore
