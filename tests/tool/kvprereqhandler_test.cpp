// kvprereqhandler run as a process: a private registry store, an agent install folder, and a
// stand-in gpupdate on PATH that records each run. Results are read back from the store, the
// log file and the exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>

#include "tests/support/test_support.h"

namespace {

// KV_BINARY_DIR comes from the build. Both programs run from the build tree, unless
// UseACopyOfTheTool moves the tool.
const std::string kTool = KV_BINARY_DIR "/tool/kvprereqhandler";
const std::string kKvreg = KV_BINARY_DIR "/kvreg";
// The backslashes are escaped in the literals, so each key reaches kvreg with single backslashes.
const std::string kWuKey = "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate";
const std::string kAuKey = kWuKey + "\\AU";
const std::string kAgentKey = "HKLM\\Software\\Velmora\\Corvane\\KVAgent";

class Agent {
  public:
    Agent() {
        std::filesystem::create_directories(bin());
        std::filesystem::create_directories(installDir());
        // The log folder's parents must be writable by their owner alone, whatever the umask.
        for (const std::string &folder : {root_.path(), bin(), installDir()})
            chmod(folder.c_str(), 0755);
        kvtest::WriteFile(bin() + "/gpupdate",
                          "#!/bin/sh\necho \"$@\" | tee -a " + (root_ / "gpupdate.calls") + "\n");
        chmod((bin() + "/gpupdate").c_str(), 0755);
    }

    std::string bin() const { return root_ / "bin"; }
    std::string installDir() const { return root_ / "agent"; }
    std::string logFile() const { return installDir() + "/logs/kvprereqhandler.log"; }
    std::string registryDir() const { return root_ / "registry"; }
    int gpupdateRuns() const {
        // A missing record file reads as empty text, which splits into zero lines, so no runs
        // counts as 0.
        return int(kvtest::SplitLines(kvtest::ReadFile(root_ / "gpupdate.calls")).size());
    }

    std::vector<std::string> Env() const {
        std::vector<std::string> env{"KVAGENT_REGISTRY_DIR=" + registryDir(),
                                     "PATH=" + bin() + ":/usr/bin:/bin"};
        env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
        return env;
    }
    // "NAME=value" for every later run of the tool and of kvreg.
    void AddEnv(const std::string &entry) { extraEnv_.push_back(entry); }

    void Reg(const std::vector<std::string> &args) const {
        std::vector<std::string> argv{kKvreg};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("/f");
        kvtest::CommandResult r = kvtest::RunCommand(argv, Env());
        // An ASSERT failure here returns only from Reg; the calling test carries on, with the
        // failure recorded.
        ASSERT_EQ(0, r.exitCode) << r.err;
    }

    // The trailing slash becomes part of the stored folder.
    void Install() const { InstallAt(installDir() + "/"); }
    void InstallAt(const std::string &folder) const {
        Reg({"add", kAgentKey, "/v", "KVAgentInstallDir", "/d", folder});
    }
    std::string logs() const { return installDir() + "/logs"; }

    // The value's data as kvreg shows it, or "absent".
    std::string Value(const std::string &key, const std::string &name) const {
        kvtest::CommandResult r = kvtest::RunCommand({kKvreg, "query", key, "/v", name}, Env());
        // Any nonzero exit from kvreg, such as a missing key or value, reads as "absent".
        if (r.exitCode != 0) return "absent";
        std::string out = r.out;
        size_t at = out.find("REG_DWORD    ");
        // "REG_DWORD    " is 13 characters, so output holding "REG_DWORD    0x5\n" gives "0x5".
        // Output without that text is returned whole.
        return at == std::string::npos ? out : out.substr(at + 13, out.find('\n', at) - at - 13);
    }

    bool KeyExists(const std::string &key) const {
        return kvtest::RunCommand({kKvreg, "query", key}, Env()).exitCode == 0;
    }

    kvtest::CommandResult Run(const std::vector<std::string> &args,
                              bool unprivileged = false) const {
        // tool_ is the build-tree binary until UseACopyOfTheTool points it at the copy in bin.
        std::vector<std::string> argv{tool_};
        argv.insert(argv.end(), args.begin(), args.end());
        return kvtest::RunCommand(argv, Env(), unprivileged);
    }

