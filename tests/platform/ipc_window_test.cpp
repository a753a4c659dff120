#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc-instance.h"
#include "platform/ipc/ipc-records.h"
#include "platform/ipc/ipc-window.h"
#include "platform/window/win-socket.h"
#include "sys/sy-clock.h"
#include "tests/platform/runtime_scope.h"
#include "tests/tqv-test-unix.h"

namespace {

// A window served on a thread of its own until it receives WM_CLOSE_MSG.
struct ServedWindow {
  IpcWindow window;
  std::thread thread;
  std::vector<IpcMessage> got;  // read after join
  explicit ServedWindow(const char* title, IpcWindow::Handler extra = nullptr) {
    char err[256] = "";
    EXPECT_EQ(window.open(err, sizeof err, title), 0) << err;
    window.setHandler([this, extra](const IpcMessage& m) -> int32_t {
      got.push_back(m);
      if (m.message == WM_CLOSE_MSG) window.endLoop(0);
      return extra ? extra(m) : (int32_t)m.code + 1;
    });
  }
  void start() {
    thread = std::thread([this] { window.run(); });
  }
  void stop(const char* title) {
    if (!thread.joinable()) return;
    int32_t a;
    win_send_message(title, WM_CLOSE_MSG, 0, nullptr, 0, kIpcTimeoutMs, &a);
    thread.join();
    window.close();
  }
};

int connectRaw(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a;
  if (!tqvUnixAddress(path, &a)) {
    ADD_FAILURE() << "socket path too long: " << path;
    close(fd);
    return -1;
  }
  if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(IpcWindow, RecordsAndPlainMessagesReachTheHandlerAndItsAnswerComesBack) {
  RuntimeScope rt;
  ServedWindow w("TQV");
  w.start();
  std::string rec = ipcEncodeInt(7);
  int32_t answer = 0;
  ASSERT_EQ(win_send_copydata("TQV", IPC_PONG, rec.data(), rec.size(), kIpcTimeoutMs, &answer), 0);
  EXPECT_EQ(answer, (int32_t)IPC_PONG + 1);
  ASSERT_EQ(win_send_message("TQV", WIN_MSG_COMMAND, 32772, nullptr, 0, kIpcTimeoutMs, &answer), 0);
  ASSERT_EQ(win_send_message("TQV", WM_APP_QUIT, 0, nullptr, 0, kIpcTimeoutMs, &answer), 0);
  w.stop("TQV");
  ASSERT_EQ(w.got.size(), 4u);
  EXPECT_EQ(w.got[0].message, WIN_MSG_COPYDATA);
  EXPECT_EQ(w.got[0].data, rec);
  EXPECT_EQ(w.got[1].message, WIN_MSG_COMMAND);
  EXPECT_EQ(w.got[1].code, 32772u);
  EXPECT_EQ(w.got[2].message, WM_APP_QUIT);
  // A window that is gone is a missing window, not an error.
  EXPECT_EQ(win_send_copydata("TQV", IPC_PONG, rec.data(), rec.size(), kIpcTimeoutMs, &answer), 1);
}

// The launcher asks the indexer host and the host answers with a message
// of its own before its handler returns: both sends must go through while
// the launcher is still waiting, well inside the time-out.
TEST(IpcWindow, AReceiverMaySendBackToTheWaitingSender) {
  RuntimeScope rt;
  ServedWindow indexer("TQV-I", [](const IpcMessage&) -> int32_t {
    std::string rec = ipcEncodeInt(1);
    int32_t a = 0;
    return win_send_copydata("TQV", IPC_INDEXING_STATE, rec.data(), rec.size(), kIpcTimeoutMs, &a);
  });
  indexer.start();
  std::atomic<int> state{-1};
  std::thread launcher([&] {
    IpcWindow self;
    char err[256];
    ASSERT_EQ(self.open(err, sizeof err, "TQV"), 0) << err;
    self.setHandler([&](const IpcMessage& m) -> int32_t {
      IpcRecord r;
      if (ipcDecode(IpcReceiver::Launcher, m.code, m.data.data(), m.data.size(), &r) == 0)
        state = r.value;
      return 0;
    });
    // The launcher asks from inside its loop, as its menu handler does.
    self.setTimerHandler([&](int) {
      std::string rec = ipcEncodeText("", "");
      int32_t answer = -5;
      int64_t started = sy_clock_ms();
      EXPECT_EQ(win_send_copydata("TQV-I", IPC_QUERY_INDEXING, rec.data(), rec.size(),
                                  kIpcTimeoutMs, &answer),
                0);
      EXPECT_LT(sy_clock_ms() - started, kIpcTimeoutMs);
      // The host's own send to the launcher succeeded (0), not timed out.
      EXPECT_EQ(answer, 0);
      self.endLoop(0);
    });
    self.setTimer(1, 0);
    self.run();
  });
  launcher.join();
  EXPECT_EQ(state.load(), 1);
  indexer.stop("TQV-I");
}

TEST(IpcWindow, TimersFireOnceInDueOrderAndCanBeKilledOrRearmed) {
  RuntimeScope rt;
  SyClockSpeedScope fast(10);
  IpcWindow w;
  char err[256];
  ASSERT_EQ(w.open(err, sizeof err, "TQV-I"), 0) << err;
  std::vector<int> fired;
  w.setTimerHandler([&](int id) {
    fired.push_back(id);
    if (id == 1) w.setTimer(3, 100);  // re-armed from a handler
    if (id == 3) w.endLoop(0);
  });
  // Timer 2 is due long after 3 (armed 100 ms after 1 fires), so that a
  // late wake-up of a loaded machine does not change the order.
  w.setTimer(2, 5000);
  w.setTimer(1, 200);
  w.setTimer(9, 300);
  w.killTimer(9);
  w.setTimer(2, 6000);  // re-arming replaces the due time
  w.run();
  EXPECT_EQ(fired, (std::vector<int>{1, 3}));
  EXPECT_TRUE(w.timerArmed(2));
  EXPECT_FALSE(w.timerArmed(9));
}

// A peer that connects and stalls, or announces more than the limit, costs
// the window at most one time-out; the next sender is served.
TEST(IpcWindow, StalledAndMalformedPeersAreDroppedWithoutAnAnswer) {
  RuntimeScope rt;
  SyClockSpeedScope fast(10);
  ServedWindow w("TQV-S");
  w.start();
  std::string path = win_socket_path("TQV-S");
  int stalled = connectRaw(path);
  ASSERT_GE(stalled, 0);
  int bad = connectRaw(path);
  unsigned char h[12] = {0x4a, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f};
  ASSERT_EQ(write(bad, h, sizeof h), (ssize_t)sizeof h);
  std::string rec = ipcEncodeInt(0);
  int32_t answer = 0;
  EXPECT_EQ(win_send_copydata("TQV-S", IPC_PING, rec.data(), rec.size(), 10 * kIpcTimeoutMs, &answer),
            0);
  char b;
  EXPECT_EQ(read(bad, &b, 1), 0);  // closed, nothing answered
  close(stalled);
  close(bad);
  w.stop("TQV-S");
  ASSERT_EQ(w.got.size(), 2u);
  EXPECT_EQ(w.got[0].code, (uint32_t)IPC_PING);
}

TEST(IpcWindow, ASendToAHungReceiverEndsAtItsTimeOut) {
  RuntimeScope rt;
  SyClockSpeedScope fast(100);
  IpcWindow hung;  // opened, never served
  char err[256];
  ASSERT_EQ(hung.open(err, sizeof err, "TQV-I"), 0);
  std::string rec = ipcEncodeText("", "");
  int32_t answer = 0;
  int64_t started = sy_clock_ms();
  EXPECT_EQ(win_send_copydata("TQV-I", IPC_EXIT, rec.data(), rec.size(), kIpcTimeoutMs, &answer), -1);
  EXPECT_GE(sy_clock_ms() - started, kIpcTimeoutMs);
}

TEST(IpcWindow, ARuntimeFolderOpenToOthersOrNotOursStopsTheWindow) {
  RuntimeScope rt;
  ASSERT_EQ(mkdir(rt.dir.c_str(), 0700), 0);
  chmod(rt.dir.c_str(), 0777);
  IpcWindow w;
  char err[256] = "";
  EXPECT_EQ(w.open(err, sizeof err, "TQV"), -1);
  EXPECT_NE(strstr(err, "runtime"), nullptr) << err;
  EXPECT_EQ(ipcTakeInstance(err, sizeof err, "MUTEX_TQV"), -1);
  EXPECT_NE(strstr(err, "not private"), nullptr) << err;
  // A link in its place is refused the same way.
  rmdir(rt.dir.c_str());
  std::string elsewhere = rt.base + "/real";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), rt.dir.c_str()), 0);
  EXPECT_EQ(w.open(err, sizeof err, "TQV"), -1);
  if (getuid() == 0) {
    unlink(rt.dir.c_str());
    ASSERT_EQ(mkdir(rt.dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(rt.dir.c_str(), 65534, 65534), 0);
    EXPECT_EQ(w.open(err, sizeof err, "TQV"), -1);
  }
}

