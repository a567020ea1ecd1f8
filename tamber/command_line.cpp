// tamber's command line; see command_line.h for the contract.
#include "tamber/command_line.h"

#include <stdlib.h>

#include <vector>

namespace {

// Sets what an option says; false with *error when its value is not one it takes.
using ApplyOption = bool (*)(const std::string &value, Options *options, std::string *error);

// One row of the option table: the exact spelling matched, whether a value follows, and the
// function that records it.
struct OptionRule {
    const char *name;
    bool takesValue;
    ApplyOption apply;
};

bool SetRoot(const std::string &value, Options *options, std::string *error) {
    if (value.empty()) {
        *error = "--root needs a folder";
        return false;
    }
    options->root = value;
    return true;
}

bool SetLogLevel(const std::string &value, Options *options, std::string *error) {
    char *end = nullptr;
    const long level = strtol(value.c_str(), &end, 10);
    // strtol stops at the first non-digit, so "3x" leaves end on 'x' and is refused; an empty
    // value is checked separately because strtol reads it as 0 with end at the terminator.
    if (value.empty() || *end != '\0' || level < 0 || level > 4) {
        *error = "--log-level takes 0 to 4, not \"" + value + "\"";
        return false;
    }
    options->logLevel = int(level);
    return true;
}

bool SetFormat(const std::string &value, Options *options, std::string *error) {
    if (!ParseOutputFormat(value, &options->run.format)) {
        *error = "--format takes table, csv or json, not \"" + value + "\"";
        return false;
    }
    // Recorded so that CheckCommand can refuse --format for a command that prints no result, even
    // when the value given is the default.
    options->formatGiven = true;
    return true;
}

bool SetQuiet(const std::string &, Options *options, std::string *) {
    options->run.quiet = true;
    return true;
}

const OptionRule kOptionRules[] = {
    {"--root", true, SetRoot},
    {"--log-level", true, SetLogLevel},
    {"--format", true, SetFormat},
    {"--quiet", false, SetQuiet},
};

const OptionRule *FindOption(const std::string &name) {
    for (const OptionRule &rule : kOptionRules) {
        if (name == rule.name) return &rule;
    }
    return nullptr;
}

// Reads the option at argv[*i] (and its value, which may be the next word); false with
// *error for an unknown option or a missing or unwanted value.
bool ReadOption(int argc, const char *const *argv, int *i, Options *options, std::string *error) {
    const std::string word = argv[*i];
    // Only a word starting with "--" is split at its first '=', so "--root=/d" gives name "--root"
    // and value "/d", while "-h=x" is looked up whole and reported unknown.
    const size_t equals = word.starts_with("--") ? word.find('=') : std::string::npos;
    const std::string name = word.substr(0, equals);
    const OptionRule *rule = FindOption(name);
    if (rule == nullptr) {
        *error = "unknown option " + name;
        return false;
    }
    std::string value;
    if (equals != std::string::npos) {
        if (!rule->takesValue) {
            *error = name + " takes no value";
            return false;
        }
        value = word.substr(equals + 1);
    } else if (rule->takesValue) {
        if (*i + 1 >= argc) {
            *error = name + " needs a value";
            return false;
        }
        // Taking the next word advances *i, so the caller's loop skips the value; the value word
        // may itself begin with '-', as in "--root -dir".
        value = argv[++*i];
    }
    return rule->apply(value, options, error);
}

// What the words left after the options must be: a command that takes that many arguments.
bool CheckCommand(const std::vector<std::string> &words, Options *options, std::string *error) {
    // The root is checked before the command, so a command line that lacks both reports the
    // missing root.
    if (options->root.empty()) {
        *error = "--root DIR is required";
        return false;
    }
    if (words.empty()) {
        *error = "no command given";
        return false;
    }
    options->command = FindCommand(words[0]);
    if (options->command == nullptr) {
        *error = "unknown command " + words[0];
        return false;
    }
    // The arguments exclude the command name, so "select Device" gives one argument.
    options->run.args.assign(words.begin() + 1, words.end());
    if (!ArgumentsFit(*options->command, options->run.args.size())) {
        *error = std::string("wrong arguments for ") + options->command->name + " (" +
                 options->command->synopsis + ")";
        return false;
    }
    if (options->formatGiven && !options->command->takesFormat) {
        *error = std::string("--format does not apply to ") + options->command->name;
        return false;
    }
    return true;
}

}  // namespace

ParseResult ParseCommandLine(int argc, const char *const *argv, Options *options,
                             std::string *error) {
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // A word shorter than two characters, such as "-", or one not starting with '-' is a
        // command word, and so is every word after "--"; a word like "-5" is read as an option and
        // refused as unknown.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            words.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "-h" || word == "--help") {
            // Help and version end the parse at once, before the root or command are checked, so
            // "tamber --help" needs nothing else; options met before them have already been
            // applied.
            return ParseResult::kHelp;
        } else if (word == "--version") {
            return ParseResult::kVersion;
        } else if (!ReadOption(argc, argv, &i, options, error)) {
            return ParseResult::kBad;
        }
    }
    return CheckCommand(words, options, error) ? ParseResult::kRun : ParseResult::kBad;
}
