// The tests' own engine RPC client, written from the protocol's layout
// (big-endian ints; a text is its count with the NUL, the bytes, the NUL;
// a value is a text and its length int) and not from the daemon's code:
// a request builder, a reply reader, and the socket calls of one-shot and
// kept connections with a time-out on every wait.
#ifndef TESTS_HWZM_DAEMON_RPC_TEST_CLIENT_H
#define TESTS_HWZM_DAEMON_RPC_TEST_CLIENT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rpct {

inline void put32(std::string* s, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  char b[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
               static_cast<char>(u)};
  s->append(b, 4);
}

inline int32_t get32(const std::string& s, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  return static_cast<int32_t>((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]);
}

// A request packet without the magic: length, opcode, fields.
class Req {
 public:
  explicit Req(int32_t opcode) {
    put32(&b_, 0);
    put32(&b_, opcode);
  }
  Req& i(int32_t v) {
    put32(&b_, v);
    return *this;
  }
  Req& t(const std::string& text) {
    put32(&b_, static_cast<int32_t>(text.size() + 1));
    b_ += text;
    b_ += '\0';
    return *this;
  }
  Req& v(const std::string& value) {
    t(value);
    return i(static_cast<int32_t>(value.size()));
  }
  Req& raw(const std::string& bytes) {
    b_ += bytes;
    return *this;
  }
  // The packet with its length word set (or the one given).
  std::string bytes() const {
    std::string out = b_;
    uint32_t n = static_cast<uint32_t>(out.size());
    out[0] = static_cast<char>(n >> 24);
    out[1] = static_cast<char>(n >> 16);
    out[2] = static_cast<char>(n >> 8);
    out[3] = static_cast<char>(n);
    return out;
  }
  // With the magic in front, as it crosses the connection.
  std::string wire() const { return "MOKO" + bytes(); }

 private:
  std::string b_;
};

// A reply packet read in order; bad once a read passes its end.
class Reply {
 public:
  // None came: no code a test could take for an answer.
  Reply() : code(INT32_MIN), bad(true) {}
  explicit Reply(std::string bytes) : b_(std::move(bytes)) {
    length = i();
    code = i();
    message = t();
  }
  int32_t i() {
    if (at_ + 4 > b_.size()) {
      bad = true;
      return 0;
    }
    int32_t v = get32(b_, at_);
    at_ += 4;
    return v;
  }
  std::string t() {
    int32_t n = i();
    if (bad || n < 1 || at_ + static_cast<size_t>(n) > b_.size() || b_[at_ + n - 1] != '\0') {
      bad = true;
      return "";
    }
    std::string s = b_.substr(at_, static_cast<size_t>(n) - 1);
    at_ += static_cast<size_t>(n);
    return s;
  }
  // A value: the text, then its length int.
  std::string v() {
    std::string s = t();
    int32_t n = i();
    if (n != static_cast<int32_t>(s.size())) bad = true;
    return s;
  }
  bool at_end() const { return at_ == b_.size(); }
  const std::string& bytes() const { return b_; }

  int32_t length = 0, code = 0;
  std::string message;
  bool bad = false;

 private:
  std::string b_;
  size_t at_ = 0;
};

// ---- Sockets ----
inline int connect_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Exactly n bytes within wait_ms (real time) in all; false on a close or
// the time-out.
inline bool recv_exact(int fd, std::string* out, size_t n, int wait_ms) {
  out->clear();
  while (out->size() < n) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) != 1) return false;
    char b[65536];
    size_t want = n - out->size() < sizeof b ? n - out->size() : sizeof b;
    ssize_t got = recv(fd, b, want, 0);
    if (got <= 0) return false;
    out->append(b, static_cast<size_t>(got));
  }
  return true;
}

// One reply; an empty one (bad) when none came whole.
inline Reply recv_reply(int fd, int wait_ms = 20000) {
  std::string head, rest;
  if (!recv_exact(fd, &head, 4, wait_ms)) return Reply();
  int32_t n = get32(head, 0);
  if (n < 4 || !recv_exact(fd, &rest, static_cast<size_t>(n) - 4, wait_ms)) return Reply();
  return Reply(head + rest);
}

// Whether the server closed the connection (end of file) within wait_ms,
// with no byte before it.
inline bool closed_silently(int fd, int wait_ms) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, wait_ms) != 1) return false;
  char b;
  return recv(fd, &b, 1, 0) == 0;
}

// A one-shot call: connect, send, read the reply, expect the close.
inline Reply call(int port, const Req& r, bool* closed_after = nullptr) {
  int fd = connect_loopback(port);
  if (fd < 0) return Reply();
  Reply out;
  if (send_all(fd, r.wire())) out = recv_reply(fd);
  if (closed_after) *closed_after = closed_silently(fd, 20000);
  close(fd);
  return out;
}

}  // namespace rpct

#endif
