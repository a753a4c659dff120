/*
 * Serves canned HTTP answers from a thread of its own, one connection at a time, so a test can
 * play the client from the same process or another. The constructor binds a port and starts run(),
 * which hands an accepted connection to serve(); that reads the request, logs its first line, and
 * sends what the mode or answerFor() supplies before run() closes the socket. The answer tables,
 * the media key and the logged lines are shared with the test's threads and guarded by lock_, so
 * they may be changed while the server runs. stop(), also called by the destructor, ends the
 * thread and then frees the socket.
 */
#include "tests/fake-shared-server/fake-shared-server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// Monotonic, so a change of the system's clock cannot shorten or stretch the deadlines built on
// it.
long long now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// Loops because send() may take only part of a large answer. MSG_NOSIGNAL keeps a client that has
// hung up from killing the process with SIGPIPE; the rest of the answer is then dropped silently.
void send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

// The zeroed sin_port asks the system for a free port, which getsockname() then reads back for
// port_. If the socket or bind fails, no thread is started.
FakeSharedServer::FakeSharedServer(std::string fixtures, Mode mode, int budget, int lifeMs)
    : fixtures_(std::move(fixtures)), mode_(mode), budget_(budget), lifeMs_(lifeMs) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  inet_pton(AF_INET, address(), &a.sin_addr);
  if (listen_ < 0 || bind(listen_, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) return;
  socklen_t n = sizeof a;
  getsockname(listen_, reinterpret_cast<struct sockaddr*>(&a), &n);
  port_ = ntohs(a.sin_port);
  // A closed port: the port was free a moment ago and nothing listens on it.
  if (mode_ == CLOSED_PORT || listen(listen_, 16) != 0) {
    close(listen_);
    listen_ = -1;
    return;
  }
  thread_ = std::thread([this] { run(); });
}

FakeSharedServer::~FakeSharedServer() { stop(); }

// The order matters: the thread is joined before listen_ is closed, so run() never polls a
// descriptor that is gone or reused. A second call finds nothing to join or close.
void FakeSharedServer::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_ >= 0) close(listen_);
  listen_ = -1;
}

void FakeSharedServer::acceptMediaKey(const std::string& key) {
  std::lock_guard<std::mutex> hold(lock_);
  mediaKey_ = key;
}

// Replaces the default fixture file for a key such as "dup" or "search-1"; file is taken relative
// to the fixtures directory and read anew for a request.
void FakeSharedServer::answerWith(const std::string& key, const std::string& file) {
  std::lock_guard<std::mutex> hold(lock_);
  files_[key] = file;
}

// The path must be given without a query, since answerFor() cuts the target at '?' before looking
// it up.
void FakeSharedServer::serveBytes(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  paths_[path] = bytes;
}

// Returns a copy, so the caller can walk it while the thread appends more lines.
std::vector<std::string> FakeSharedServer::requestLines() {
  std::lock_guard<std::mutex> hold(lock_);
  return lines_;
}