    // Runs a copy of the tool in the agent's bin folder from now on: a user who may not read
    // the build tree can still run that one.
    void UseACopyOfTheTool() {
        tool_ = bin() + "/kvprereqhandler";
        // copy_file throws when the target already exists, so this may be called only once per
        // Agent.
        std::filesystem::copy_file(kTool, tool_);
        chmod(tool_.c_str(), 0755);
    }

    // Starts count runs of the tool with args, each waiting on one pipe until all have been
    // forked, then releases them together by closing it. Returns each run's exit code by pid.
    std::map<pid_t, int> RunTogether(int count, const std::vector<std::string> &args) const {
        // Everything the children need is built before fork, so each child only waits, redirects
        // and calls execve.
        std::vector<std::string> argv{tool_}, env = Environment();
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> cargv, cenv;
        for (const std::string &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
        for (const std::string &e : env) cenv.push_back(const_cast<char *>(e.c_str()));
        cargv.push_back(nullptr);
        cenv.push_back(nullptr);
        int gate[2];
        if (pipe(gate) != 0) return {};
        fflush(nullptr);
        std::vector<pid_t> pids;
        for (int i = 0; i < count; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                // Each child closes its inherited write end; otherwise the read below could never
                // see end of file.
                close(gate[1]);
                char c;
                // read returns 0 only once the parent has closed gate[1], so all runs start
                // together; EINTR restarts the wait.
                while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
                }
                int null = open("/dev/null", O_RDWR);
                // Standard input and output go to /dev/null while standard error stays the test's.
                // 126 and 127 mark a failed redirection and a failed execve.
                if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0) _exit(126);
                execve(cargv[0], cargv.data(), cenv.data());
                _exit(127);
            }
            // A failed fork is left out, so the map can hold fewer than count entries; callers
            // check its size.
            if (pid > 0) pids.push_back(pid);
        }
        close(gate[0]);
        // The parent closes its read end, then closes the write end, which releases every waiting
        // child at once.
        close(gate[1]);  // every run reads end of file now
        std::map<pid_t, int> exitCodes;
        for (pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
            // The keys are the tool's own pids, since execve keeps the child's pid; log lines
            // carry these ids.
            exitCodes[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exitCodes;
    }

    std::vector<std::string> LogLines() const {
        return kvtest::LogTexts(kvtest::ReadFile(logFile()));
    }

  private:
    // The test's environment with Env() in place of the same names.
    std::vector<std::string> Environment() const {
        // Each Env() entry erases earlier entries of the same name, whether inherited or from
        // Env() itself. An AddEnv entry for PATH would therefore replace the default one.
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) env.emplace_back(*e);
        for (const std::string &extra : Env()) {
            std::string name = extra.substr(0, extra.find('=') + 1);
            std::erase_if(env, [&](const std::string &e) { return e.rfind(name, 0) == 0; });
            env.push_back(extra);
        }
        return env;
    }

    kvtest::TempDir root_;
    std::string tool_ = kTool;
    std::vector<std::string> extraEnv_;
};

// The INFO lines of the run that are this tool's own decisions, in order.
std::vector<std::string> DecisionLines(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const std::string &line : lines) {
        // "*****" picks the two banner lines. "NoAutoUpdate " found at offset 6 picks a line such
        // as "ERROR NoAutoUpdate ...", because "ERROR " is six characters.
        if (line.find("Pivotwell") != std::string::npos ||
            line.find("Invalid Arguement") != std::string::npos ||
            line.find("AutoUpdate Modification") != std::string::npos ||
            line.find("*****") != std::string::npos || line.find("NoAutoUpdate ") == 6) {
            out.push_back(line);
        }
    }
    return out;
}

// substr(5) of these constants drops "INFO " where a test matches raw log lines.
const std::string kAllUpdated =
    "INFO *********************************** ALL Keys Updated ***********************************";
const std::string kRefresh =
    "INFO *********************************** Updating Group Policy "
    "***********************************";

