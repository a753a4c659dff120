// tqv-engined as a program: started with posix_spawn on a private root
// and runtime folder, a configuration listening on a free loopback port
// and a fake service manager (NOTIFY_SOCKET); spoken to through the
// tests' own client. Its lifecycle (READY=1, the four ways to stop, the
// pid file), the starts it must refuse, the command line and the
// take-over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/rpc/rpc-wire.h"
#include "tests/hwzm-daemon/rpc-test-client.h"
#include "tests/tqv-test-paths.h"
#include "tests/tqv-test-scratch.h"
#include "tests/tqv-test-spawn.h"

namespace {

using rpct::Reply;
using rpct::Req;

// Runs the daemon program as a child process and judges it from outside: by its exit status, its
// output, its pid file, its service notices and its replies on the port. The fixture gives each
// test a scratch folder, a free port and a datagram socket that plays the service manager. A test
// waits for READY=1 before it talks to the port, and takes the exit status through wait_exit;
// TearDown kills what is left. Notices pile up in heard_, so it must be cleared before the READY=1
// of a second daemon is awaited. A file that cannot be opened reads as empty, so a search in it
// simply finds nothing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held. The stream is closed on return, so a child started afterwards reads
// the whole text.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Waits for the child's end; its exit status, or -1 (killed after the
// bound, or signalled).
int wait_exit(pid_t pid, int wait_ms) {
  for (int waited = 0;; waited += 20) {
    int status = 0;
    // WNOHANG returns 0 while the child still runs, which lets the loop keep its bound. A match
    // also reaps the child, so wait_exit can give the status only once for each pid.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (waited >= wait_ms) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends, and it leaves no zombie behind.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class Engined : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("engined"));
    dir_ = scratch_.path();
    run_ = dir_ + "/run";
    mkdir(run_.c_str(), 0700);
    mkdir((dir_ + "/v").c_str(), 0700);
    mkdir((dir_ + "/l").c_str(), 0700);
    write_file(dir_ + "/docs.rc", "VOLUME_DEVICE = \"" + dir_ + "/v\"\nLOG_DEVICE = \"" + dir_ + "/l\"\n");
    port_ = tqvFreePort();
    ASSERT_GT(port_, 0);
    conf_ = write_conf("sys.rc", "127.0.0.1", port_);
    // The fake service manager.
    notify_path_ = dir_ + "/notify";
    // Bound before any daemon starts, so an early READY=1 waits in the socket's queue. It must not
    // block, because notices() reads until nothing is left.
    notify_fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    // Strictly less, so that at least one zero byte of the cleared address stays behind the path
    // as its end.
    ASSERT_LT(notify_path_.size(), sizeof a.sun_path);
    memcpy(a.sun_path, notify_path_.c_str(), notify_path_.size());
    ASSERT_EQ(bind(notify_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  void TearDown() override {
    for (pid_t p : children_) {
      // Signal 0 only asks whether the process exists. A child that wait_exit reaped is gone and
      // is passed over; one left by a failed assertion is killed and reaped before its folder is
      // removed.
      if (kill(p, 0) == 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    }
    close(notify_fd_);
    scratch_.remove();
  }

  // Each configuration names the same volume DOCS, whatever its port. The refusal test relies on
  // this: a second daemon on another port still meets the first one's volumes.
  std::string write_conf(const std::string& name, const std::string& host, int port,
                         const std::string& extra = "") {
    std::string path = dir_ + "/" + name;
    write_file(path, "VOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" +
                         tqvTestPath("TQV_DATA_DIR") + "\"\nLISTENER = \"" + host + "\", " + std::to_string(port) +
                         "\n" + extra);
    return path;
  }

  // The sanitizer options are handed on so that an instrumented child follows the same settings as
  // the test. getenv gives null for an unset variable, and a std::string must not be built from
  // null.
  std::vector<std::string> env() const {
    return {"XDG_RUNTIME_DIR=" + run_, "NOTIFY_SOCKET=" + notify_path_, "HOME=" + dir_,
            "ASAN_OPTIONS=" + std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : ""),
            "UBSAN_OPTIONS=" + std::string(getenv("UBSAN_OPTIONS") ? getenv("UBSAN_OPTIONS") : "")};
  }

  // Each started child is noted for TearDown at once, so an assertion that fails later cannot
  // leave it running. Output is appended, so runs that share a file add to each other's text.
  pid_t start(const std::vector<std::string>& args, const std::string& out) {
    std::vector<std::string> argv = {tqvTestPath("TQV_ENGINED_PROGRAM")};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t p = tqvSpawn(argv, env(), dir_, out, TqvSpawnOut::kAppendWithStderr);
    if (p > 0) children_.push_back(p);
    return p;
  }
  // Runs the program to its end; its exit status.
  int run(const std::vector<std::string>& args, const std::string& out, int wait_ms = 30000) {
    pid_t p = start(args, out);
    return p > 0 ? wait_exit(p, wait_ms) : -1;
  }

  // The service manager's messages so far, one a line.
  std::string notices() {
    char b[256];
    ssize_t n;
    while ((n = recv(notify_fd_, b, sizeof b, 0)) > 0) heard_ += std::string(b, static_cast<size_t>(n)) + "\n";
    return heard_;
  }
  // Searches all that was heard since the last clear, not just new messages, so an old READY=1
  // satisfies it at once.
  bool wait_notice(const std::string& what, int wait_ms = 30000) {
    for (int waited = 0; waited < wait_ms; waited += 20) {
      if (notices().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string pid_file() const { return run_ + "/tqv/tqv-engined-" + std::to_string(port_) + ".pid"; }

  // A daemon started on the configuration, answering.
  pid_t start_daemon(const std::string& out) {
    pid_t p = start({"--conf", conf_}, out);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return the pid.
    EXPECT_GT(p, 0);
    EXPECT_TRUE(wait_notice("READY=1")) << read_file(out);
    return p;
  }

  TqvScratchDir scratch_;
  std::string dir_, run_, conf_, notify_path_, heard_;
  int port_ = 0;
  int notify_fd_ = -1;
  std::vector<pid_t> children_;
};

TEST_F(Engined, EachWayToStopEndsInOrder) {
  enum class Way { Stop, Term, Int, StopCommand };
  // The four rounds share one port, one configuration and one set of volumes, so each start also
  // shows that the stop before it released them.
  for (Way way : {Way::Stop, Way::Term, Way::Int, Way::StopCommand}) {
    SCOPED_TRACE(static_cast<int>(way));
    // Without this, the READY=1 and STOPPING=1 of the round before would pass for this one's.
    heard_.clear();
    std::string out = dir_ + "/out-" + std::to_string(static_cast<int>(way));
    pid_t p = start_daemon(out);
    // Serving: a ping answers, the pid file names the process.
    Reply pong = rpct::call(port_, Req(_OP_API_PING));
    EXPECT_EQ(pong.code, 0);
    // The file must begin with the pid and a space; the space keeps pid 123 from matching a file
    // that names 1234.
    EXPECT_EQ(read_file(pid_file()).rfind(std::to_string(p) + " ", 0), 0u);
    switch (way) {
      case Way::Stop: {
        bool closed = false;
        EXPECT_EQ(rpct::call(port_, Req(_OP_ADMIN_STOP), &closed).code, 0);
        EXPECT_TRUE(closed);
        break;
      }
      case Way::Term:
        kill(p, SIGTERM);
        break;
      case Way::Int:
        kill(p, SIGINT);
        break;
      case Way::StopCommand:
        // The stop command is a process of its own with its own exit status; the daemon's end is
        // awaited separately below.
        EXPECT_EQ(run({"--conf", conf_, "--stop"}, dir_ + "/stop-out"), 0) << read_file(dir_ + "/stop-out");
        break;
    }
    EXPECT_EQ(wait_exit(p, 60000), 0) << read_file(out);
    std::string log = read_file(out);
    EXPECT_NE(log.find("listener port " + std::to_string(port_) + " closed."), std::string::npos) << log;
    EXPECT_NE(notices().find("STOPPING=1"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(pid_file()));
    EXPECT_LT(rpct::connect_loopback(port_), 0) << "nothing listens after the stop";
  }
}

TEST_F(Engined, RefusedStartsExitOneAndLeaveTheFirstServing) {
  pid_t first = start_daemon(dir_ + "/first");
  struct Case {
    const char* what;
    std::string conf;
    std::string message;
  };
  // Built after the first daemon is up, since the last message contains its pid. The second and
  // third cases take fresh ports, so that the port in use is not what refuses them.
  const Case cases[] = {
      {"the same port", conf_, "address already in use (127.0.0.1:" + std::to_string(port_) + ") (C185)."},
      {"a listener off loopback", write_conf("wide.rc", "0.0.0.0", tqvFreePort()), "is not a loopback address."},
      {"the same volumes on another port", write_conf("second.rc", "127.0.0.1", tqvFreePort()),
       "being used by process " + std::to_string(first) + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases append to one file, so each needs a message that the earlier ones do not print.
    std::string out = dir_ + "/refused";
    EXPECT_EQ(run({"--conf", c.conf}, out), 1);
    EXPECT_NE(read_file(out).find(c.message), std::string::npos) << read_file(out);
    EXPECT_EQ(rpct::call(port_, Req(_OP_API_PING)).code, 0) << "the first still answers";
  }
  EXPECT_EQ(rpct::call(port_, Req(_OP_ADMIN_STOP)).code, 0);
  EXPECT_EQ(wait_exit(first, 60000), 0);
}

TEST_F(Engined, BadCommandLinesExitTwo) {
  // Missing or empty values, --stop without a configuration, --stop together with --replace, and
  // an unknown option: all are refused as usage, with status 2, apart from the 1 of a failed
  // start.
  const std::vector<std::vector<std::string>> lines = {
      {}, {"--conf"}, {"--conf", ""}, {"--stop"}, {"--conf", conf_, "--stop", "--replace"}, {"--bogus"},
  };
  for (const auto& args : lines) {
    std::string out = dir_ + "/usage";
    EXPECT_EQ(run(args, out), 2) << args.size();
    EXPECT_NE(read_file(out).find("usage: tqv-engined"), std::string::npos);
  }
  // A configuration that cannot be read is a failed start, not a usage
  // error.
  EXPECT_EQ(run({"--conf", dir_ + "/missing.rc"}, dir_ + "/missing"), 1);
  EXPECT_EQ(run({"--conf", dir_ + "/missing.rc", "--stop"}, dir_ + "/missing"), 1);
}

TEST_F(Engined, ReplaceTakesThePortOver) {
  pid_t old = start_daemon(dir_ + "/old");
  // The old daemon's READY=1 is already in heard_ and would end the wait for the new one too
  // early.
  heard_.clear();
  pid_t next = start({"--conf", conf_, "--replace"}, dir_ + "/new");
  ASSERT_GT(next, 0);
  // The old daemon must end by itself with status 0: the test sends it no signal, so its stop
  // comes from the successor.
  EXPECT_EQ(wait_exit(old, 60000), 0) << read_file(dir_ + "/old");
  ASSERT_TRUE(wait_notice("READY=1")) << read_file(dir_ + "/new");
  EXPECT_EQ(rpct::call(port_, Req(_OP_API_PING)).code, 0);
  // Both daemons use the same port and so the same pid file path; after the take-over it must name
  // the successor.
  EXPECT_EQ(read_file(pid_file()).rfind(std::to_string(next) + " ", 0), 0u);
  kill(next, SIGTERM);
  EXPECT_EQ(wait_exit(next, 60000), 0) << read_file(dir_ + "/new");
}

// A fake old daemon on the port: it answers the STOP, then either holds
// the port (silent) or gives its id short (2 bytes).
TEST_F(Engined, ReplaceRefusesAFakeOldDaemon) {
  struct Case {
    bool gives_id;
    const char* message;
  };
  for (const Case& c : {Case{false, "daemon busy."}, Case{true, "remote host not responded (C702)."}}) {
    SCOPED_TRACE(c.message);
    int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // The second case binds the same port shortly after the first; without this option,
    // connections still in TIME_WAIT could make bind fail.
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(ls, 8), 0);
    std::thread fake([&] {
      int fd = accept(ls, nullptr, nullptr);
      std::string in;
      // Takes the 12 bytes of the request before answering.
      rpct::recv_exact(fd, &in, 4 + 8, 10000);
      std::string reply;
      // The first word is the length of the whole reply, itself included: three words of 4 bytes
      // and one closing byte make 13.
      rpct::put32(&reply, 13);
      rpct::put32(&reply, 0);
      rpct::put32(&reply, 1);
      reply.push_back('\0');
      rpct::send_all(fd, reply);
      close(fd);
      if (c.gives_id) {
        // Frees the port so that the successor can listen on it. In the silent case the socket
        // stays open, the port stays taken and the start ends with "daemon busy."
        close(ls);
        // The successor now holds the port: two bytes of an id, then the end.
        for (int i = 0; i < 100; i++) {
          int s = rpct::connect_loopback(port_);
          if (s >= 0) {
            rpct::send_all(s, std::string("\x01\x02", 2));
            close(s);
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
    });
    std::string out = dir_ + "/replace";
    EXPECT_EQ(run({"--conf", conf_, "--replace"}, out), 1);
    EXPECT_NE(read_file(out).find(c.message), std::string::npos) << read_file(out);
    fake.join();
    // When the thread gave an id it has closed the socket already; a second close could hit a
    // descriptor that was opened since. The join above makes sure the thread is done with it.
    if (!c.gives_id) close(ls);
  }
}

// With its descriptors capped (prlimit), more clients than the cap leaves:
// the shortage (EMFILE, met by accept or by the peer check that follows
// it, which then cannot name the owner and closes the connection) is
// logged, the listener lives, and once the clients are gone it answers.
TEST_F(Engined, RunningOutOfDescriptorsIsLoggedAndTheListenerLives) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
  // The kernel asks for 128 descriptors above its open-file table (30 in
  // the product's profile); the cap stays below RPC_PENDING_MAX clients.
  const int cap = 30 + 128;
  std::string out = dir_ + "/capped";
  // prlimit sets the soft and hard limit and then becomes the program by exec, so p is the
  // daemon's own pid and the SIGTERM at the end reaches it. start() always puts the daemon's path
  // first, hence the direct spawn and the entry in children_ by hand.
  std::vector<std::string> argv = {"/usr/bin/prlimit", "--nofile=" + std::to_string(cap) + ":" + std::to_string(cap),
                                   tqvTestPath("TQV_ENGINED_PROGRAM"), "--conf", conf_};
  pid_t p = tqvSpawn(argv, env(), dir_, out, TqvSpawnOut::kAppendWithStderr);
  ASSERT_GT(p, 0);
  children_.push_back(p);
  ASSERT_TRUE(wait_notice("READY=1")) << read_file(out);
  std::vector<int> clients;
  // 158 + 64 = 222 connections, more than the daemon could hold even if it had no other descriptor
  // open. They stay open until the shortage is in the log.
  for (int i = 0; i < cap + 64; i++) {
    int fd = rpct::connect_loopback(port_);
    if (fd >= 0) clients.push_back(fd);
  }
  bool logged = false;
  for (int waited = 0; waited < 20000 && !logged; waited += 50) {
    logged = read_file(out).find("(Too many open files)") != std::string::npos;
    if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(logged) << read_file(out);
  for (int fd : clients) close(fd);
  Reply pong;
  // The daemon has to notice the closed connections before it has descriptors again, so the ping
  // is repeated for up to 100 tries.
  for (int i = 0; i < 100 && pong.code != 0; i++) {
    pong = rpct::call(port_, Req(_OP_API_PING));
    if (pong.code != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(pong.code, 0) << read_file(out);
  kill(p, SIGTERM);
  EXPECT_EQ(wait_exit(p, 60000), 0) << read_file(out);
}

TEST_F(Engined, UnitFileVerifies) {
  std::string unit = read_file(std::string(tqvTestPath("TQV_SOURCE_DIR")) + "/hosts/tqv-engined.service.in");
  ASSERT_NE(unit.find("Type=notify"), std::string::npos);
  size_t at = unit.find("@TQV_BIN@");
  ASSERT_NE(at, std::string::npos);
  std::string bin = std::filesystem::path(tqvTestPath("TQV_ENGINED_PROGRAM")).parent_path().string();
  // 9 is the length of the placeholder @TQV_BIN@. The folder put in its place is the one that
  // holds the built program, so the unit names a path that exists.
  unit.replace(at, 9, bin);
  std::string path = dir_ + "/tqv-engined.service";
  write_file(path, unit);
  // Comes after the checks on the template, so those hold on machines without systemd-analyze too.
  if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "no systemd-analyze";
  std::string out = dir_ + "/verify";
  pid_t p = tqvSpawn({"/usr/bin/systemd-analyze", "verify", "--user", path},
                     {"XDG_RUNTIME_DIR=" + run_, "HOME=" + dir_, "PATH=/usr/bin:/bin"}, dir_, out,
                     TqvSpawnOut::kAppendWithStderr);
  ASSERT_GT(p, 0);
  // This child is not in children_; wait_exit itself kills and reaps it if it runs past the
  // minute.
  EXPECT_EQ(wait_exit(p, 60000), 0) << read_file(out);
}

}  // namespace