TEST(IpcWindow, OneInstancePerName) {
  RuntimeScope rt;
  char err[256];
  int fd = ipcTakeInstance(err, sizeof err, "TQV-I");
  ASSERT_GE(fd, 0) << err;
  EXPECT_TRUE(ipcInstanceHeld("TQV-I"));
  EXPECT_FALSE(ipcInstanceHeld("MUTEX_TQV"));
  pid_t holder = -1;
  EXPECT_EQ(ipcInstanceHolder("TQV-I", &holder), 1);
  EXPECT_EQ(holder, getpid());
  EXPECT_EQ(ipcInstanceHolder("MUTEX_TQV", &holder), 0);
  // Released, the name has no holder; taken by this process, a child sees
  // it as its parent's.
  close(fd);
  EXPECT_EQ(ipcInstanceHolder("TQV-I", &holder), 0);
  fd = ipcTakeInstance(err, sizeof err, "TQV-I");
  ASSERT_GE(fd, 0) << err;
  pid_t child = fork();
  if (child == 0) {
    pid_t seen = 0;
    _exit(ipcTakeInstance(err, sizeof err, "TQV-I") == -2 && ipcInstanceHolder("TQV-I", &seen) == 1 &&
                  seen == getppid()
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(fd);
  EXPECT_FALSE(ipcInstanceHeld("TQV-I"));
}

// Runs fn as user 65534 in a child; its exit status.
template <typename Fn>
int asOtherUser(Fn fn) {
  pid_t child = fork();
  if (child == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(99);
    _exit(fn());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// A peer of another user reaches the socket (here through a link in an
// open folder, as a careless set-up might give it): the window serves it
// nothing, and a sender never talks to another user's window.
TEST(IpcWindow, PeersOfAnotherUserAreRefusedAtBothEnds) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  RuntimeScope rt;
  ServedWindow w("TQV");
  w.start();
  std::string open = rt.base + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  chmod(open.c_str(), 0777);
  chmod(rt.base.c_str(), 0755);
  std::string path = win_socket_path("TQV");
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  std::string link = open + "/TQV.sock";
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  int r = asOtherUser([&] {
    int fd = connectRaw(link);
    if (fd < 0) return 2;
    unsigned char rec[16] = {0x4a, 0, 0, 0, 0x64, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    // The window may close before the record is written: also a refusal.
    (void)!send(fd, rec, sizeof rec, MSG_NOSIGNAL);
    char b;
    return read(fd, &b, 1) <= 0 ? 0 : 4;  // closed without an answer
  });
  EXPECT_EQ(r, 0);
  w.stop("TQV");
  for (const IpcMessage& m : w.got) EXPECT_NE(m.code, 100u) << "served another user's quit";

  // Another user's listener put where the window "TQV-I" would be.
  std::string theirs = open + "/theirs.sock";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(99);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a;
    if (!tqvUnixAddress(theirs, &a)) _exit(4);
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 4) != 0) _exit(3);
    (void)!write(ready[1], "r", 1);
    pause();
    _exit(0);
  }
  char b;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  ASSERT_EQ(::link(theirs.c_str(), win_socket_path("TQV-I").c_str()), 0);
  std::string rec = ipcEncodeText("", "");
  int32_t answer = 0;
  EXPECT_EQ(win_send_copydata("TQV-I", IPC_EXIT, rec.data(), rec.size(), kIpcTimeoutMs, &answer), 1);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
