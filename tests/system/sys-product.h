// The whole product installed and run as a person runs it, for the tests of
// faults that only show when all its programs run together: the build's
// programs linked into a scratch root as `cmake --install` lays them out
// (bin/, data/, html/, ins/TQV.data.rc), the first-run set-up run as the
// program setupwait, then the launcher TQV started headless, which starts
// TQV-I, which starts TQV-S and, for office documents, TQV-F. Files are
// indexed from a folder of the test's own.
//
// Invariants:
// - Nothing of the user's own installation is touched: the root, HOME, the
//   runtime folder (sockets, pid files, locks) and both ports are this
//   product's own, and the runtime folder lies under /tmp, so the socket
//   paths stay short wherever the tree is checked out.
// - The programs are hard links to the build's (a copy where a link cannot
//   be made): each finds its installation folder from /proc/self/exe, as
//   the installed ones do, and a pid file names the root's program, so
//   only this product's programs are ever signalled.
// - The product's defaults are not changed, only this copy's installation
//   settings: its ports, and an idle time that never passes, so a scan runs
//   only when asked for at once (scanNow, as tools/run.sh FOLDER asks).
// - Every program writes its sanitizer reports into the scratch folder;
//   sanitizerReports() lists them, so a crash or a fault found in any of
//   them fails the test that ran it.
// - The test's own log (the socket client's, in this process) is written
//   into the scratch folder (temp/hwz.log there), not beside the test
//   program in the build.
// - On the way out no program of this root is left running and the
//   scratch folders are removed.
#ifndef TESTS_SYSTEM_SYS_PRODUCT_H
#define TESTS_SYSTEM_SYS_PRODUCT_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/tqv-launcher.h"
#include "indexer-client/hwzs.h"
#include "indexer/iz-log.h"
#include "platform/config/registry-config.h"
#include "platform/ipc/ipc-records.h"
#include "platform/proc/proc-pidfile.h"
#include "platform/registry/reg-store.h"
#include "platform/window/win-socket.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/tqv-test-spawn.h"

extern char** environ;

namespace systest {

namespace fs = std::filesystem;

inline std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeWhole(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Polls cond every 50 ms for up to seconds of real time.
inline bool waitFor(double seconds, const std::function<bool()>& cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class Product {
 public:
  // The programs of an installation, as setup/CMakeLists.txt installs them.
  static const std::vector<std::pair<std::string, std::string>>& programs() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"TQV", TQV_PROGRAM},         {"tqvctl", TQVCTL_PROGRAM},       {"TQV-I", TQVI_PROGRAM},
        {"TQV-S", TQVS_PROGRAM},      {"TQV-F", TQVF_PROGRAM},          {"setupwait", SETUPWAIT_PROGRAM}};
    return list;
  }

  explicit Product(const std::string& name) {
    // Programs orphaned by a killed parent come to the test, which reaps
    // them at its end, rather than to init: none outlives the test
    // unnoticed, and their processor time is the test's.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    fs::create_directories(TQV_TEST_TMP);
    // Not a TqvScratchDir: a failed test keeps its folder for a look (TQV_SYSTEM_KEEP).
    std::string tmpl = std::string(TQV_TEST_TMP) + "/" + name + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp " << tmpl;
      return;
    }
    base = tmpl;
    setProgramFolder(base);
    char runTmpl[] = "/tmp/tqv-sys-XXXXXX";
    if (mkdtemp(runTmpl) == nullptr) {
      ADD_FAILURE() << "mkdtemp /tmp";
      return;
    }
    runParent = runTmpl;
    runtime = runParent + "/tqv";
    root = base + "/root";
    bin = root + "/bin";
    home = base + "/user/home";
    docs = base + "/docs";
    reports = base + "/sanitizer";
    for (const std::string& d : {bin, root + "/ins", home, docs, reports}) fs::create_directories(d);
    chmod(root.c_str(), 0700);
    for (const auto& [program, built] : programs()) {
      EXPECT_TRUE(tqvPlaceProgram(built, bin + "/" + program)) << built;
    }
    fs::create_directory_symlink(TQV_DATA_DIR, root + "/data");
    // The pages are copied, not linked: set-up hides their folders by
    // writing .hidden files beside them, which must not land in the build.
    fs::copy(TQV_HTML_DIR, root + "/html", fs::copy_options::recursive);
    fs::create_directory_symlink("../html", bin + "/html");
    tqvFreePortPair(&webPort, &indexPort);