// Each case runs against a fresh Agent and is checked through the three policy values, the
// decision lines, the gpupdate record and standard output. The cases show flags matched without
// regard to case, the last of -enable and -disable winning, and -NotIncludeAutoUpdate leaving the
// AU key out. Any unknown argument gives 13, with no value written and no gpupdate run.
TEST(Kvprereqhandler, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string ux, access, noAuto;  // policy values afterwards: "0x1", "0x0" or "absent"
        std::vector<std::string> lines;
    } cases[] = {
        {{"-disable"}, 0, "0x1", "0x1", "0x1", {"INFO Disable Pivotwell", kAllUpdated, kRefresh}},
        {{"-enable"}, 0, "0x0", "0x0", "0x0", {"INFO Enable Pivotwell", kAllUpdated, kRefresh}},
        {{"-ENABLE"}, 0, "0x0", "0x0", "0x0", {"INFO Enable Pivotwell", kAllUpdated, kRefresh}},
        {{"-Disable"}, 0, "0x1", "0x1", "0x1", {"INFO Disable Pivotwell", kAllUpdated, kRefresh}},
        {{"-enable", "-disable"},
         0,
         "0x1",
         "0x1",
         "0x1",
         {"INFO Enable Pivotwell", "INFO Disable Pivotwell", kAllUpdated, kRefresh}},
        {{"-disable", "-enable"},
         0,
         "0x0",
         "0x0",
         "0x0",
         {"INFO Disable Pivotwell", "INFO Enable Pivotwell", kAllUpdated, kRefresh}},
        {{"-NotIncludeAutoUpdate"},
         0,
         "0x1",
         "0x1",
         "absent",
         {"INFO AutoUpdate Modification has not been Included", kAllUpdated, kRefresh}},
        {{"-notincludeautoupdate", "-NotIncludeAutoUpdate", "-enable"},
         0,
         "0x0",
         "0x0",
         "absent",
         {"INFO AutoUpdate Modification has not been Included",
          "INFO AutoUpdate Modification has not been Included", "INFO Enable Pivotwell",
          kAllUpdated, kRefresh}},
        {{"enable"}, 13, "absent", "absent", "absent", {"INFO Invalid Arguement for enable"}},
        {{"/enable"}, 13, "absent", "absent", "absent", {"INFO Invalid Arguement for /enable"}},
        {{"-enabled"}, 13, "absent", "absent", "absent", {"INFO Invalid Arguement for -enabled"}},
        {{"-enable", "bogus"},
         13,
         "absent",
         "absent",
         "absent",
         {"INFO Enable Pivotwell", "INFO Invalid Arguement for bogus"}},
        {{""}, 13, "absent", "absent", "absent", {"INFO Invalid Arguement for "}},
        {{}, 13, "absent", "absent", "absent", {"INFO Invalid Arguement for " + kTool}},
    };
    for (const Case &c : cases) {
        std::string shown;
        // Quoting each argument keeps an empty argument visible in failure messages.
        for (const auto &a : c.args) shown += "'" + a + "' ";
        Agent agent;
        agent.Install();
        kvtest::CommandResult r = agent.Run(c.args);
        EXPECT_EQ(c.exitCode, r.exitCode) << shown << r.err;
        EXPECT_EQ(c.ux, agent.Value(kWuKey, "SetDisableUXWUAccess")) << shown;
        EXPECT_EQ(c.access, agent.Value(kWuKey, "DisableWindowsUpdateAccess")) << shown;
        EXPECT_EQ(c.noAuto, agent.Value(kAuKey, "NoAutoUpdate")) << shown;
        // An absent NoAutoUpdate must mean that the AU key itself was not made, not only the
        // value.
        if (c.noAuto == "absent") {
            EXPECT_FALSE(agent.KeyExists(kAuKey)) << shown;
        }
        EXPECT_EQ(c.lines, DecisionLines(agent.LogLines())) << shown;
        // There is exactly one gpupdate run after success and none after an exit with 13.
        EXPECT_EQ(c.exitCode == 0 ? 1 : 0, agent.gpupdateRuns()) << shown;
        EXPECT_EQ(c.exitCode == 0 ? "/force\n" : "", r.out)
            << "the console shows gpupdate's output only";
    }
}

