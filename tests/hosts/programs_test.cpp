// The launcher, the indexer host's main and a stand-in web server run
// together as the product does, in a private root and runtime folder, with
// their clocks compressed: the launcher starts the indexer host, which
// starts the web server; tqvctl lists the three; a killed indexer host is
// brought back by the watchdog and keeps the web server that still runs;
// the at-once mode starts the full scan; tqvctl quit ends all three in
// order, after the engine's slow shutdown, and leaves no product process
// behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/host-programs.h"
#include "platform/config/registry-config.h"
#include "platform/proc/proc-pidfile.h"
#include "platform/registry/reg-store.h"
#include "tests/tqv-test-spawn.h"

extern char** environ;

namespace {

#if defined(TQV_PROGRAM) && defined(TQVCTL_PROGRAM) && defined(STUB_TQVI_PROGRAM) && \
    defined(STUB_TQVS_PROGRAM)

namespace fs = std::filesystem;

struct Product {
  std::string base, root, bin, runtime, marker;
  std::vector<std::string> env;
  Product() {
    // Not a TqvScratchDir: the programs are killed without a wait, and may still be leaving files.
    char made[] = "/tmp/tqv-prog-XXXXXX";
    EXPECT_NE(mkdtemp(made), nullptr);
    base = made;
    root = base + "/root";
    bin = root + "/bin";
    runtime = base + "/run";
    marker = base + "/finalized";
    fs::create_directories(bin);
    mkdir(runtime.c_str(), 0700);
    for (const auto& [name, built] : {std::pair<const char*, const char*>{"TQV", TQV_PROGRAM},
                                      {"TQV-I", STUB_TQVI_PROGRAM}, {"TQV-S", STUB_TQVS_PROGRAM}}) {
      EXPECT_TRUE(tqvPlaceProgram(built, bin + "/" + name)) << built;
    }
    reg_set_root(root.c_str());
    int32_t one = 1, w2 = 0, i30 = 0;
    tqvFreePortPair(&w2, &i30);
    reg_set_value(nullptr, REG_HKLM, kEtcKey, "E3", REG_DWORD, &one, 4);
    if (getenv("TQV_TEST_LOG")) reg_set_value(nullptr, REG_HKLM, kEtcKey, "E2", REG_DWORD, &one, 4);
    reg_set_value(nullptr, REG_HKLM, kWebServerKey, "W2", REG_DWORD, &w2, 4);
    reg_set_value(nullptr, REG_HKLM, kIndexKey, "I30", REG_DWORD, &i30, 4);
    // The user never counts as idle: in the idle-only mode no scan starts.
    int32_t never = 100000000;
    reg_set_value(nullptr, REG_HKLM, kIndexKey, "I21", REG_DWORD, &never, 4);
    std::string user = getpwuid(getuid())->pw_name;
    reg_set_value(nullptr, REG_HKLM, kTqvKey, "install_user", REG_SZ, user.c_str(), (uint32_t)user.size());
    reg_set_value(nullptr, REG_HKLM, kTqvKey, "app_path", REG_SZ, bin.c_str(), (uint32_t)bin.size());
    for (char** e = environ; *e; e++) env.push_back(*e);
    env.push_back("TQV_ROOT=" + root);
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("TQV_CLOCK_SPEED=10");
    env.push_back("TQV_STUB_FINALIZE_MS=1000");
    env.push_back("TQV_STUB_MARKER=" + marker);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  ~Product() {
    for (const char* p : {"TQV", "TQV-I", "TQV-S"}) {
      PidRecord r;
      if (procReadPidFile(p, &r) == 0 && procRunningProgram(p, (bin + "/" + p).c_str()) > 0)
        kill(r.pid, SIGKILL);
    }
    unsetenv("XDG_RUNTIME_DIR");
    reg_set_root(nullptr);
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  pid_t spawn(const std::vector<std::string>& argv, const std::string& out = "") {
    pid_t pid = tqvSpawn(argv, env, bin, out, TqvSpawnOut::kTruncate);
    EXPECT_GT(pid, 0) << argv[0];
    return pid;
  }
  std::string markerText() {
    std::ifstream in(marker);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string ctl(const char* command) {
    std::string out = base + "/ctl.out";
    pid_t pid = spawn({TQVCTL_PROGRAM, command}, out);
    waitpid(pid, nullptr, 0);
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  pid_t running(const char* program) {
    return procRunningProgram(program, (bin + "/" + program).c_str());
  }
  // Waits up to 20 s (real) for cond.
  template <typename F>
  bool waitFor(F cond) {
    for (int i = 0; i < 400; i++) {
      if (cond()) return true;
      usleep(50000);
    }
    return false;
  }
};

TEST(ProductPrograms, StartWatchAndQuitTogether) {
  Product p;
  pid_t tqv = p.spawn({p.bin + "/TQV"});
  ASSERT_TRUE(p.waitFor([&] { return p.running("TQV-I") > 0 && p.running("TQV-S") > 0; }));
  std::string status = p.ctl("status");
  EXPECT_NE(status.find("TQV running"), std::string::npos) << status;
  EXPECT_NE(status.find("TQV-I running"), std::string::npos) << status;
  EXPECT_NE(status.find("TQV-S running"), std::string::npos) << status;
  EXPECT_NE(status.find("full-scan indexing enabled"), std::string::npos) << status;
  // Idle-only, and the user is never idle here: no scan has started.
  EXPECT_EQ(p.markerText().find("full scan started"), std::string::npos) << p.markerText();

  // A killed indexer host comes back with the watchdog's next steps. The web
  // server it started runs on; the new host keeps it rather than starting a
  // second one, which would end at once and leave the first untracked.
  pid_t first = p.running("TQV-I");
  pid_t server = p.running("TQV-S");
  kill(first, SIGKILL);
  ASSERT_TRUE(p.waitFor([&] {
    pid_t now = p.running("TQV-I");
    return now > 0 && now != first;
  }));
  // Back means answering again, which the host does once its start-up,
  // the web server's start included, is done.
  ASSERT_TRUE(p.waitFor([&] { return p.ctl("status").find("indexing enabled") != std::string::npos; }));
  EXPECT_EQ(p.running("TQV-S"), server);
  status = p.ctl("status");
  EXPECT_NE(status.find("TQV-S running (pid " + std::to_string(server) + ")"), std::string::npos)
      << status;

  // At once: the full scan starts without waiting for the user to be idle.
  p.ctl("index-always");
  EXPECT_TRUE(p.waitFor([&] { return p.markerText().find("full scan started") != std::string::npos; }));
  int32_t i20 = -1;
  uint32_t type = 0, size = sizeof i20;
  reg_get_value(nullptr, REG_HKLM, kIndexKey, "I20", &type, &i20, &size);
  EXPECT_EQ(i20, 0);

  p.ctl("quit");
  int st = 0;
  ASSERT_TRUE(p.waitFor([&] { return waitpid(tqv, &st, WNOHANG) == tqv; }));
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(p.running("TQV-I"), 0);
  EXPECT_EQ(p.running("TQV-S"), 0);
  // In order: the web server was told to end (its answer came before the
  // launcher turned to the indexer host) before the engine's shutdown
  // ended, and the restarted host's slow engine shutdown ran to its end
  // before the launcher ended (it waited rather than killing it).
  std::string marks = p.markerText();
  size_t told = marks.find("TQV-S told to end"), finalized = marks.find("finalized");
  EXPECT_NE(told, std::string::npos) << marks;
  EXPECT_NE(finalized, std::string::npos) << marks;
  EXPECT_LT(told, finalized) << marks;
  char runlevel[8] = "";
  type = 0;
  size = sizeof runlevel;
  reg_get_value(nullptr, REG_HKLM, kTqvKey, "runlevel", &type, runlevel, &size);
  EXPECT_EQ(std::string(runlevel, strnlen(runlevel, size)), "0");
}

// tqvctl started by its path from a new shell, where TQV_ROOT was never set
// and the default root (under HOME) is another installation's or none:
// it sees the product of the installation it lies in, and stops it.
TEST(ProductPrograms, TqvctlFindsItsOwnInstallation) {
  Product p;
  // A copy, not a link: a program's own location is where its file is.
  fs::copy_file(TQVCTL_PROGRAM, p.bin + "/tqvctl");
  std::vector<std::string> fresh;
  for (const std::string& e : p.env)
    if (e.rfind("TQV_ROOT=", 0) != 0 && e.rfind("HOME=", 0) != 0) fresh.push_back(e);
  fresh.push_back("HOME=" + p.base + "/elsewhere");
  pid_t tqv = p.spawn({p.bin + "/TQV"});
  ASSERT_TRUE(p.waitFor([&] { return p.running("TQV-I") > 0 && p.running("TQV-S") > 0; }));
  auto ctl = [&](const char* command) {
    std::string out = p.base + "/own-ctl.out";
    pid_t pid = tqvSpawn({p.bin + "/tqvctl", command}, fresh, p.base, out, TqvSpawnOut::kTruncate);
    EXPECT_GT(pid, 0);
    int st = 0;
    waitpid(pid, &st, 0);
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    return std::make_pair(WIFEXITED(st) ? WEXITSTATUS(st) : -1, s.str());
  };
  auto [code, status] = ctl("status");
  EXPECT_EQ(code, 0);
  EXPECT_NE(status.find("TQV running"), std::string::npos) << status;
  EXPECT_NE(status.find("TQV-I running"), std::string::npos) << status;
  EXPECT_NE(status.find("TQV-S running"), std::string::npos) << status;
  EXPECT_EQ(ctl("quit").first, 0);
  int st = 0;
  EXPECT_TRUE(p.waitFor([&] { return waitpid(tqv, &st, WNOHANG) == tqv; }));
  EXPECT_EQ(p.running("TQV-I"), 0);
  EXPECT_EQ(p.running("TQV-S"), 0);
}

#endif

TEST(ProductPrograms, TheRootOfAProgramIsTheParentOfItsBinFolder) {
  struct Case {
    const char* folder;
    const char* root;
  } cases[] = {
      {"/home/kim/.local/share/tqv/bin", "/home/kim/.local/share/tqv"},
      {"/opt/tqv/bin/", "/opt/tqv"},
      {"/bin", "/"},
      {"/work/build-test/hosts", ""},
      {"/opt/cabin", ""},
      {"bin", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(installRootOfFolder(c.folder), c.root) << c.folder;
}

}  // namespace
