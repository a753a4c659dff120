#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "src-ts/ts-fork.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "tests/tqv-test-scratch.h"

namespace {

// Child mode of this very program: when FORK_TEST_OUT is set, write the
// arguments it was started with (NUL-separated) to that file and exit with
// FORK_TEST_EXIT, before any test runs.
const int g_child = [] {
  const char* out = getenv("FORK_TEST_OUT");
  if (!out) return 0;
  std::string args;
  int in = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  char b[4096];
  ssize_t n;
  while (in >= 0 && (n = read(in, b, sizeof b)) > 0) args.append(b, (size_t)n);
  int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    (void)!write(fd, args.data(), args.size());
    close(fd);
  }
  // What a bounded run's program sees: the targets of its open
  // descriptors, what fd 3 holds, and the environment's marker.
  if (const char* fds = getenv("FORK_TEST_FDS")) {
    std::string report;
    for (int fd = 0; fd < 64; fd++) {
      if (fd == in) continue;
      char link[64], target[512];
      snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      ssize_t k = readlink(link, target, sizeof target - 1);
      if (k < 0) continue;
      target[k] = 0;
      report += std::to_string(fd) + "=" + (strncmp(target, "pipe:", 5) == 0 ? "pipe" : target) + "\n";
    }
    std::string secret;
    while ((n = read(3, b, sizeof b)) > 0) secret.append(b, (size_t)n);
    report += "secret=" + secret + "\n";
    const char* marker = getenv("FORK_TEST_MARKER");
    report += std::string("marker=") + (marker ? marker : "") + "\n";
    int fd = open(fds, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      (void)!write(fd, report.data(), report.size());
      close(fd);
    }
  }
  if (in >= 0) close(in);
  // A program that hangs: ignoring SIGTERM when asked, so that only the
  // second signal ends it.
  if (const char* hang = getenv("FORK_TEST_HANG")) {
    if (strcmp(hang, "stubborn") == 0) signal(SIGTERM, SIG_IGN);
    // Told once it takes SIGTERM as it will until the end.
    if (const char* ready = getenv("FORK_TEST_READY")) close(open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    for (;;) pause();
  }
  if (const char* sig = getenv("FORK_TEST_SIGNAL")) raise(atoi(sig));
  const char* code = getenv("FORK_TEST_EXIT");
  _exit(code ? atoi(code) : 0);
}();

class Spawn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.make("fork"));
    out_ = dir_ / "args";
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self_.assign(self, (size_t)n);
    setenv("FORK_TEST_OUT", out_.c_str(), 1);
    setenv("FORK_TEST_EXIT", "0", 1);
  }
  void TearDown() override {
    unsetenv("FORK_TEST_OUT");
    unsetenv("FORK_TEST_EXIT");
  }
  // The arguments the child saw, after its own name.
  std::vector<std::string> seen() {
    FILE* f = fopen(out_.c_str(), "rb");
    std::vector<std::string> r;
    if (!f) return r;
    std::string all;
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0) all.append(b, n);
    fclose(f);
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find('\0', at);
      r.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    return r;
  }
  TqvScratchDir dir_;
  std::string out_, self_;
  char msg_[SY_MSG_SIZE] = {};
};

TEST_F(Spawn, ArgumentsFollowTheBlankAndEmptyRulesOnACopy) {
  char a[] = "a b", e[] = "", c[] = "plain";
  char name[] = "prog";
  char* argv[] = {name, a, e, c, nullptr};
  strcpy(msg_, "untouched");
  ASSERT_EQ(ts_spawnv(msg_, self_.c_str(), argv), 0) << msg_;
  EXPECT_STREQ(msg_, "untouched");
  EXPECT_EQ(seen(), (std::vector<std::string>{"prog", "a\x01" "b", "(nil)", "plain"}));
  // The caller's strings come back as they were.
  EXPECT_STREQ(a, "a b");
  EXPECT_STREQ(e, "");
  EXPECT_EQ(argv[2], e);
}

