// tamber: starts the data-store library on a data folder and runs one command on it.
//
//   tamber --root DIR [OPTIONS] COMMAND [ARGS]
//
// Exit 0 on success, 1 when the command fails, 2 for a bad command line (one line on standard
// error, nothing started), 3 when the library cannot start (the message names the step).
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "logging/log.h"
#include "persist/tamber_init.h"
#include "platform/arguments.h"
#include "platform/errors.h"
#include "platform/standard_output.h"
#include "tamber/command_line.h"
#include "tamber/version.h"

namespace {

namespace fs = std::filesystem;

enum Exit { kOk = 0, kFailed = 1, kBadCommandLine = 2, kNoStart = 3 };

// Paths as UTF-8 text both ways: a plain narrow std::filesystem path means the ANSI code page
// on Windows, which cannot hold every character of a folder's name.
fs::path PathOf(const std::string &utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string TextOf(const fs::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// What a failed start-up step means for the person who runs the command.
const char *StepMeaning(const char *step) {
    static const std::map<std::string, const char *> meanings = {
        {"InitializeMemPool", "the memory pools cannot start"},
        {"LoadAllDataDictFiles", "cannot open the data dictionary list data/datadictionary.txt"},
        {"LoadDataSourceMapEntryFromFile", "cannot open data/dsn_table_map.txt"},
        {"LoadConnParamsEntryFromFile", "cannot open data/connparams.txt"},
        {"ConnParamsEntry", "data/connparams.txt holds no connection entry"},
        {"EstablishDBConnections", "cannot connect to the database that data/connparams.txt names"},
        {"SequenceGenerator", "cannot reserve id numbers in the table SeqGenState"},
        {"SaveDefaultData", "cannot store the default data that data/defaultdata.txt lists"},
    };
    auto found = step != nullptr ? meanings.find(step) : meanings.end();
    return found != meanings.end() ? found->second : "the library cannot start";
}

// Why the log did not open, in full: there is no log to point at.
std::string LogOpenFailure(const std::string &root, DWORD code) {
    std::string path = gv_logFilePath != nullptr ? gv_logFilePath : root + "/logs/tamber.log";
    std::string out = "cannot open the log file " + path;
    if (code == 0) return out;
    const char *text = PlatSystemMessage(code, 1);
    std::string reason = text != nullptr ? text : "error " + std::to_string(code);
    while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    return out + ": " + reason;
}

int BadCommandLine(const std::string &error) {
    fprintf(stderr, "tamber: %s (tamber --help shows the usage)\n", error.c_str());
    return kBadCommandLine;
}

// The data folder as the library will use it, checked before anything starts: a root that
// is not there must not get a log folder made in it.
bool FindDataFolder(const std::string &root, fs::path *data, std::string *error) {
    *data = PathOf(root) / "data";
    std::error_code ec;
    const fs::file_status status = fs::status(*data, ec);
    if (fs::is_directory(status)) return true;
    if (status.type() == fs::file_type::not_found) {
        *error = "no data folder " + TextOf(*data);
    } else if (ec) {
        *error = "cannot reach the data folder " + TextOf(*data) + ": " + ec.message();
    } else {
        *error = TextOf(*data) + " is not a folder";
    }
    return false;
}

int Run(int argc, char **argv) {
    const std::vector<std::string> arguments = PlatUtf8Arguments(argc, argv);
    std::vector<const char *> texts;
    for (const std::string &argument : arguments) texts.push_back(argument.c_str());
    Options options;
    std::string error;
    switch (ParseCommandLine(int(texts.size()), texts.data(), &options, &error)) {
        case ParseResult::kHelp:
            fputs(UsageText().c_str(), stdout);
            return kOk;
        case ParseResult::kVersion:
            printf("tamber %s\n", TAMBER_VERSION_STRING);
            return kOk;
        case ParseResult::kBad:
            return BadCommandLine(error);
        case ParseResult::kRun:
            break;
    }
    std::error_code ec;
    std::string root = TextOf(fs::absolute(PathOf(options.root), ec).lexically_normal());
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    fs::path data;
    if (!FindDataFolder(root, &data, &error)) return BadCommandLine(error);
    // A file named on the command line is meant from where the command was run.
    if (options.command->fileArgument) {
        options.run.args[0] = TextOf(fs::absolute(PathOf(options.run.args[0]), ec));
    }
    // The library first looks for its files in "../data" from the working folder, and the
    // example connection string names its database file the same way: working in the data
    // folder itself makes both mean DIR/data.
    fs::current_path(data, ec);
    if (ec) {
        fprintf(stderr, "tamber: start-up failed: cannot work in the data folder %s (%s)\n",
                TextOf(data).c_str(), ec.message().c_str());
        return kNoStart;
    }
    // Settings made before the start are kept by it: the level then holds for the start-up too.
    if (InitLogSettings()) SetLogLevel(static_cast<unsigned char>(options.logLevel));
    if (!InitTamber(root.c_str())) {
        // Read first: the open that failed set it, and nothing may run in between.
        const DWORD code = PlatGetLastError();
        const char *step = GetInitTamberFailure();
        if (step != nullptr && strcmp(step, "OpenLogAppend") == 0) {
            fprintf(stderr, "tamber: start-up failed at %s: %s\n", step,
                    LogOpenFailure(root, code).c_str());
        } else {
            fprintf(stderr, "tamber: start-up failed at %s: %s (see %s/logs/tamber.log)\n",
                    step ? step : "InitTamber", StepMeaning(step), root.c_str());
        }
        DeInitTamber();
        return kNoStart;
    }
    const int exit = options.command->run(options.run);
    DeInitTamber();
    return exit;
}

}  // namespace

// Output that did not reach standard output (a full disk, /dev/full) fails the command: a
// script that reads it must not take part of a listing for all of it.
int main(int argc, char **argv) {
    int exit = Run(argc, argv);
    if (const int error = FinishStandardOutput()) {
        fprintf(stderr, "tamber: cannot write to standard output: %s\n", strerror(error));
        if (exit == kOk) exit = kFailed;
    }
    return exit;
}