void FakeSharedServer::run() {
  const long long end = now_ms() + lifeMs_;
  int answered = 0;
  // The 20 ms poll below bounds how long an idle server takes to notice stop_ or its deadline.
  while (!stop_ && answered < budget_ && now_ms() < end) {
    struct pollfd p = {listen_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    serve(c);
    close(c);
    // Counts accepted connections, even one that closed without sending a request.
    answered++;
  }
  // Out of budget or time: nothing listens any more.
  if (listen_ >= 0) shutdown(listen_, SHUT_RDWR);
}

void FakeSharedServer::serve(int fd) {
  std::string request;
  const long long end = now_ms() + 5000;
  // Reads up to the blank line that ends the headers, giving up at 1 MiB or after five seconds.
  // What arrived by then is still logged and answered.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 1 << 20 && now_ms() < end) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) {
      if (stop_) return;
      continue;
    }
    char piece[4096];
    ssize_t n = recv(fd, piece, sizeof piece, 0);
    if (n <= 0) break;
    request.append(piece, static_cast<size_t>(n));
  }
  std::string line = request.substr(0, request.find("\r\n"));
  {
    // Logged before answering, so a client that has its answer can already find its line in
    // requestLines().
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
  }
  if (mode_ == STALL) {
    // Held until the client gives up (its read ends) or the server stops.
    for (;;) {
      struct pollfd p = {fd, POLLIN, 0};
      int r = poll(&p, 1, 20);
      if (stop_) return;
      if (r > 0) {
        // Incoming bytes are read and thrown away; left unread, they would keep poll() returning
        // at once and hide the client's close.
        char piece[256];
        if (recv(fd, piece, sizeof piece, 0) <= 0) return;
      }
    }
  }
  std::string target;
  size_t sp = line.find(' ');
  // Takes what lies between the first and last space: "GET /run.check*?a=1 HTTP/1.1" gives
  // "/run.check*?a=1". With a single space, the rest of the line is the target.
  if (sp != std::string::npos) target = line.substr(sp + 1, line.rfind(' ') > sp ? line.rfind(' ') - sp - 1 : std::string::npos);
  std::string type = "text/xml";
  std::string body;
  int status = 200;
  if (mode_ == BIG_ANSWER) {
    body = "<?xml version=\"1.0\" encoding=\"euc-kr\"?><ProxyResponse><ResponseInfo><ReturnCode>0</ReturnCode>"
           "</ResponseInfo><DocResult><TotalCount>1</TotalCount><DocItem><FileName>first.txt</FileName>"
           "</DocItem><Summary>";
    body.append(600 * 1024, 'x');
    body += "</Summary></DocResult></ProxyResponse>";
  } else if (mode_ == HTML_PAGE) {
    type = "text/html";
    body = "<html><head><title>Service unavailable</title></head><body>Try later</body></html>";
  } else {
    body = answerFor(target, &type, &status);
    // An unknown path and a missing or empty fixture both arrive here as an empty body and become
    // 404; a 403 set by answerFor() stays.
    if (body.empty() && status == 200) status = 404;
  }
  std::string head = std::string("HTTP/1.1 ") +
                     (status == 200 ? "200 OK" : status == 403 ? "403 Forbidden" : "404 Not Found") +
                     "\r\nContent-Type: " + type + "; charset=euc-kr\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  send_all(fd, head + body);
}

// Paths given to serveBytes() win over the built-in ones. The '*' in those is a literal character,
// and rfind(..., 0) == 0 tests for a prefix.
std::string FakeSharedServer::answerFor(const std::string& target, std::string* type, int* status) {
  std::string key;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto served = paths_.find(target.substr(0, target.find('?')));
    if (served != paths_.end()) {
      *type = "application/xml";
      return served->second;
    }
  }
  if (target.rfind("/run.mul*", 0) == 0) {
    std::string given = decode(parameter(target, "e_skey"));
    std::lock_guard<std::mutex> hold(lock_);
    // With no key set, media requests are refused whatever they carry.
    if (mediaKey_.empty() || given != mediaKey_) {
      *status = 403;
      return std::string();
    }
    *type = "audio/mpeg";
    return "media of " + decode(parameter(target, "open_item"));
  }
  if (target.rfind("/run.check*", 0) == 0) {
    key = "check";
    *type = "text/plain";
  } else if (target.rfind("/run.run*", 0) == 0) {
    std::string mode = parameter(target, "cgi_mode");
    if (mode == "10") {
      key = "dup";
    } else if (mode == "118") {
      key = "tree";
    } else if (mode == "4") {
      key = "preview";
      *type = "text/plain";
    } else {
      // The category goes in undecoded: search_category=2 gives the key "search-2" and, unless
      // answerWith() named another, the file "search-2.xml".
      key = "search-" + parameter(target, "search_category");
    }
  } else {
    return std::string();
  }
  std::string file;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = files_.find(key);
    file = it != files_.end() ? it->second
           : key == "check"   ? "check.txt"
           : key == "preview" ? "preview.txt"
                              : key + ".xml";
  }
  std::string body;
  // The result is ignored because a failed read leaves body empty, which serve() turns into 404.
  read_file(fixtures_ + "/" + file, &body);
  return body;
}

// Accepts a bare target or a whole request line, as the query ends at the first space after '?'.
// The first match wins and its value is returned still encoded; an absent name and an empty value
// look the same.
std::string FakeSharedServer::parameter(const std::string& line, const std::string& name) {
  size_t q = line.find('?');
  if (q == std::string::npos) return std::string();
  size_t end = line.find(' ', q);
  std::string query = line.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
  size_t at = 0;
  while (at <= query.size()) {
    size_t amp = query.find('&', at);
    std::string piece = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    // Comparing with the "=" included from the start of the piece keeps "mode" from matching
    // "cgi_mode=4".
    if (piece.compare(0, name.size() + 1, name + "=") == 0) return piece.substr(name.size() + 1);
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return std::string();
}

// Turns "a%20b+c" into "a b c". A '%' without two hex digits after it is kept as it is, so
// std::stoi never sees text it would throw on.
std::string FakeSharedServer::decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() + 0 && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}