// An existing NoAutoUpdate of 5 must survive -NotIncludeAutoUpdate, while the values under the
// WindowsUpdate key are still set.
TEST(Kvprereqhandler, LeavingOutAutoUpdateKeepsAnExistingValue) {
    Agent agent;
    agent.Install();
    agent.Reg({"add", kAuKey, "/v", "NoAutoUpdate", "/t", "REG_DWORD", "/d", "5"});
    EXPECT_EQ(0, agent.Run({"-enable", "-NotIncludeAutoUpdate"}).exitCode);
    EXPECT_EQ("0x5", agent.Value(kAuKey, "NoAutoUpdate"));
    EXPECT_EQ("0x0", agent.Value(kWuKey, "SetDisableUXWUAccess"));
}

// Without the agent key there is no install folder to log into, so neither the logs folder nor any
// value appears.
TEST(Kvprereqhandler, WithoutTheAgentKeyItExits13AndWritesNoLog) {
    Agent agent;
    kvtest::CommandResult r = agent.Run({"-disable"});
    EXPECT_EQ(13, r.exitCode);
    EXPECT_FALSE(kvtest::FileExists(agent.logFile()));
    EXPECT_FALSE(std::filesystem::exists(agent.installDir() + "/logs"));
    EXPECT_EQ("absent", agent.Value(kWuKey, "SetDisableUXWUAccess"));
    EXPECT_EQ(0, agent.gpupdateRuns());
}

TEST(Kvprereqhandler, AUserWhoCannotWriteTheStoreGetsAccessDeniedForEachValue) {
    if (!kvtest::RunningAsRoot()) GTEST_SKIP() << "needs root to run the tool as another user";
    Agent agent;
    agent.Install();
    // The build tree may be unreadable to nobody, so the run uses the copy in bin.
    agent.UseACopyOfTheTool();
    agent.Reg({"add", kWuKey, "/v", "SetDisableUXWUAccess", "/t", "REG_DWORD", "/d", "0"});
    // The log folder is the user's own: one every user may write would be refused.
    std::filesystem::create_directories(agent.installDir() + "/logs");
    struct passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    // The logs folder belongs to nobody, while the log file in it is made by root and opened to
    // all with 0666.
    ASSERT_EQ(0, chown((agent.installDir() + "/logs").c_str(), nobody->pw_uid, nobody->pw_gid));
    chmod(agent.installDir().c_str(), 0755);
    kvtest::WriteFile(agent.logFile(), "");
    chmod(agent.logFile().c_str(), 0666);
    chmod(agent.bin().c_str(), 0755);
    // Sticky, as /tmp is: the user may add gpupdate's record, yet not swap the agent's folder.
    std::filesystem::permissions(std::filesystem::path(agent.bin()).parent_path(),
                                 std::filesystem::perms(01777));

    kvtest::CommandResult r = agent.Run({"-disable"}, /*unprivileged=*/true);
    // The expected result is exit code 5, SetDisableUXWUAccess still at its earlier 0x0, no AU
    // key, and one ERROR line giving 5 for each of the three values.
    EXPECT_EQ(5, r.exitCode) << r.err;
    EXPECT_EQ("0x0", agent.Value(kWuKey, "SetDisableUXWUAccess")) << "nothing changed";
    EXPECT_FALSE(agent.KeyExists(kAuKey));
    std::vector<std::string> lines = agent.LogLines();
    EXPECT_NE(
        lines.end(),
        std::find(lines.begin(), lines.end(),
                  "ERROR NoAutoUpdate 5 , SetDisableUXWUAccess 5, DisableWindowsUpdateAccess 5"));
    // The record file is added to the sticky root folder, which nobody may write to.
    EXPECT_EQ(1, agent.gpupdateRuns()) << "group policy is refreshed all the same";
}