    // The installation settings as the install step writes them, with this
    // copy's ports and an idle time the session never reaches.
    std::string rc = readWhole(std::string(TQV_SOURCE_DIR) + "/setup/TQV.data.rc.in");
    replaceAll(rc, "@ROOT@", root);
    replaceValue(rc, "WEBSERVER_PORT-DWORD-", std::to_string(webPort));
    replaceValue(rc, "DAEMON_PORT-DWORD-", std::to_string(indexPort));
    replaceValue(rc, "IDLE_TIME-DWORD-", "2000000000");
    std::string rcPath = root + "/ins/TQV.data.rc";
    writeWhole(rcPath, rc);
    chmod(rcPath.c_str(), 0600);
    // Set-up waits for the icons that iconprep makes beside it; they are
    // not what these tests look at.
    writeWhole(root + "/tqv.cfg." + userName(), "[ICON]\nSTATUS=SUCCESS\n");

    reg_set_root(root.c_str());
    reg_set_durable(0);
    setText(kTqvKey, "app_path", bin);
    setText(kTqvKey, "install_user", userName());
    setText(kTqvKey, "version", "1.0.0");
    setText(kTqvKey, "pline", "TQV");

    for (char** e = environ; *e; e++) {
      std::string v = *e;
      // No desktop: the launcher runs headless, as on a server.
      for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "HOME=",
                               "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "TQV_ROOT=", "ASAN_OPTIONS=",
                               "UBSAN_OPTIONS=", "TQV_CLOCK_SPEED=", "TQV_FILTER_TIMEOUT="})
        if (v.rfind(drop, 0) == 0) v.clear();
      if (!v.empty()) env.push_back(v);
    }
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    std::string ubsan = getenv("UBSAN_OPTIONS") ? getenv("UBSAN_OPTIONS") : "";
    env.push_back("ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "log_path=" + reports + "/asan");
    env.push_back("UBSAN_OPTIONS=" + ubsan + (ubsan.empty() ? "" : ":") + "log_path=" + reports + "/ubsan");
    env.push_back("TQV_ROOT=" + root);
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env.push_back("XDG_RUNTIME_DIR=" + runParent);
    env.push_back("TQV_OPENER=/bin/true");
    setenv("XDG_RUNTIME_DIR", runParent.c_str(), 1);

    // First-run set-up, as tools/run.sh runs it.
    int status = run({bin + "/setupwait"}, base + "/setupwait.out");
    if (status != 0) {
      ADD_FAILURE() << "setupwait ended with " << status << ": " << readWhole(base + "/setupwait.out");
      return;
    }
    // Only the test's folder is indexed.
    setText(kIndexKey, "I5", docs + "/;");
    ready = true;
  }

  ~Product() {
    stopEverything();
    char err[HWZ_ERRBUF_SIZE];
    if (hwzs_) HWZS_DestroyHandle(err, hwzs_);
    if (hwzsUp_) HWZS_Finalize(err);
    setProgramFolder("");
    unsetenv("XDG_RUNTIME_DIR");
    reg_set_root(nullptr);
    std::error_code ec;
    if (!::testing::Test::HasFailure() || getenv("TQV_SYSTEM_KEEP") == nullptr) fs::remove_all(base, ec);
    fs::remove_all(runParent, ec);
  }

  // Spawns a program of the installation (or any program) with the
  // product's environment, from bin/, its output into out.
  pid_t spawn(const std::vector<std::string>& argv, const std::string& out = "") {
    pid_t pid = tqvSpawn(argv, env, bin, out, TqvSpawnOut::kAppendWithStderr);
    EXPECT_GT(pid, 0) << argv[0];
    return pid;
  }
  // Spawns and waits; the exit status, or -1.
  int run(const std::vector<std::string>& argv, const std::string& out = "") {
    pid_t pid = spawn(argv, out);
    int st = 0;
    if (pid <= 0 || waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  // tqvctl COMMAND; its output.
  std::string ctl(const std::string& command) {
    std::string out = base + "/ctl.out";
    unlink(out.c_str());
    run({bin + "/tqvctl", command}, out);
    return readWhole(out);
  }

  // Starts the launcher; it starts the rest.
  pid_t startLauncher() {
    launcher = spawn({bin + "/TQV"}, base + "/tqv.out");
    return launcher;
  }
  // The launcher started and the three programs running, the indexer host
  // answering.
  // The ports were free when picked, but a program beside the test (other
  // tests pick theirs the same way) may have taken one since: the launcher
  // then refuses to start, telling which, and this copy moves to new ports.
  bool start() {
    for (int attempt = 0; attempt < kPortAttempts; attempt++) {
      size_t told = readWhole(base + "/tqv.out").size();
      if (!ready || startLauncher() <= 0) return false;
      int st = 0;
      bool ended = false;
      bool up = waitFor(120, [&] {
        ended = waitpid(launcher, &st, WNOHANG) == launcher;
        return ended || (running("TQV") > 0 && running("TQV-I") > 0 && running("TQV-S") > 0);
      });
      if (!ended) return up && waitFor(60, [&] { return indexerAnswers(); });
      launcher = -1;
      if (readWhole(base + "/tqv.out").find(kPortTakenText, told) == std::string::npos) return false;
      tqvFreePortPair(&webPort, &indexPort);
      setNumber(kWebServerKey, kRegWebServerPort, webPort);
      setNumber(kIndexKey, kRegDaemonPort, indexPort);
    }
    return false;
  }
  // The running copy of a program of this root by its verified pid file, 0
  // when none.
  pid_t running(const char* program) { return procRunningProgram(program, (bin + "/" + program).c_str()); }
  // The launcher's answer for the indexer host's state (tqvctl status).
  bool indexerAnswers() {
    int32_t answer = -1;
    return win_send_message(kLauncherWindow, WIN_MSG_COMMAND, CMD_QUERY_STATE, nullptr, 0, 3 * kIpcTimeoutMs,
                            &answer) == 0 &&
           answer >= 0;
  }
  // A menu command to the launcher, as tqvctl sends it; true when answered.
  bool command(uint32_t id, int timeoutMs = 10 * kIpcTimeoutMs) {
    int32_t answer = 0;
    return win_send_message(kLauncherWindow, WIN_MSG_COMMAND, id, nullptr, 0, timeoutMs, &answer) == 0;
  }
  // The first scan at once, as tools/scan-now.sh asks for it.
  bool scanNow() {
    return waitFor(60, [&] { return indexerAnswers(); }) && command(CMD_INDEX_ALWAYS) &&
           command(CMD_FORCE_INDEXING);
  }
  // tqvctl quit and the launcher's end; true when it ended by itself.
  bool quit() {
    bool answered = ctl("quit").find("did not answer") == std::string::npos;
    int st = 0;
    bool ended = launcher > 0 && waitFor(90, [&] { return waitpid(launcher, &st, WNOHANG) == launcher; });
    if (ended) launcher = -1;
    return answered && ended;
  }
  // Kills every program of this root that still runs (found by the
  // executable it runs, so only this root's programs) and reaps the
  // launcher.
  void stopEverything() {
    for (pid_t pid : rootProcesses()) kill(pid, SIGKILL);
    if (launcher > 0) waitpid(launcher, nullptr, 0);
    launcher = -1;
    waitFor(10, [&] { return rootProcesses().empty(); });
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  // The processes whose executable is a program of this root.
  std::vector<pid_t> rootProcesses() const {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      char exe[4096];
      ssize_t n = readlink((entry.path() / "exe").c_str(), exe, sizeof exe - 1);
      if (n <= 0) continue;
      std::string e(exe, (size_t)n);
      if (e.rfind(bin + "/", 0) == 0) {
        // A zombie child of the test is no running program.
        std::string stat = readWhole(entry.path() / "stat");
        size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
        pids.push_back((pid_t)atoi(name.c_str()));
      }
    }
    return pids;
  }
  // How many processes run the root's program.
  int copiesOf(const std::string& program) const {
    int n = 0;
    for (pid_t pid : rootProcesses()) {
      char exe[4096];
      ssize_t len = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
      if (len > 0 && std::string(exe, (size_t)len) == bin + "/" + program) n++;
    }
    return n;
  }

  // The indexing engine's log, the rotated part first.
  std::string log() const { return readWhole(bin + "/temp/hwz1.log") + readWhole(bin + "/temp/hwz.log"); }
  // Full-scan passes over the file source that walked every folder: only
  // such a pass goes on to delete the records of files that went, and a
  // pass cut short (as the one the host's start-up begins and its first
  // configuration stops) does not.
  int passesEnded() const {
    std::string l = log();
    int n = 0;
    for (size_t at = 0; (at = l.find("Deleting former eml files...", at)) != std::string::npos; at++) n++;
    return n;
  }
  // The sanitizer reports the product's programs wrote.
  std::vector<std::string> sanitizerReports() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(reports, ec))
      found.push_back(entry.path().string() + ":\n" + readWhole(entry.path()));
    return found;
  }

  // A client of the indexing engine over its socket, as TQV-S is one.
  HwzsHandle* engine() {
    if (hwzs_) return hwzs_;
    char err[HWZ_ERRBUF_SIZE] = "";
    if (!hwzsUp_) {
      EXPECT_EQ(HWZS_Initialize(err, ""), 0) << err;
      hwzsUp_ = true;
    }
    if (HWZS_CreateHandle(err, &hwzs_) != 0) hwzs_ = nullptr;
    return hwzs_;
  }
  // call(err, handle) on the client's handle; a handle that a restarted
  // indexer host does not know is made anew once.
  template <typename F>
  int call(char* err, F f) {
    for (int attempt = 0;; attempt++) {
      HwzsHandle* h = engine();
      if (h == nullptr) return 1;
      int r = f(err, h);
      if (r == 0 || attempt > 0 || strstr(err, "wrong handle") == nullptr) return r;
      char e[HWZ_ERRBUF_SIZE];
      HWZS_DestroyHandle(e, hwzs_);
      hwzs_ = nullptr;
    }
  }
  // The engine's status value, or "" when it did not answer.
  std::string status(const char* name) {
    char err[HWZ_ERRBUF_SIZE] = "", value[HWZ_STATUS_VALUE_SIZE] = "";
    if (call(err, [&](char* e, HwzsHandle* h) { return HWZS_GetStatus(e, h, name, value); }) != 0) return "";
    return value;
  }
  // Records of a table of the file volume (0 DOC, 1 ETC, 2 MUL); -1 when
  // the engine did not answer.
  int itemCount(int table) {
    char err[HWZ_ERRBUF_SIZE] = "";
    int count = -1;
    if (call(err, [&](char* e, HwzsHandle* h) { return HWZS_GetItemCount(e, h, 0, table, &count); }) != 0) return -1;
    return count;
  }
  // The KEYs that a search for words (UTF-8) finds in the document table,
  // as the results page asks for them; false when the search failed.
  bool search(const std::string& words, std::vector<std::string>* keys, int* total, std::string* why = nullptr) {
    char err[HWZ_ERRBUF_SIZE] = "";
    int ids[64], filled = 0;
    unsigned ranks[64];
    char terms[1024] = "";
    std::string w = fixtures::cp949(words);
    if (call(err, [&](char* e, HwzsHandle* h) {
          return HWZS_SubmitQuery2(e, h, 0, 0, ids, ranks, &filled, total, terms, sizeof terms, 0, 64, 0, 0, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, w.c_str(), nullptr);
        }) != 0) {
      if (why) *why = err;
      return false;
    }
    keys->clear();
    if (filled <= 0) return true;
    const char* column[64] = {};
    if (call(err, [&](char* e, HwzsHandle* h) {
          return HWZS_GetFieldColumnByIDs(e, h, 0, 0, filled, ids, "KEY", column);
        }) != 0) {
      if (why) *why = err;
      return false;
    }
    for (int i = 0; i < filled; i++) keys->push_back(column[i] ? column[i] : "");
    return true;
  }
  // A field of the record of key in table; false when there is none.
  bool field(int table, const std::string& key, const char* name, std::string* value) {
    char err[HWZ_ERRBUF_SIZE] = "";
    const char* v[1] = {nullptr};
    int n[1] = {0};
    if (call(err, [&](char* e, HwzsHandle* h) { return HWZS_GetByKey(e, h, 0, table, key.c_str(), name, v, n); }) != 0)
      return false;
    value->assign(v[0] ? v[0] : "", v[0] ? (size_t)n[0] : 0);
    return true;
  }

  void setText(const char* key, const char* name, const std::string& value) {
    char msg[REG_MSG_SIZE] = "";
    EXPECT_EQ(reg_set_value(msg, REG_HKLM, key, name, REG_SZ, value.c_str(), (uint32_t)value.size()), 0) << msg;
  }
  void setNumber(const char* key, const char* name, int32_t value) {
    char msg[REG_MSG_SIZE] = "";
    EXPECT_EQ(reg_set_value(msg, REG_HKLM, key, name, REG_DWORD, &value, 4), 0) << msg;
  }

  static std::string userName() {
    struct passwd* pw = getpwuid(getuid());
    return pw && pw->pw_name ? pw->pw_name : "";
  }

  // How often start() moves to new ports, and the launcher's text for a
  // port another program holds.
  static constexpr int kPortAttempts = 3;
  static constexpr const char* kPortTakenText = "를 사용중이므로 프로그램을 실행할 수 없습니다.";

  bool ready = false;
  std::string base, runParent, runtime, root, bin, home, docs, reports;
  int webPort = 0, indexPort = 0;
  std::vector<std::string> env;
  pid_t launcher = -1;

 private:
  static void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  }
  // "NAME-DWORD-<digits>" gets value as its digits.
  static void replaceValue(std::string& text, const std::string& prefix, const std::string& value) {
    size_t at = text.find(prefix);
    if (at == std::string::npos) return;
    at += prefix.size();
    size_t end = text.find_first_not_of("0123456789", at);
    text.replace(at, end - at, value);
  }

  HwzsHandle* hwzs_ = nullptr;
  bool hwzsUp_ = false;
};

}  // namespace systest

#endif
