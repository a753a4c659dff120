// A one-thread HTTP server for the web fetch's tests, on a loopback
// address other than 127.0.0.1, with the resolver and the followed-link
// check that let a fetch reach it as a host elsewhere.
#ifndef TESTS_WEBSUPPORT_WS_TEST_SERVER_H
#define TESTS_WEBSUPPORT_WS_TEST_SERVER_H

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sys/sy-clock.h"
#include "websupport/ws-sock.h"
#include "websupport/ws-url.h"

// What a test server does with one request: write these bytes, then either
// close or hold the connection open until the client gives up.
struct Reply {
  std::string bytes;
  bool hold = false;
  size_t repeat_tail = 0;  // send the last repeat_tail bytes again and again
  int drip = 0;            // then this many bytes "d", one every drip_ms (clock)
  int64_t drip_ms = 0;
  int64_t delay_ms = 0;    // wait this long (clock) before writing anything
};

// A one-thread HTTP server on a loopback address other than 127.0.0.1,
// answering each path from a table of replies.
class TestServer {
 public:
  explicit TestServer(const char* address) : address_(address) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    EXPECT_EQ(bind(fd_, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<struct sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    EXPECT_EQ(listen(fd_, 16), 0);
    thread_ = std::thread([this] { run(); });
  }
  ~TestServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  std::string base() const { return "http://" + address_ + ":" + std::to_string(port_); }
  void on(const std::string& path, Reply r) {
    std::lock_guard<std::mutex> hold(lock_);
    replies_[path] = std::move(r);
  }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }

 private:
  void run() {
    while (!stop_) {
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      serve(c);
      close(c);
    }
  }
  void serve(int c) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      struct pollfd p = {c, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return;
      ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    std::string path = request.substr(4, request.find(' ', 4) - 4);
    Reply r;
    {
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back(request);
      auto it = replies_.find(path);
      r = it != replies_.end() ? it->second : Reply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
    }
    if (r.delay_ms > 0) sy_sleep_ms(r.delay_ms);
    if (send(c, r.bytes.data(), r.bytes.size(), MSG_NOSIGNAL) < 0) return;
    for (int k = 0; k < r.drip && !stop_; k++) {
      sy_sleep_ms(r.drip_ms);
      if (send(c, "d", 1, MSG_NOSIGNAL) != 1) return;
    }
    if (r.repeat_tail > 0) {
      std::string tail = r.bytes.substr(r.bytes.size() - r.repeat_tail);
      while (!stop_ && send(c, tail.data(), tail.size(), MSG_NOSIGNAL) > 0) {
      }
      return;
    }
    if (r.hold) {
      // Hold the line until the client gives up and closes it.
      while (!stop_) {
        struct pollfd p = {c, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && recv(c, buffer, sizeof buffer, 0) <= 0) return;
      }
    }
  }

  std::string address_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> requests_;
};

// Names of the tests: srv.lan is the server on 127.0.0.2, home.lan this
// host's 127.0.0.1; numeric forms resolve as the system's resolver reads
// them ("0177.0.0.1" and "0x7f.0.0.1" are 127.0.0.1); nothing else
// resolves.
inline int test_resolver(const char* name, char* out) {
  const char* fixed = strcmp(name, "srv.lan") == 0 ? "127.0.0.2" : strcmp(name, "home.lan") == 0 ? "127.0.0.1" : nullptr;
  if (fixed != nullptr) {
    strcpy(out, fixed);
    return 0;
  }
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_NUMERICHOST;
  struct addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0) return -1;
  inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(list->ai_addr)->sin_addr, out, WS_ADDRESS_SIZE);
  freeaddrinfo(list);
  return 0;
}

// The tests' server on 127.0.0.2 stands for a host elsewhere: followed
// links may reach it, and nothing else local.
inline int test_address_check(const char* address) {
  return strcmp(address, "127.0.0.2") == 0 || IsLocalAddress(address) == 0 ? 1 : 0;
}

#endif