// errorLines is compared with whether any line starts with DEBUG. An absent value logs tool lines
// without DEBUG, "0" logs nothing, and "4" also logs DEBUG lines.
TEST(Kvprereqhandler, LogLevelFromTheRegistry) {
    struct Case {
        const char *level;  // null: the value is absent
        bool toolLines;
        bool errorLines;
    } cases[] = {
        {nullptr, true, false},
        {"0", false, false},
        {"4", true, true},
    };
    for (const Case &c : cases) {
        Agent agent;
        agent.Install();
        if (c.level)
            agent.Reg(
                {"add", kAgentKey, "/v", "KVAgentLogLevel", "/t", "REG_DWORD", "/d", c.level});
        ASSERT_EQ(0, agent.Run({"-disable"}).exitCode);
        std::vector<std::string> lines = agent.LogLines();
        EXPECT_EQ(c.toolLines, !lines.empty()) << (c.level ? c.level : "absent");
        bool debug = std::any_of(lines.begin(), lines.end(),
                                 [](const std::string &l) { return l.rfind("DEBUG", 0) == 0; });
        EXPECT_EQ(c.errorLines, debug) << (c.level ? c.level : "absent");
        // Level 0 leaves no file to read, so the checks for the open and close lines are skipped.
        if (c.level != nullptr && std::string(c.level) == "0") {
            EXPECT_FALSE(std::filesystem::exists(agent.logs())) << "level 0 makes no file";
            continue;
        }
        std::string text = kvtest::ReadFile(agent.logFile());
        EXPECT_NE(std::string::npos, text.find("Log open time: "));
        EXPECT_NE(std::string::npos, text.find("Log close time: "));
    }
}

// 2000000 bytes is the boundary: a 1999999-byte log stays in place, while a 2000000-byte log moves
// whole to kvprereqhandler1.log.
TEST(Kvprereqhandler, TheLogIsRotatedAtStartOnceItHasReachedTwoMillionBytes) {
    struct Case {
        size_t size;
        bool rotated;
    } cases[] = {{1999999, false}, {2000000, true}};
    for (const Case &c : cases) {
        Agent agent;
        agent.Install();
        std::filesystem::create_directories(agent.installDir() + "/logs");
        kvtest::WriteFile(agent.logFile(), std::string(c.size, 'o'));
        ASSERT_EQ(0, agent.Run({"-disable"}).exitCode);
        std::string copy = agent.installDir() + "/logs/kvprereqhandler1.log";
        EXPECT_EQ(c.rotated, kvtest::FileExists(copy)) << c.size;
        std::string live = kvtest::ReadFile(agent.logFile());
        if (c.rotated) {
            EXPECT_EQ(std::string(c.size, 'o'), kvtest::ReadFile(copy));
            // The live log begins with a fresh "[ " prefix, so none of the old 'o' text is left at
            // its start.
            EXPECT_EQ(0u, live.find("[ ")) << "the live log starts afresh";
            EXPECT_EQ(std::string::npos, live.find("RotateSpecificLogs"))
                << "rotation lines are not logged";
        } else {
            // Without rotation, the old bytes stay at the front of the live log.
            EXPECT_EQ(0u, live.find(std::string(c.size, 'o')));
        }
    }
}

