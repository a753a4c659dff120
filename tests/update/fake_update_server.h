// A stand-in for the update server: the four scripts answered from a
// signed fixture tree, on 127.0.0.1 at a port the system picks.
//
//   Update.cgi                    checkAnswer ("OK\r\n": an update)
//   Update2.cgi ... Command=LIST  "OK", the version, then each listed file
//                                 ("\" between folders) and its size, tabs
//                                 between; the tree's update.manifest and
//                                 update.sig among them
//   Update2.cgi ... Command=FILE  the listed file's bytes (a test may
//                                 replace a body, drop or add a listed name)
//   Update3.cgi, ErrorLog.cgi     "OK"
//
// Invariants: every request line is recorded before it is answered; it
// answers at most its request budget and lives at most its life time, then
// stops by itself, so a test that goes wrong ends instead of hanging.
#ifndef TESTS_UPDATE_FAKE_UPDATE_SERVER_H
#define TESTS_UPDATE_FAKE_UPDATE_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/update/update_fixture.h"

class FakeUpdateServer {
 public:
  // tree: the signed fixture tree; version: the list's version.
  FakeUpdateServer(std::string tree, std::string version, int budget = 100, int lifeMs = 60000)
      : tree_(std::move(tree)), version_(std::move(version)), budget_(budget), lifeMs_(lifeMs) {
    for (auto it = std::filesystem::recursive_directory_iterator(tree_);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      std::string rel = std::filesystem::relative(it->path(), tree_).generic_string();
      std::string listed = rel;
      for (char& c : listed)
        if (c == '/') c = '\\';
      files_[listed] = upfx::readFile(it->path());
      order_.push_back(listed);
    }
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, (sockaddr*)&a, sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd_, (sockaddr*)&a, &n);
    port_ = ntohs(a.sin_port);
    listen(fd_, 16);
    thread_ = std::thread([this] { run(); });
  }
  ~FakeUpdateServer() { stop(); }
  FakeUpdateServer(const FakeUpdateServer&) = delete;
  FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // The answer of the check.
  void checkAnswer(const std::string& body) { check_ = body; }
  // The bytes served for a listed name (the list keeps its listed size).
  void serveInstead(const std::string& listed, const std::string& bytes) { instead_[listed] = bytes; }
  // The list's whole answer instead of the tree's.
  void listWith(const std::string& body) { list_ = body; }
  // The list leaves a name out, or names one more (with its size).
  void unlist(const std::string& listed) { unlisted_.push_back(listed); }
  void listAlso(const std::string& listed, const std::string& bytes) {
    files_[listed] = bytes;
    order_.push_back(listed);
  }
  std::vector<std::string> requestLines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  // The request lines' targets after the scripts' folder.
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (const std::string& l : requestLines()) {
      size_t at = l.find("/Update/");
      out.push_back(at == std::string::npos ? l : l.substr(at + 8, l.rfind(' ') - at - 8));
    }
    return out;
  }
  // A query value, still percent-encoded.
  static std::string parameter(const std::string& target, const std::string& name) {
    size_t q = target.find('?');
    if (q == std::string::npos) return "";
    std::string query = "&" + target.substr(q + 1);
    size_t at = query.find("&" + name + "=");
    if (at == std::string::npos) return "";
    at += name.size() + 2;
    return query.substr(at, query.find('&', at) - at);
  }

 private:
  std::string listAnswer() {
    std::string out = "OK\t" + version_;
    for (const std::string& listed : order_) {
      bool gone = false;
      for (const std::string& u : unlisted_) gone = gone || u == listed;
      if (!gone) out += "\t" + listed + "\t" + std::to_string(files_[listed].size());
    }
    return out + "\r\n";
  }
  std::string answerFor(const std::string& target) {
    if (target.find("/Update.cgi?") != std::string::npos) return check_;
    if (target.find("/Update2.cgi?") != std::string::npos) {
      std::string command = parameter(target, "Command");
      if (command == "LIST") return list_.empty() ? listAnswer() : list_;
      std::string listed = parameter(target, "FILE");
      if (instead_.count(listed)) return instead_[listed];
      if (files_.count(listed)) return files_[listed];
      return "";
    }
    return "OK";
  }
  void run() {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifeMs_);
    int served = 0;
    while (!stop_ && served < budget_ && std::chrono::steady_clock::now() < end) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      served++;
      serve(c);
      close(c);
    }
  }
  void serve(int c) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd p = {c, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return;
      ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, (size_t)n);
    }
    std::string line = request.substr(0, request.find("\r\n"));
    {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(line);
    }
    std::string target = line.substr(4, line.rfind(' ') - 4);
    std::string body = answerFor(target);
    bool file = parameter(target, "Command") == "FILE";
    std::string answer = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
                         (file ? "application/octet-stream" : "text/plain") + "\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
  }

  std::string tree_, version_;
  int budget_, lifeMs_;
  int fd_ = -1;
  int port_ = 0;
  std::string check_ = "OK\r\n", list_;
  std::map<std::string, std::string> files_, instead_;
  std::vector<std::string> order_, unlisted_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

#endif
