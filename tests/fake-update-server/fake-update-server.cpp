/*
 * Serves a fixture tree over HTTP on loopback from a thread of its own. The constructor reads the
 * tree into memory, binds a port and starts run, which takes one connection at a time and hands it
 * to serve. There the request line is recorded, the observer is called, answerFor picks the body,
 * and the bytes go out at once or through sendTrickled. The setters and the server thread share
 * the answer tables under lock_, so a change made between two requests counts from the next one.
 * stop, which the destructor calls too, raises a flag and joins the thread.
 */
#include "tests/fake-update-server/fake-update-server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr int kBacklog = 16;
constexpr int kPollMs = 20;
constexpr int kRequestWaitMs = 2000;
constexpr size_t kRequestMost = 65536;
constexpr char kFolderPath[] = "/onlineupdate/tqv/Update/";

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The -1 for other characters lets decode tell a broken escape from a real one.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

FakeUpdateServer::FakeUpdateServer(std::string tree, std::string version, int budget, int lifeMs, Mode mode)
    : tree_(std::move(tree)), version_(std::move(version)), budget_(budget), lifeMs_(lifeMs) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::recursive_directory_iterator(tree_)) {
    if (!e.is_regular_file()) continue;
    std::string listed = fs::relative(e.path(), tree_).generic_string();
    // "sub/a.txt" is kept as "sub\a.txt", the form the list sends, and the same string is the key
    // in files_.
    std::replace(listed.begin(), listed.end(), '/', '\\');
    files_[listed] = readWhole(e.path().string());
    order_.push_back(listed);
  }
  // A directory is walked in no set order; sorting makes the list the same on every run.
  std::sort(order_.begin(), order_.end());
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0 here, so the system picks a free port, and getsockname reads back which
  // one it was.
  bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
  port_ = ntohs(a.sin_port);
  if (mode == CLOSED_PORT) {
    // The port was this server's a moment ago; nothing listens on it now.
    close(fd_);
    // With -1 here and no thread started, a later stop has nothing to join and does not close the
    // descriptor number a second time.
    fd_ = -1;
    return;
  }
  listen(fd_, kBacklog);
  // Set before the thread starts, so that the thread can read it without the lock.
  end_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifeMs_);
  thread_ = std::thread([this] { run(); });
}

FakeUpdateServer::~FakeUpdateServer() { stop(); }

std::string FakeUpdateServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeUpdateServer::stop() {
  stop_ = true;
  // The join comes before fd_ is touched, because run polls the socket and closes it itself. It
  // can take about two seconds when a client has connected but sends nothing.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void FakeUpdateServer::checkAnswer(const std::string& body) {
  std::lock_guard<std::mutex> hold(lock_);
  check_ = body;
}

void FakeUpdateServer::listWith(const std::string& body) {
  std::lock_guard<std::mutex> hold(lock_);
  // An empty body brings the tree's own list back, since answerFor takes an empty list_ to mean
  // that none was set.
  list_ = body;
}

void FakeUpdateServer::serveInstead(const std::string& listed, const std::string& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  instead_[listed] = bytes;
}

void FakeUpdateServer::unlist(const std::string& listed) {
  std::lock_guard<std::mutex> hold(lock_);
  unlisted_.push_back(listed);
}

void FakeUpdateServer::listAlso(const std::string& listed, const std::string& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  files_[listed] = bytes;
  // Added names follow the sorted ones in the order they were added. A name already in the tree
  // would be listed twice, both times with the new size.
  order_.push_back(listed);
}

void FakeUpdateServer::listSize(const std::string& listed, long long size) {
  std::lock_guard<std::mutex> hold(lock_);
  sizes_[listed] = size;
}

void FakeUpdateServer::trickle(const std::string& listed, int intervalMs) {
  std::lock_guard<std::mutex> hold(lock_);
  trickled_[listed] = intervalMs;
}

void FakeUpdateServer::onRequest(std::function<void(const std::string& line)> seen) {
  std::lock_guard<std::mutex> hold(lock_);
  seen_ = std::move(seen);
}

std::string FakeUpdateServer::trickleEnd() {
  std::lock_guard<std::mutex> hold(lock_);
  return trickleEnd_;
}

std::vector<std::string> FakeUpdateServer::requestLines() {
  std::lock_guard<std::mutex> hold(lock_);
  return lines_;
}

// "GET /onlineupdate/tqv/Update/Update.cgi?a=1 HTTP/1.1" becomes "Update.cgi?a=1"; a line without
// the folder is kept whole.
std::vector<std::string> FakeUpdateServer::requests() {
  std::vector<std::string> out;
  for (const std::string& l : requestLines()) {
    size_t at = l.find(kFolderPath);
    size_t end = l.rfind(' ');
    if (at == std::string::npos || end == std::string::npos || end < at) {
      out.push_back(l);
      continue;
    }
    // sizeof counts the closing NUL, hence the 1. The folder holds no blank, so a last blank
    // behind its start is also behind its end, and the length cannot go below zero.
    at += sizeof kFolderPath - 1;
    out.push_back(l.substr(at, end - at));
  }
  return out;
}

