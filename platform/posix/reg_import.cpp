// Parsing a regedit file into steps, and applying them to every root it names as one change.
#include "platform/posix/reg_import.h"

#include <algorithm>
#include <memory>

#include "platform/posix/reg_format.h"

namespace regstore {
namespace {

class ImportParser {
  public:
    explicit ImportParser(ImportPlan *plan) : plan_(plan) {}

    // Null when the line is sound, else what is wrong with it.
    const char *Line(const std::string &line) {
        if (line.empty() || line[0] == ';') return nullptr;
        if (line[0] == '[') return KeyLine(line);
        return ValueLine(line);
    }

  private:
    const char *KeyLine(const std::string &line) {
        if (line.back() != ']') return "key line without closing ']'";
        std::string_view full(line);
        full = full.substr(1, full.size() - 2);
        bool deletion = !full.empty() && full[0] == '-';
        if (deletion) full.remove_prefix(1);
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
        path_ = path;
        deleted_ = deletion;
        plan_->steps.push_back(
            {deletion ? ImportStep::kDeleteKey : ImportStep::kCreateKey, root_, path_, Value{}});
        return nullptr;
    }

    const char *ValueLine(const std::string &line) {
        if (root_ == nullptr) return "value before any key";
        // Regedit skips such values; a file that says both is more likely a mistake.
        if (deleted_) return "value under a key that is being deleted";
        Value v;
        size_t p = 0;
        if (line[0] == '@') {
            p = 1;
        } else if (line[0] != '"' || !ReadQuoted(line, p, &v.name)) {
            return "malformed value name";
        } else if (v.name.empty()) {
            return "empty value name (the default value is written @)";
        }
        if (p >= line.size() || line[p] != '=') return "missing '=' after value name";
        std::string_view data = std::string_view(line).substr(p + 1);
        ImportStep::Kind kind = ImportStep::kDeleteValue;
        if (data != "-") {
            if (const char *fault = ParseValueData(data, &v)) return fault;
            kind = ImportStep::kSetValue;
        }
        plan_->steps.push_back({kind, root_, path_, std::move(v)});
        return nullptr;
    }

    ImportPlan *plan_;
    const char *root_ = nullptr;
    std::string path_;
    bool deleted_ = false;
};

// Whether the step changed the hive.
bool ApplyStep(Hive &hive, const ImportStep &step) {
    switch (step.kind) {
        case ImportStep::kCreateKey: {
            bool created = false;
            hive.Create(step.path, &created);
            return created;
        }
        case ImportStep::kDeleteKey:
            return hive.EraseTree(step.path);  // a missing key is no fault, as in regedit
        case ImportStep::kSetValue: {
            Key *key = hive.Create(step.path, nullptr);
            if (Value *old = key->FindValue(step.value.name)) {
                *old = step.value;
            } else {
                key->values.push_back(step.value);
            }
            return true;
        }
        case ImportStep::kDeleteValue: {
            Key *key = hive.Find(step.path);
            if (key == nullptr) return false;
            std::string folded = Fold(step.value.name);
            auto it = std::find_if(key->values.begin(), key->values.end(),
                                   [&](const Value &v) { return Fold(v.name) == folded; });
            if (it == key->values.end()) return false;
            key->values.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace

DWORD ParseImport(std::string_view bytes, ImportPlan *plan, std::string *why) {
    plan->steps.clear();
    std::string decoded;
    std::string_view text;
    if (!DecodeRegFile(bytes, &decoded, &text, why)) return ERROR_BADDB;
    size_t pos = 0;
    int lineNo = 0;
    std::string line;
    auto fail = [&](const std::string &what) {
        *why = "line " + std::to_string(lineNo == 0 ? 1 : lineNo) + ": " + what;
        plan->steps.clear();
        return DWORD(ERROR_BADDB);
    };
    if (!NextRegLine(text, pos, &line, &lineNo) || line != kRegHeader)
        return fail("the first line is not \"Windows Registry Editor Version 5.00\"");
    ImportParser parser(plan);
    while (NextRegLine(text, pos, &line, &lineNo)) {
        if (const char *fault = parser.Line(line)) return fail(fault);
    }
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
        for (const ImportStep &step : plan.steps) {
            for (size_t i = 0; i < hives.size(); ++i) {
                if (hives[i]->RootName() == step.root && ApplyStep(*hives[i], step))
                    (*modified)[i] = true;
            }
        }
        return DWORD(ERROR_SUCCESS);
    });
}

}  // namespace regstore