// Two runs started together while the log is over the limit: one of them rotates it, the
// other finds it emptied. Copy 1 is the old log exactly, there is no copy 2, and the live log
// holds each run's own lines once.
TEST(Kvprereqhandler, TwoRunsStartedTogetherRotateTheLogOnce) {
    const std::string oldLog(4000000, 'o');  // a long copy widens the window of a double rotation
    // Twenty rounds, each with a fresh Agent, because a race may show in only some of them; the
    // loop stops after the first round with a failure.
    for (int round = 0; round < 20; ++round) {
        Agent agent;
        agent.Install();
        std::filesystem::create_directories(agent.installDir() + "/logs");
        kvtest::WriteFile(agent.logFile(), oldLog);
        // Both runs wait on one pipe, so they reach the rotation as close together as fork allows.
        std::map<pid_t, int> runs = agent.RunTogether(2, {"-disable"});
        ASSERT_EQ(2u, runs.size());
        for (const auto &[pid, exitCode] : runs) ASSERT_EQ(0, exitCode) << "round " << round;

        std::string logs = agent.installDir() + "/logs/";
        // ASSERT_TRUE on == keeps the 4000000-byte strings out of the failure message.
        ASSERT_TRUE(kvtest::ReadFile(logs + "kvprereqhandler1.log") == oldLog)
            << "round " << round << ": copy 1 is not the old log";
        EXPECT_FALSE(kvtest::FileExists(logs + "kvprereqhandler2.log")) << "round " << round;
        std::string live = kvtest::ReadFile(agent.logFile());
        // Any four 'o' characters in a row would mean that old text reached the live log.
        EXPECT_EQ(std::string::npos, live.find("oooo")) << "round " << round << ": old lines";
        std::vector<std::string> lines = kvtest::SplitLines(live);
        std::set<std::string> distinct(lines.begin(), lines.end());
        // Fewer distinct lines than lines means some line was written twice.
        EXPECT_EQ(distinct.size(), lines.size()) << "round " << round << ": a line twice";
        for (const auto &[pid, exitCode] : runs) {
            // The pid sits between "] [ " and " ] [INFO] " in each prefix, which ties a line to
            // one run.
            std::string id = "] [ " + std::to_string(pid) + " ] [INFO] ";
            for (const std::string &text :
                 {std::string("Log open time: "), std::string("Disable Pivotwell"),
                  kAllUpdated.substr(5), kRefresh.substr(5), std::string("Log close time: ")}) {
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                        [&](const std::string &line) {
                                            return line.find(id + text) != std::string::npos;
                                        }))
                    << "round " << round << ": run " << pid << " lost \"" << text << "\"";
            }
        }
        if (HasFailure()) break;
    }
}

TEST(Kvprereqhandler, ALogThatCannotBeOpenedDoesNotStopTheTool) {
    Agent agent;
    // A regular file stands where the logs folder belongs, so no log can be opened; the values and
    // the gpupdate run must still happen.
    kvtest::WriteFile(agent.installDir() + "/logs", "a file where the log folder should be");
    agent.Install();
    EXPECT_EQ(0, agent.Run({"-disable"}).exitCode);
    EXPECT_EQ("0x1", agent.Value(kWuKey, "DisableWindowsUpdateAccess"));
    EXPECT_EQ(1, agent.gpupdateRuns());
}

