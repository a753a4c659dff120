// The other ends a volume copy meets in these tests, on loopback:
// - StreamPeer: takes one connection a script, reads the request, then
//   sends the script's byte chunks in order while reading (and dropping)
//   whatever the copy sends back (the file exchange's answers), so that
//   the peer never closes on unread bytes (a reset would drop what the
//   copy has not read yet). A chunk may wait for the test's go first;
// - the units of a download stream, written from the protocol's layout:
//   a tagged block is "FINEMOKO" and the bytes, its ints little-endian; a
//   tagged file the tag and one file exchange (size, name, status, bytes).
#ifndef TESTS_HWZM_RPC_COPY_PEERS_H
#define TESTS_HWZM_RPC_COPY_PEERS_H

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/hwzm-rpc/rpc_peers.h"

namespace copypeer {

inline std::string le32(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  char b[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
               static_cast<char>(u >> 24)};
  return std::string(b, 4);
}
inline std::string tagged(const std::string& bytes) { return "FINEMOKO" + bytes; }
inline std::string tagged_int(int32_t v) { return tagged(le32(v)); }
// [int L = text + 1], [text and its NUL].
inline std::string status_pair(const std::string& text) {
  return tagged_int(static_cast<int32_t>(text.size() + 1)) + tagged(text + std::string(1, '\0'));
}
// A whole copy's 20-byte header.
inline std::string entire_header(int32_t rate, int32_t n, int32_t m, int32_t first, int32_t last) {
  return tagged(le32(rate) + le32(n) + le32(m) + le32(first) + le32(last));
}
// A file as its sender sends it once the receiver asked (the receiver's
// block size is not waited for: the peer drops what the copy sends).
inline std::string tagged_file(const std::string& name, const std::string& content) {
  return tagged(le32(static_cast<int32_t>(content.size())) + le32(static_cast<int32_t>(name.size())) + name +
                le32(1) + std::string(1, '\0') + content);
}
// An incremental stream's head after the status pair: check 0 and the five
// source figures.
inline std::string patch_head(int32_t info1, int32_t info2, int32_t last_page, int32_t block_max, int32_t rate = 0) {
  return tagged_int(0) + tagged_int(info1) + tagged_int(info2) + tagged_int(last_page) + tagged_int(block_max) +
         tagged_int(rate);
}
inline std::string patch_block(const std::string& bytes) {
  return tagged_int(static_cast<int32_t>(bytes.size())) + tagged(bytes);
}
inline std::string reply_bytes(int32_t code, const std::string& message = "") {
  return rpcpeer::reply(code, message).bytes();
}

class StreamPeer {
 public:
  struct Chunk {
    std::string bytes;
    bool wait_for_go = false;  // sent only after go()
  };
  struct Script {
    std::vector<Chunk> chunks;
    bool close = true;  // else the connection stays open and silent
  };

  StreamPeer() { fd_ = rpcpeer::listen_loopback(&port_); }
  ~StreamPeer() { stop(); }
  int port() const { return port_; }

  void add(const std::string& bytes, bool close = true) { add(Script{{Chunk{bytes, false}}, close}); }
  void add(Script s) {
    std::lock_guard<std::mutex> g(m_);
    scripts_.push_back(std::move(s));
  }
  void start() {
    t_ = std::thread([this] { run(); });
  }
  void go() {
    std::lock_guard<std::mutex> g(m_);
    go_ = true;
    cv_.notify_all();
  }
  void stop() {
    stopping_ = true;
    go();
    if (t_.joinable()) t_.join();
    for (int fd : silent_) close(fd);
    silent_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
  }

 private:
  // Sends bytes, reading and dropping what comes back meanwhile.
  static bool send_draining(int c, const std::string& bytes) {
    size_t sent = 0;
    char sink[65536];
    while (sent < bytes.size()) {
      pollfd p = {c, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 10000) <= 0) return false;
      if (p.revents & POLLIN) {
        if (recv(c, sink, sizeof sink, MSG_DONTWAIT) == 0) return false;
      }
      if (p.revents & POLLOUT) {
        ssize_t k = send(c, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0) sent += static_cast<size_t>(k);
        else if (k < 0 && errno != EAGAIN) return false;
      }
      if (p.revents & (POLLERR | POLLHUP)) return false;
    }
    return true;
  }
  // Reads until the copy closes its end (at most 10 s).
  static void drain_until_closed(int c) {
    char sink[65536];
    for (int i = 0; i < 500; i++) {
      if (!rpcpeer::readable(c, 20)) continue;
      if (recv(c, sink, sizeof sink, 0) <= 0) return;
    }
  }
  void run() {
    while (!stopping_) {
      if (!rpcpeer::readable(fd_, 20)) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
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
      std::string req;
      if (rpcpeer::read_request(c, &req, 5000)) {
        {
          std::lock_guard<std::mutex> g(m_);
          requests_.push_back(req);
        }
        for (const Chunk& k : s.chunks) {
          if (k.wait_for_go) {
            std::unique_lock<std::mutex> g(m_);
            cv_.wait(g, [&] { return go_ || stopping_.load(); });
            go_ = false;
          }
          if (!send_draining(c, k.bytes)) break;
        }
      }
      if (s.close) {
        // The end of the script is an end of file the copy reads after
        // every byte before it.
        shutdown(c, SHUT_WR);
        drain_until_closed(c);
        close(c);
      } else {
        silent_.push_back(c);
      }
    }
  }

  int fd_ = -1, port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex m_;
  std::condition_variable cv_;
  bool go_ = false;
  std::deque<Script> scripts_;
  std::vector<std::string> requests_;
  std::vector<int> silent_;
  std::thread t_;
};

}  // namespace copypeer

#endif
