// The other ends a remote link meets in these tests, all on loopback:
// - ScriptedPeer: a listener that takes connections one after another,
//   records each request it reads (magic and packet) and answers with the
//   next byte script: the bytes to send, then close or stay silent;
// - CountingProxy: forwards to a daemon, counts the connections it took,
//   and can cut a connection after a chosen number of reply bytes;
// - EngineProcess: the real tqv-engined on a configuration, started with
//   posix_spawn and stopped with SIGTERM.
// Replies are built with rpct::Req's words (the length word first, no
// magic).
#ifndef TESTS_HWZM_RPC_RPC_PEERS_H
#define TESTS_HWZM_RPC_RPC_PEERS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/hwzm.h"
#include "tests/hwzm-daemon/rpc-test-client.h"
#include "tests/tqv-test-paths.h"
#include "tests/tqv-test-spawn.h"

namespace rpcpeer {

// A reply: length, code, message, then the results the caller adds.
inline rpct::Req reply(int32_t code, const std::string& message = "") {
  rpct::Req r(code);  // the opcode word's place holds the code
  r.t(message);
  return r;
}

inline int listen_loopback(int* port) {
  for (int tries = 0; tries < 20; tries++) {
    int p = tqvFreePort();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(p));
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 64) == 0) {
      *port = p;
      return fd;
    }
    close(fd);
  }
  return -1;
}

// Waits up to ms for fd to be readable.
inline bool readable(int fd, int ms) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

