/*
 * Implements the shared test helpers: scoped temporary folders and environment variables,
 * whole-file reads and writes, and child processes made with fork. RunUnprivileged,
 * LockHeldElsewhere and RunWithOutput each fork a child and wait for it, holding it on a pipe
 * where needed. The child drops to the nobody user only when the tests run as root. CapturedLog
 * points the process log at a temporary folder, and LogTexts strips each line's prefix back off so
 * tests can compare texts.
 */
#include "tests/support/test_support.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "logging/log.h"

extern char **environ;

namespace kvtest {

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, which is why the pattern is a writable std::string
    // passed through data().
    std::string pattern = (std::filesystem::temp_directory_path() / "kvtest.XXXXXX").string();
    char *made = mkdtemp(pattern.data());
    // A test cannot go on without its folder, so a failure aborts the whole run instead of leaving
    // path_ empty.
    if (made == nullptr) abort();
    path_ = made;
    // mkdtemp makes the folder 0700, which other users could not enter.
    chmod(path_.c_str(), 0755);  // readable by the unprivileged child of RunUnprivileged
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a removal failure from throwing out of the destructor;
    // whatever cannot be removed stays behind.
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char *name, std::optional<std::string> value) : name_(name) {
    // old_ stays empty when the variable was unset, so the destructor unsets it again instead of
    // setting an empty value. Nested objects on one name restore correctly only when destroyed in
    // reverse order, as scopes are.
    if (const char *old = getenv(name)) old_ = old;
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

// tmp_ is declared before env_, so the folder exists before the variable names it, and the
// variable is restored before the folder is removed.
TempRegistry::TempRegistry() : env_("KVAGENT_REGISTRY_DIR", tmp_ / "registry") {}

std::string ReadFile(const std::string &path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool FileExists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Empty text gives no lines, and a final "\n" adds no empty line: "a\r\n\nb\n" gives "a", "",
    // "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool RunningAsRoot() {
    return geteuid() == 0;
}

namespace {

bool DropPrivileges() {
    struct passwd *nobody = getpwnam("nobody");
    // Without a passwd entry for nobody, the uid and gid fall back to the fixed 65534.
    uid_t uid = nobody ? nobody->pw_uid : 65534;
    gid_t gid = nobody ? nobody->pw_gid : 65534;
    // The groups and the gid must change before setuid, because after setuid the process may no
    // longer change them; && stops at the first failure.
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

}  // namespace

int RunUnprivileged(const std::function<int()> &body) {
    // Flushing every stdio stream before fork keeps buffered output from being written once by the
    // parent and again by the child.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Exit code 98 marks a failed privilege drop, so the body never runs with root rights.
        // _exit skips the atexit handlers and stdio buffers copied from the test process.
        if (RunningAsRoot() && !DropPrivileges()) _exit(98);
        _exit(body());
    }
    int status = 0;
    // A child killed by a signal or a failed wait also gives -1, as a failed fork does.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

LockHeldElsewhere::LockHeldElsewhere(const std::string &path) {
    // ready tells the parent that the lock is taken; release holds the child until the parent
    // closes its write end.
    int ready[2], release[2];
    if (pipe(ready) != 0) return;
    if (pipe(release) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(release[1]);
        int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        // Exiting without writing to ready makes the parent's read see end of file, so held_ stays
        // false.
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        char c = 1;
        if (write(ready[1], &c, 1) != 1) _exit(1);
        // read returns 0 once the parent's release end is closed; the child's exit then closes fd,
        // which drops the flock.
        while (read(release[0], &c, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    // The parent closes its copy of ready's write end before reading, or a child that exits early
    // would leave the read blocked forever.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    pid_ = pid;
    char c = 0;
    // When fork fails (pid -1) nothing is read, held_ is false and the destructor waits on
    // nothing.
    held_ = pid > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
}

LockHeldElsewhere::~LockHeldElsewhere() {
    // Closing release_ must come before waitpid: the child is waiting for that end of file, so
    // waiting first would never return.
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

namespace {

// Runs argv with its standard output on outPath, or captured when outPath is empty.
CommandResult RunWithOutput(std::string outPath, const std::vector<std::string> &argv,
                            const std::vector<std::string> &extraEnv, bool unprivileged) {
    TempDir capture;
    const bool captured = outPath.empty();
    if (captured) outPath = capture / "out";
    std::string errPath = capture / "err";
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) env.emplace_back(*e);
    // Each extra entry replaces any inherited entry of the same name: for "PATH=/x", every entry
    // starting with "PATH=" is erased first.
    for (const std::string &extra : extraEnv) {
        std::string name = extra.substr(0, extra.find('='));
        std::erase_if(env, [&](const std::string &e) {
            return e.compare(0, name.size() + 1, name + "=") == 0;
        });
        env.push_back(extra);
    }
    // The arrays are built before fork, so the child only opens files, redirects and calls execve.
    // cargv[0] must be a path, because execve does not search PATH.
    std::vector<char *> cargv, cenv;
    for (const auto &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto &e : env) cenv.push_back(const_cast<char *>(e.c_str()));
    cenv.push_back(nullptr);
    fflush(nullptr);
    CommandResult result{-1, "", ""};
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // Exit codes from the child: 126 when a redirection fails, 98 when dropping privileges
        // fails, and 127 when execve fails.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (unprivileged && RunningAsRoot() && !DropPrivileges()) _exit(98);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A failed fork or a child ended by a signal leaves exitCode at -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (captured) result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string> &argv,
                         const std::vector<std::string> &extraEnv, bool unprivileged) {
    return RunWithOutput("", argv, extraEnv, unprivileged);
}

CommandResult RunCommandWritingTo(const std::string &outPath, const std::vector<std::string> &argv,
                                  const std::vector<std::string> &extraEnv) {
    return RunWithOutput(outPath, argv, extraEnv, false);
}

CapturedLog::CapturedLog(unsigned char level) {
    // dir_ is built before this body runs, so its folder exists when the settings point at it. The
    // destructor closes the log and then frees the settings, the reverse of this order.
    InitLogSettings();
    SetLogSettings("test.log", dir_.path().c_str(), level);
    OpenLog();
}

CapturedLog::~CapturedLog() {
    CloseLog();
    FreeLogSettings();
}

std::string CapturedLog::text() const {
    return ReadFile(dir_ / "test.log");
}

namespace {

// "[ 2026-12-09 14:03:07:042 ] [ 812 ] [INFO] text" -> "INFO text"; false for other lines.
bool StripPrefix(const std::string &line, std::string *out) {
    // The offsets are fixed: "[ " at 0, 23 stamp characters, and " ] [ " at 25, so the thread id
    // starts at 30. For "[ <stamp> ] [ 812 ] [INFO] text", idClose is 33, the tag runs from 37 for
    // 41-33-4 = 4 characters ("INFO"), and the text starts at 43.
    if (line.size() < 30 || line.compare(0, 2, "[ ") != 0 || line.compare(25, 5, " ] [ ") != 0)
        return false;
    size_t idClose = line.find(" ] [", 30);
    if (idClose == std::string::npos) return false;
    size_t tagClose = line.find("] ", idClose + 4);
    if (tagClose == std::string::npos) return false;
    *out = line.substr(idClose + 4, tagClose - idClose - 4) + " " + line.substr(tagClose + 2);
    return true;
}

}  // namespace

std::vector<std::string> LogTexts(const std::string &fileText) {
    std::vector<std::string> lines;
    for (const std::string &line : SplitLines(fileText)) {
        std::string stripped;
        if (!StripPrefix(line, &stripped)) {
            // A line without the prefix carries on the previous text; such a line before any
            // prefixed line is dropped.
            if (!lines.empty()) lines.back() += "\n" + line;  // a text with a line break of its own
            continue;
        }
        if (stripped.rfind("INFO Log open time: ", 0) == 0 ||
            stripped.rfind("INFO Log close time: ", 0) == 0)
            continue;
        lines.push_back(stripped);
    }
    return lines;
}

std::vector<std::string> CapturedLog::Lines() const {
    return LogTexts(text());
}

std::vector<std::string> CapturedLog::Tagged(const std::string &tag) const {
    std::vector<std::string> out;
    for (const std::string &line : Lines()) {
        // Matching the tag followed by a blank keeps "ERROR" from picking up a longer tag that
        // begins with it; "ERROR x" gives "x".
        if (line.rfind(tag + " ", 0) == 0) out.push_back(line.substr(tag.size() + 1));
    }
    return out;
}

}  // namespace kvtest