std::string FakeUpdateServer::parameter(const std::string& target, const std::string& name) {
  size_t q = target.find('?');
  if (q == std::string::npos) return "";
  std::string query = target.substr(q + 1);
  size_t blank = query.find(' ');
  if (blank != std::string::npos) query.resize(blank);
  // The leading "&" lets the first parameter match like the others and keeps a name from matching
  // the tail of a longer one: "FILE" is not found in "&XFILE=a".
  query = "&" + query;
  size_t at = query.find("&" + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  // For the last parameter find gives npos; the difference is still huge, and substr stops at the
  // end of the text.
  return query.substr(at, query.find('&', at) - at);
}

// "a%20b+c" becomes "a b c"; a broken escape such as "%zz" or a closing "%4" stays as it is.
std::string FakeUpdateServer::decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The caller holds lock_. A tree with one file of five bytes gives "OK", a tab, the version, a
// tab, "a.txt", a tab, "5" and the line end.
std::string FakeUpdateServer::listAnswer() {
  std::string out = "OK\t" + version_;
  for (const std::string& listed : order_) {
    if (std::find(unlisted_.begin(), unlisted_.end(), listed) != unlisted_.end()) continue;
    auto size = sizes_.find(listed);
    long long n = size != sizes_.end() ? size->second : static_cast<long long>(files_[listed].size());
    out += "\t" + listed + "\t" + std::to_string(n);
  }
  return out + "\r\n";
}

std::string FakeUpdateServer::answerFor(const std::string& target) {
  if (target.find("/Update.cgi?") != std::string::npos) return check_;
  if (target.find("/Update2.cgi?") != std::string::npos) {
    if (parameter(target, "Command") == "LIST") return list_.empty() ? listAnswer() : list_;
    std::string listed = parameter(target, "FILE");
    // Replaced bytes win over the tree's, while listAnswer still counts the size from files_.
    if (instead_.count(listed)) return instead_[listed];
    auto f = files_.find(listed);
    return f != files_.end() ? f->second : "";
  }
  return "OK";
}

void FakeUpdateServer::run() {
  int served = 0;
  while (!stop_ && served < budget_ && std::chrono::steady_clock::now() < end_) {
    pollfd p = {fd_, POLLIN, 0};
    // The short wait lets the loop look at stop_ and the end of its life even when no client
    // comes.
    if (poll(&p, 1, kPollMs) <= 0) continue;
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // Counted before the request is read, so a connection that sends nothing uses up budget too.
    served++;
    serve(c);
    close(c);
  }
  // Past its budget or its life nothing listens any more.
  close(fd_);
  fd_ = -1;
}

void FakeUpdateServer::serve(int c) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kRequestMost) {
    pollfd p = {c, POLLIN, 0};
    // The wait starts anew for each piece received; a client silent for longer is dropped, and no
    // line is recorded for it.
    if (poll(&p, 1, kRequestWaitMs) <= 0) return;
    ssize_t n = recv(c, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  std::string line = request.substr(0, request.find("\r\n"));
  std::function<void(const std::string&)> seen;
  {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
    seen = seen_;
  }
  // Called on a copy and outside the lock: the observer may call requestLines or a setter, which
  // take lock_ themselves and would otherwise deadlock.
  if (seen) seen(line);
  std::string body;
  int trickleMs = 0;
  bool file = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    size_t blank = line.find(' '), last = line.rfind(' ');
    std::string target = blank == std::string::npos || last <= blank ? "" : line.substr(blank + 1, last - blank - 1);
    body = answerFor(target);
    file = parameter(target, "Command") == "FILE";
    auto t = trickled_.find(parameter(target, "FILE"));
    if (file && t != trickled_.end()) trickleMs = t->second;
  }
  std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
                     (file ? "application/octet-stream" : "text/plain") +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  if (trickleMs > 0) {
    sendTrickled(c, head, body, trickleMs);
    return;
  }
  std::string answer = head + body;
  size_t sent = 0;
  while (sent < answer.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has
    // left into an error instead of a SIGPIPE that ends the process.
    ssize_t n = send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void FakeUpdateServer::sendTrickled(int c, const std::string& head, const std::string& body, int intervalMs) {
  auto ended = [&](const char* how) {
    std::lock_guard<std::mutex> hold(lock_);
    trickleEnd_ = how;
  };
  if (send(c, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) return ended("client left");
  for (size_t i = 0; i < body.size(); i++) {
    // A client that gave up closes its end: the socket turns readable (at
    // its end of file) before the next byte is due.
    for (int waited = 0; waited < intervalMs; waited += kPollMs) {
      if (stop_ || std::chrono::steady_clock::now() >= end_) return ended("server stopped");
      pollfd p = {c, POLLIN, 0};
      char b;
      // An interval is waited in steps of at most kPollMs, 50 ms as 20, 20 and 10, so that a stop
      // or a departed client is noticed long before a slow byte is due.
      if (poll(&p, 1, std::min(kPollMs, intervalMs - waited)) > 0 && recv(c, &b, 1, MSG_DONTWAIT) <= 0)
        return ended("client left");
    }
    if (send(c, body.data() + i, 1, MSG_NOSIGNAL) != 1) return ended("client left");
  }
  ended("sent whole");
}