TEST(Kvprereqhandler, WithoutGpupdateTheResultIsUnchanged) {
    Agent agent;
    agent.Install();
    std::filesystem::remove(agent.bin() + "/gpupdate");
    kvtest::CommandResult r = agent.Run({"-enable"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.out + r.err) << "nothing is reported about the missing program";
}

mode_t ModeOf(const std::string &path) {
    struct stat st;
    // lstat gives a link's own mode rather than its target's, and 0 for a missing path; 07777
    // keeps the permission, setuid, setgid and sticky bits.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool Holds(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// A root-only file elsewhere that another user wants overwritten, emptied or appended to, and
// a name where that user wants a root-owned file made.
class Victim {
  public:
    // The victim file is 0600 in a 0755 folder. Untouched checks its text and mode, and that
    // made-by-root was never created.
    Victim() {
        chmod(dir_.path().c_str(), 0755);
        kvtest::WriteFile(path(), text_);
        chmod(path().c_str(), 0600);
    }
    std::string path() const { return dir_ / "victim"; }
    std::string missing() const { return dir_ / "made-by-root"; }
    bool Untouched() const {
        return kvtest::ReadFile(path()) == text_ && ModeOf(path()) == 0600 &&
               !kvtest::FileExists(missing());
    }

  private:
    kvtest::TempDir dir_;
    // 2000001 is one byte over the 2000000-byte boundary used above.
    std::string text_ = std::string(2000001, 'v');  // large enough to be rotated
};

// Links that another user planted in the log folder while it could write it: a root run writes,
// empties, copies and makes nothing through them, says so on standard error, and still does
// its registry work.
TEST(Kvprereqhandler, PlantedLinksInTheLogFolderAreNeverFollowed) {
    struct Case {
        const char *what;
        const char *link;  // in the log folder
        bool toMissing;    // the link names a file that does not exist yet
    } cases[] = {
        {"a rotated copy", "kvprereqhandler3.log", false},
        {"the live log, emptied at rotation and appended to", "kvprereqhandler.log", false},
        {"the lock file, made through the link", ".kvprereqhandler.log.lock", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Agent agent;
        agent.Install();
        Victim victim;
        std::filesystem::create_directories(agent.logs());
        chmod(agent.logs().c_str(), 0755);
        // Except when the link is the live log itself, the live log is written past the limit, so
        // each run reaches rotation with copies 1 and 2 already in place.
        if (std::string(c.link) != "kvprereqhandler.log")
            kvtest::WriteFile(agent.logFile(), std::string(2000001, 'l'));
        kvtest::WriteFile(agent.logs() + "/kvprereqhandler1.log", "copy one");
        kvtest::WriteFile(agent.logs() + "/kvprereqhandler2.log", "the other user's text");
        const std::string target = c.toMissing ? victim.missing() : victim.path();
        // The link points either at the victim file or at the name that must not be made.
        ASSERT_EQ(0, symlink(target.c_str(), (agent.logs() + "/" + c.link).c_str()));

        kvtest::CommandResult r = agent.Run({"-disable"});
        EXPECT_EQ(0, r.exitCode) << r.err;
        // The victim being untouched while SetDisableUXWUAccess is 0x1 shows that nothing went
        // through the link and the registry work still happened.
        EXPECT_TRUE(victim.Untouched());
        EXPECT_EQ("0x1", agent.Value(kWuKey, "SetDisableUXWUAccess"));
        EXPECT_TRUE(Holds(r.err, "ERROR: ")) << r.err;
        EXPECT_TRUE(Holds(r.err, "symbolic link")) << r.err;
    }
}

// A log folder other users may write, with their links already in it.
// The folder is refused as a whole; the tool says the log was not written and does its work.
TEST(Kvprereqhandler, ALogFolderOtherUsersMayWriteIsRefused) {
    struct Case {
        const char *what;
        mode_t mode;
        bool nobodyOwnsIt;
    } cases[] = {
        {"every user may write it", 0777, false},
        {"sticky, yet every user may add names", 01777, false},
        {"its group may write it", 0775, false},
        {"another user owns it", 0755, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only root can chown the folder to nobody, so that case is skipped otherwise.
        if (c.nobodyOwnsIt && !kvtest::RunningAsRoot()) continue;
        Agent agent;
        agent.Install();
        Victim victim;
        std::filesystem::create_directories(agent.logs());
        chmod(agent.logs().c_str(), c.mode);
        if (c.nobodyOwnsIt) {
            struct passwd *nobody = getpwnam("nobody");
            ASSERT_NE(nullptr, nobody);
            ASSERT_EQ(0, chown(agent.logs().c_str(), nobody->pw_uid, nobody->pw_gid));
        }
        // The live log and the lock file are both links to the victim, so any use of the refused
        // folder would show on the victim.
        ASSERT_EQ(0, symlink(victim.path().c_str(), agent.logFile().c_str()));
        ASSERT_EQ(0, symlink(victim.missing().c_str(),
                             (agent.logs() + "/.kvprereqhandler.log.lock").c_str()));

        kvtest::CommandResult r = agent.Run({"-disable"});
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_TRUE(victim.Untouched());
        EXPECT_EQ("0x1", agent.Value(kWuKey, "DisableWindowsUpdateAccess"));
        EXPECT_EQ(1, agent.gpupdateRuns());
        EXPECT_TRUE(Holds(r.err, "ERROR: The log folder " + agent.logs() + " is not used: "))
            << r.err;
        EXPECT_TRUE(Holds(r.err, "ERROR: The log " + agent.logFile() + " was not written."))
            << r.err;
    }
}

TEST(Kvprereqhandler, UnderUmask000NothingItMakesIsWritableByOthers) {
    Agent agent;
    const std::string install = agent.installDir() + "/fresh/agent";
    agent.InstallAt(install + "/");
    // umask is restored straight after the run, before any ASSERT could return with the test
    // process still at 0.
    const mode_t mask = umask(0);
    kvtest::CommandResult r = agent.Run({"-disable"});
    umask(mask);
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("", r.err);
    // Every folder made on the way to fresh/agent/logs, plus the files made there and in the
    // store, each with the mode it must have despite umask 0.
    struct Made {
        std::string path;
        mode_t mode;
    } made[] = {
        {agent.installDir() + "/fresh", 0755},
        {install, 0755},
        {install + "/logs", 0755},
        {install + "/logs/kvprereqhandler.log", 0644},
        {install + "/logs/.kvprereqhandler.log.lock", 0600},
        {agent.registryDir() + "/HKEY_LOCAL_MACHINE.reg.lock", 0600},
    };
    for (const Made &m : made) EXPECT_EQ(m.mode, ModeOf(m.path)) << m.path;
}

// A relative install folder would put the log under whatever folder the tool runs in.
TEST(Kvprereqhandler, ARelativeOrEmptyInstallFolderIsRefusedWith13) {
    for (const char *folder : {"", "relative/", "./", "agent/../"}) {
        SCOPED_TRACE(std::string("\"") + folder + "\"");
        Agent agent;
        agent.InstallAt(folder);
        kvtest::TempDir cwd;
        const std::string before = std::filesystem::current_path();
        // The run works in an empty temporary folder, so a relative log folder would appear there;
        // the old folder is restored before any check.
        ASSERT_EQ(0, chdir(cwd.path().c_str()));
        kvtest::CommandResult r = agent.Run({"-disable"});
        ASSERT_EQ(0, chdir(before.c_str()));
        EXPECT_EQ(13, r.exitCode);
        EXPECT_TRUE(Holds(r.err, "ERROR: The install folder \"" + std::string(folder) +
                                     "\" read from KVAgentInstallDir is not an absolute path"))
            << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(cwd.path())) << "no log folder under the cwd";
        EXPECT_EQ("absent", agent.Value(kWuKey, "SetDisableUXWUAccess"));
        EXPECT_EQ(0, agent.gpupdateRuns());
    }
}

// A lock held by another process (stuck, or another user's) ends the run within the bound
// with a line naming the lock file and exit code 33, instead of a wait for ever. The store's
// lock fails the writes; the log's lock only its rotation, the values are written.
TEST(Kvprereqhandler, ALockHeldElsewhereEndsTheRunWithinTheBound) {
    struct Case {
        const char *what;
        bool storeLock;
    } cases[] = {{"the store's lock", true}, {"the log's rotation lock", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Agent agent;
        agent.Install();
        // The wait bound is set to 200 ms through the environment, and the expected message
        // repeats it.
        agent.AddEnv("KV_LOCK_TIMEOUT_MS=200");
        std::filesystem::create_directories(agent.logs());
        chmod(agent.logs().c_str(), 0755);
        const std::string lock = c.storeLock ? agent.registryDir() + "/HKEY_LOCAL_MACHINE.reg.lock"
                                             : agent.logs() + "/.kvprereqhandler.log.lock";
        kvtest::CommandResult r;
        {
            // holder's scope ends right after the run, so the lock is released and its child
            // reaped before the checks.
            kvtest::LockHeldElsewhere holder(lock);
            ASSERT_TRUE(holder.held());
            r = agent.Run({"-disable"});
        }
        // Both lock cases end with 33. Only the store's lock keeps SetDisableUXWUAccess absent,
        // and gpupdate runs in both cases.
        EXPECT_EQ(33, r.exitCode) << r.err;
        EXPECT_TRUE(Holds(r.err, "ERROR: The lock file " + lock +
                                     " stayed locked by another process for 200 ms."))
            << r.err;
        EXPECT_EQ(c.storeLock ? "absent" : "0x1", agent.Value(kWuKey, "SetDisableUXWUAccess"));
        EXPECT_EQ(1, agent.gpupdateRuns());
    }
}

}  // namespace