TEST_F(Spawn, LiteralArgumentsAreAccepted) {
  // Read-only strings: changing them in place would crash.
  const char* argv[] = {"prog", "x y", nullptr};
  ASSERT_EQ(fork_spawnv_direct(msg_, self_.c_str(), (char* const*)argv), 0) << msg_;
  EXPECT_EQ(seen(), (std::vector<std::string>{"prog", "x\x01y"}));
}

TEST_F(Spawn, FailuresGiveTheirSpawnTexts) {
  std::string plain = dir_ / "plain";
  FILE* f = fopen(plain.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("not a program\n", f);
  fclose(f);
  ASSERT_EQ(chmod(plain.c_str(), 0700), 0);
  std::string missing = dir_ / "none";
  struct Case {
    const char* path;
    const char* exit_code;
    const char* text;
  } cases[] = {
      {self_.c_str(), "3", "Spawn: abnormal exit (00000003)."},
      {self_.c_str(), "255", "Spawn: abnormal exit (000000FF)."},
      {missing.c_str(), "0", "Spawn: file or path is not found."},
      {plain.c_str(), "0", "Spawn: specified file is not executable or has invalid executable-file format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    setenv("FORK_TEST_EXIT", c.exit_code, 1);
    const char* argv[] = {"prog", nullptr};
    EXPECT_EQ(ts_spawnv(msg_, c.path, (char* const*)argv), -1);
    EXPECT_STREQ(msg_, c.text);
  }
}

TEST_F(Spawn, NullBufferAndNullListUseTheDefaults) {
  setenv("FORK_TEST_EXIT", "3", 1);
  EXPECT_EQ(ts_spawnv(nullptr, self_.c_str(), nullptr), -1);
  EXPECT_STREQ(wsp_current()->default_message, "Spawn: abnormal exit (00000003).");
  EXPECT_EQ(seen(), std::vector<std::string>{self_});
}

TEST_F(Spawn, ThreadsEachWaitForTheirOwnProgram) {
  std::vector<std::thread> ts;
  std::vector<int> rc(6, -9);
  for (int i = 0; i < 6; i++)
    ts.emplace_back([&, i] {
      char m[SY_MSG_SIZE];
      const char* argv[] = {"prog", "shared words", nullptr};
      rc[i] = fork_spawnv(m, self_.c_str(), (char* const*)argv);
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(rc, std::vector<int>(6, 0));
}

// The bounded run of the gateways' programs.
class BoundedSpawn : public Spawn {
 protected:
  void SetUp() override {
    Spawn::SetUp();
    fds_ = dir_ / "fds";
  }
  void TearDown() override {
    for (const char* v : {"FORK_TEST_FDS", "FORK_TEST_HANG", "FORK_TEST_SIGNAL", "FORK_TEST_MARKER", "FORK_TEST_READY"})
      unsetenv(v);
    Spawn::TearDown();
  }
  std::string report() {
    FILE* f = fopen(fds_.c_str(), "rb");
    if (!f) return "";
    std::string all;
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0) all.append(b, n);
    fclose(f);
    return all;
  }
  // No child of this process is left unreaped.
  static bool no_child_left() {
    int status;
    return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
  }
  std::string fds_;
};

TEST_F(BoundedSpawn, TheSecretIsOnFdThreeAndNowhereElse) {
  setenv("FORK_TEST_FDS", fds_.c_str(), 1);
  setenv("FORK_TEST_MARKER", "kept", 1);
  // A descriptor of the engine's own, not close-on-exec, must not leak.
  int leaked = open("/dev/zero", O_RDONLY);
  ASSERT_GE(leaked, 0);
  const char* argv[] = {"prog", "(fd3)", "x y", "", nullptr};
  int status = -5;
  ASSERT_EQ(ts_spawnv2(msg_, self_.c_str(), (char* const*)argv, "s3cr\xc3\xa9t pass", 30, &status), 0) << msg_;
  close(leaked);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(report(), "0=/dev/null\n1=/dev/null\n2=/dev/null\n3=pipe\nsecret=s3cr\xc3\xa9t pass\nmarker=kept\n");
  // The argument rules of ts_spawnv hold, and the secret is no argument.
  EXPECT_EQ(seen(), (std::vector<std::string>{"prog", "(fd3)", "x\x01y", "(nil)"}));
  // Without a secret there is no fd 3 at all.
  ASSERT_EQ(ts_spawnv2(msg_, self_.c_str(), (char* const*)argv, nullptr, 0, &status), 0) << msg_;
  EXPECT_EQ(report(), "0=/dev/null\n1=/dev/null\n2=/dev/null\nsecret=\nmarker=kept\n");
  EXPECT_TRUE(no_child_left());
}

TEST_F(BoundedSpawn, TheExitStatusIsHandedBack) {
  struct Case {
    const char* exit_code;
    const char* signal;
    int rc, status;
    const char* text;
  } cases[] = {
      {"0", nullptr, 0, 0, ""},
      {"3", nullptr, -1, 3, "Spawn: abnormal exit (00000003)."},
      {"0", "9", -1, 128 + 9, "Spawn: abnormal exit (00000089)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    setenv("FORK_TEST_EXIT", c.exit_code, 1);
    if (c.signal)
      setenv("FORK_TEST_SIGNAL", c.signal, 1);
    else
      unsetenv("FORK_TEST_SIGNAL");
    msg_[0] = 0;
    int status = -5;
    const char* argv[] = {"prog", nullptr};
    EXPECT_EQ(ts_spawnv2(msg_, self_.c_str(), (char* const*)argv, "pw", 5, &status), c.rc);
    EXPECT_EQ(status, c.status);
    EXPECT_STREQ(msg_, c.text);
  }
  std::string missing = dir_ / "none";
  int status = 0;
  EXPECT_EQ(ts_spawnv2(msg_, missing.c_str(), nullptr, nullptr, 5, &status), -1);
  EXPECT_EQ(status, -1);
  EXPECT_STREQ(msg_, "Spawn: file or path is not found.");
}

// How long a hanging program may take to start, well inside the 30 s
// limit it is run with on the real clock.
constexpr int kReadyPolls = 4000;
constexpr useconds_t kReadyPollUs = 5000;

TEST_F(BoundedSpawn, AHangingProgramIsStoppedAtTheLimitAndReaped) {
  const std::string ready = dir_ / "ready";
  setenv("FORK_TEST_READY", ready.c_str(), 1);
  for (const char* kind : {"plain", "stubborn"}) {
    SCOPED_TRACE(kind);
    setenv("FORK_TEST_HANG", kind, 1);
    unlink(ready.c_str());
    int status = -5, rc = 0;
    int64_t took = 0;
    std::thread run([&] {
      const char* argv[] = {"prog", nullptr};
      int64_t started = sy_clock_ms();
      rc = ts_spawnv2(msg_, self_.c_str(), (char* const*)argv, "pw", 30, &status);
      took = sy_clock_ms() - started;
    });
    // The clock keeps its real pace until the program has set how it takes
    // SIGTERM (a loaded machine may take longer to start it than the
    // compressed limit lasts); then a minute of it passes in a fraction of
    // a second.
    for (int i = 0; i < kReadyPolls && access(ready.c_str(), F_OK) != 0; i++) usleep(kReadyPollUs);
    EXPECT_EQ(access(ready.c_str(), F_OK), 0) << "the program never started";
    {
      SyClockSpeedScope fast(200);
      run.join();
    }
    EXPECT_EQ(rc, -1);
    EXPECT_STREQ(msg_, "Spawn: time limit of 30 s passed.");
    EXPECT_EQ(status, -1);
    EXPECT_GE(took, 30000);
    // One that ignores the first signal gets the second after the grace.
    if (strcmp(kind, "stubborn") == 0) {
      EXPECT_GE(took, 30000 + TS_SPAWN_KILL_GRACE_S * 1000);
    }
    EXPECT_TRUE(no_child_left());
  }
}

}  // namespace