inline bool read_exact(int fd, std::string* out, size_t n, int ms = 10000) {
  while (n > 0) {
    if (!readable(fd, ms)) return false;
    char b[65536];
    ssize_t k = recv(fd, b, n < sizeof b ? n : sizeof b, 0);
    if (k <= 0) return false;
    out->append(b, static_cast<size_t>(k));
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Reads one request (magic, length, rest); the bytes as received.
inline bool read_request(int fd, std::string* out, int ms = 10000) {
  if (!read_exact(fd, out, 8, ms)) return false;
  int32_t length = rpct::get32(*out, out->size() - 4);
  if (length < 8 || length > (64 << 20)) return false;
  return read_exact(fd, out, static_cast<size_t>(length - 4), ms);
}

class ScriptedPeer {
 public:
  // One connection: after each request read, the next reply is sent (a
  // kept-open connection has several); after the last, the connection is
  // closed or kept silent.
  struct Script {
    std::vector<std::string> replies;
    bool close = true;
  };

  ScriptedPeer() { fd_ = listen_loopback(&port_); }
  ~ScriptedPeer() { stop(); }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Queues a one-reply connection.
  void add(const std::string& bytes, bool close = true) { add(Script{{bytes}, close}); }
  void add(Script s) {
    std::lock_guard<std::mutex> g(m_);
    scripts_.push_back(std::move(s));
  }
  // A link's answer to 1000 (link id 7) and a session's to 3000 (handle h).
  void add_link() { add(reply(0).i(7).bytes()); }
  void add_session(int handle = 9) { add(reply(0).i(handle).bytes()); }

  void start() {
    t_ = std::thread([this] { run(); });
  }
  void stop() {
    stopping_ = true;
    if (t_.joinable()) t_.join();
    for (int fd : silent_) close(fd);
    silent_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Every request read so far, magic included, in order.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
  }
  size_t request_count() {
    std::lock_guard<std::mutex> g(m_);
    return requests_.size();
  }
  // The opcode of request i.
  int32_t opcode(size_t i) {
    std::lock_guard<std::mutex> g(m_);
    return i < requests_.size() && requests_[i].size() >= 12 ? rpct::get32(requests_[i], 8) : -1;
  }
  int connections() const { return connections_.load(); }
  // Waits until the peer took n connections (a peer thread may lag).
  bool wait_connections(int n, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 5) {
      if (connections_.load() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  void run() {
    while (!stopping_) {
      if (!readable(fd_, 20)) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      connections_++;
      Script s;
      {
        std::lock_guard<std::mutex> g(m_);
        if (scripts_.empty()) {
          close(c);
          continue;
        }
        s = scripts_.front();
        scripts_.pop_front();
      }
      for (const std::string& bytes : s.replies) {
        std::string req;
        if (!read_request(c, &req, 5000)) break;
        {
          std::lock_guard<std::mutex> g(m_);
          requests_.push_back(req);
        }
        size_t sent = 0;
        while (sent < bytes.size()) {
          ssize_t k = send(c, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
          if (k <= 0) break;
          sent += static_cast<size_t>(k);
        }
      }
      if (s.close) {
        close(c);
      } else {
        silent_.push_back(c);
      }
    }
  }

  int fd_ = -1, port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex m_;
  std::deque<Script> scripts_;
  std::vector<std::string> requests_;
  std::vector<int> silent_;
  std::thread t_;
};

// Forwards every connection to 127.0.0.1:target; counts them. With
// cut_after 0 or above, the first connection is cut (both ends closed)
// once that many of the daemon's bytes have passed.
class CountingProxy {
 public:
  explicit CountingProxy(int target, int64_t cut_after = -1) : target_(target), cut_after_(cut_after) {
    fd_ = listen_loopback(&port_);
  }
  ~CountingProxy() { stop(); }
  int port() const { return port_; }
  int connections() const { return connections_.load(); }
  bool cut() const { return cut_.load(); }
  void start() {
    t_ = std::thread([this] { run(); });
  }
  void stop() {
    stopping_ = true;
    if (t_.joinable()) t_.join();
    for (auto& p : pumps_) p.join();
    pumps_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  void run() {
    while (!stopping_) {
      if (!readable(fd_, 20)) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      int64_t limit = connections_++ == 0 ? cut_after_ : -1;
      int d = rpct::connect_loopback(target_);
      if (d < 0) {
        close(c);
        continue;
      }
      pumps_.emplace_back([this, c, d, limit] { pump(c, d, limit); });
    }
  }
  // a the client, b the daemon.
  void pump(int a, int b, int64_t limit) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buf[65536];
    int64_t passed = 0;
    while (!stopping_) {
      if (poll(p, 2, 20) <= 0) continue;
      bool done = false;
      for (int i = 0; i < 2 && !done; i++) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        size_t room = sizeof buf;
        if (i == 1 && limit >= 0 && static_cast<int64_t>(room) > limit - passed) room = static_cast<size_t>(limit - passed);
        if (room == 0) {
          cut_ = true;
          done = true;
          break;
        }
        ssize_t k = recv(p[i].fd, buf, room, 0);
        if (k <= 0 || send(p[1 - i].fd, buf, static_cast<size_t>(k), MSG_NOSIGNAL) != k) done = true;
        if (i == 1 && k > 0) passed += k;
      }
      if (done) break;
    }
    close(a);
    close(b);
  }

  int target_;
  int64_t cut_after_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stopping_{false}, cut_{false};
  std::atomic<int> connections_{0};
  std::thread t_;
  std::vector<std::thread> pumps_;
};

// tqv-engined on conf, answering on port once start returns true. It gets
// SIGKILL when the thread that started it ends, so that a test that aborts
// or is killed leaves no daemon behind holding its port and folder.
class EngineProcess {
 public:
  ~EngineProcess() { stop(); }
  // extra_env: further "NAME=value" entries of the daemon's environment.
  bool start(const std::string& dir, const std::string& conf, int port, const std::string& out,
             const std::vector<std::string>& extra_env = {}) {
    port_ = port;
    std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + dir, "HOME=" + dir,
        "ASAN_OPTIONS=" + std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : ""),
        "UBSAN_OPTIONS=" + std::string(getenv("UBSAN_OPTIONS") ? getenv("UBSAN_OPTIONS") : "")};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    pid_ = tqvSpawn(
        {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--", tqvTestPath("TQV_ENGINED_PROGRAM"), "--conf", conf}, env,
        dir, out, TqvSpawnOut::kAppendWithStderr);
    if (pid_ <= 0) return false;
    for (int waited = 0; waited < 60000; waited += 50) {
      char err[VRXC_ERROR_BUFFER_SIZE];
      if (VRXC_Ping(err, "127.0.0.1", port, 100) == 0) return true;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int waited = 0; waited < 60000; waited += 20) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace rpcpeer

#endif
