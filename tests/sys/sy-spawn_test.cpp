#include "sys/sy-spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// Runs a shell line as the plan says, with its standard output (descriptor
// 1 of the plan's pipe) read back whole; the shell itself is the program,
// so what it prints is what the child was given.
struct Child {
  std::string out;
  int status = -1;
};

int run(char* const argv[], T_SPAWN_PLAN plan, int pipe_write, int pipe_read, Child* child) {
  pid_t pid = -1;
  const std::string file = plan.search_path ? argv[0] : std::string("/bin/") + argv[0];
  int rc = sy_spawn(&pid, file.c_str(), argv, nullptr, &plan);
  close(pipe_write);
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_read, buf, sizeof buf)) > 0) child->out.append(buf, (size_t)n);
    while (waitpid(pid, &child->status, 0) < 0 && errno == EINTR) {
    }
  }
  close(pipe_read);
  return rc;
}

// Whether the mask line of /proc/<pid>/status holds the signal (bit
// signal - 1 of the hexadecimal mask).
bool mask_has(const std::string& out, const char* line, int signal) {
  size_t at = out.find(line);
  if (at == std::string::npos) return false;
  unsigned long long mask = strtoull(out.c_str() + at + strlen(line), nullptr, 16);
  return (mask >> (signal - 1) & 1) != 0;
}

// The descriptors the child holds past stderr and where its standard
// input and descriptor 3 lead, as the shell sees them.
const char* kDescribe =
    "printf 'in=%s\\n' \"$(readlink /proc/$$/fd/0)\";"
    "printf 'three=%s\\n' \"$(readlink /proc/$$/fd/3 || echo none)\";"
    "for f in /proc/$$/fd/*; do n=${f##*/}; [ \"$n\" -gt 3 ] && echo \"extra=$n\"; done;"
    "printf 'dir=%s\\n' \"$PWD\"";
// The signal masks, read by a program that leaves them as it got them (a
// shell sets its own).
char* const kSignals[] = {const_cast<char*>("grep"), const_cast<char*>("-E"), const_cast<char*>("^Sig(Blk|Ign):"),
                          const_cast<char*>("/proc/self/status"), nullptr};

TEST(SySpawn, PlanDecidesEveryDescriptorTheFolderAndTheSignals) {
  sigset_t term_only;
  sigemptyset(&term_only);
  sigaddset(&term_only, SIGTERM);
  struct Case {
    const char* name;
    bool close_rest;
    bool default_signals;
    const sigset_t* default_set;
    bool search_path;
    bool leak_expected;
    bool pipe_ignored;  // in the child
  } cases[] = {
      {"closes past the plan, default signals", true, true, nullptr, false, false, false},
      {"keeps the rest, inherits signals", false, false, nullptr, true, true, true},
      {"only SIGTERM back to default, the mask emptied", true, true, &term_only, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int out[2], three[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(three, O_CLOEXEC), 0);
    // A descriptor of ours without close-on-exec, as a library might leave
    // one: only close_from keeps it out of the child.
    int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    ASSERT_GT(leaked, 3);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);

    const T_SPAWN_FD fds[] = {{0, SY_SPAWN_DEVNULL}, {1, out[1]}, {3, three[0]}};
    T_SPAWN_PLAN plan = {fds, 3, c.close_rest ? 4 : SY_SPAWN_KEEP_ALL, "/tmp", c.search_path, c.default_signals, c.default_set};
    char* const describe[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(kDescribe), nullptr};
    Child child, signals;
    int rc = run(describe, plan, out[1], out[0], &child);
    int signals_out[2];
    ASSERT_EQ(pipe2(signals_out, O_CLOEXEC), 0);
    const T_SPAWN_FD signal_fds[] = {{1, signals_out[1]}};
    T_SPAWN_PLAN signal_plan = plan;
    signal_plan.fds = signal_fds;
    signal_plan.n_fds = 1;
    int signals_rc = run(kSignals, signal_plan, signals_out[1], signals_out[0], &signals);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGPIPE, &before, nullptr);
    close(three[0]);
    close(three[1]);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(signals_rc, 0);
    EXPECT_TRUE(WIFEXITED(child.status)) << child.out;
    EXPECT_NE(child.out.find("in=/dev/null\n"), std::string::npos) << child.out;
    EXPECT_NE(child.out.find("three=pipe:"), std::string::npos) << child.out;
    EXPECT_NE(child.out.find("dir=/tmp\n"), std::string::npos) << child.out;
    const std::string leak = "extra=" + std::to_string(leaked) + "\n";
    EXPECT_EQ(child.out.find(leak) != std::string::npos, c.leak_expected) << child.out;
    close(leaked);
    EXPECT_EQ(mask_has(signals.out, "SigBlk:", SIGUSR1), !c.default_signals) << signals.out;
    EXPECT_EQ(mask_has(signals.out, "SigIgn:", SIGPIPE), c.pipe_ignored) << signals.out;
  }
}

TEST(SySpawn, FailuresAreTheirErrorNumbers) {
  char* argv[] = {const_cast<char*>("no-such-program-of-ours"), nullptr};
  pid_t pid = -1;
  T_SPAWN_PLAN on_path = {nullptr, 0, 3, nullptr, true, true, nullptr};
  EXPECT_EQ(sy_spawn(&pid, argv[0], argv, nullptr, &on_path), ENOENT);
  // A folder that does not exist fails the start, never runs the program
  // in ours.
  char* sh[] = {const_cast<char*>("/bin/true"), nullptr};
  T_SPAWN_PLAN bad_dir = {nullptr, 0, 3, "/no/such/folder", false, false, nullptr};
  EXPECT_EQ(sy_spawn(&pid, sh[0], sh, nullptr, &bad_dir), ENOENT);
  // Without a plan the start is posix_spawn's own.
  EXPECT_EQ(sy_spawn(&pid, "/no/such/file", sh, nullptr, nullptr), ENOENT);
}

}  // namespace
