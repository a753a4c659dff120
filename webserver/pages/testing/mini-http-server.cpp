/*
 * Answers one HTTP request per loopback connection, each on a detached thread. acceptLoop hands
 * the socket to serve, which reads the request into a MiniConnection, checks Host and method, and
 * then picks an added route, a page entry or a file. The chosen handler leaves headers, body and
 * status in that same MiniConnection, and serve builds the reply from it. The threads use the
 * server object, so stop waits until active_ falls to 0.
 */
#include "webserver/pages/testing/mini-http-server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "webserver/pages/page-entry.h"
#include "webserver/pages/testing/connection-rules.h"

namespace {

constexpr size_t MAX_HEADER = 16 * 1024;
constexpr size_t MAX_BODY = 1024 * 1024;
constexpr int IO_TIMEOUT_MS = 5000;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41" becomes 4 * 16 + 1 = 65, the letter A; a % without two hex digits after it, as in "%4",
// stays as it is.
std::string urlDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
               hexValue(s[i + 2]) >= 0) {
      out += (char)(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits at & and = before decoding, so an encoded %26 or %3D stays inside its name or value.
// "a=1&&b" gives a = "1" and an empty b; the empty piece is skipped.
void parsePairs(const std::string& text, std::map<std::string, std::string>& params) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    std::string pair = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string name = urlDecode(pair.substr(0, eq));
      std::string value = eq == std::string::npos ? "" : urlDecode(pair.substr(eq + 1));
      params.emplace(name, value);  // the first of repeated names wins
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
}

std::string lower(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

struct MiniConnection : PageConnection {
  std::map<std::string, std::string> params;
  std::map<std::string, std::string> headers;  // lower-case names
  bool fromBody = false;
  int port = 0;
  std::vector<std::pair<std::string, std::string>> replyHeaders;
  std::string body;
  int status = 0;

  std::string getParam(const char* name) const override {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  }
  int getParamInt(const char* name) const override {
    auto it = params.find(name);
    return it == params.end() ? -1 : requestTextToInt(it->second);
  }
  bool paramsFromBody() const override { return fromBody; }
  std::string getHeader(const char* name) const override {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
  }
  int serverPort() const override { return port; }
  std::string serverOrigin() const override { return "http://127.0.0.1:" + std::to_string(port); }
  bool isCrossSiteRequest() const override { return requestLooksCrossSite(*this); }
  // A CR or LF would start a new line in the reply's head, so it is refused. A name already
  // present, in whatever case, gets the new value instead of a second header.
  int addHeader(const char* name, const char* value) override {
    if (strpbrk(name, "\r\n") || strpbrk(value, "\r\n")) return -1;
    for (auto& h : replyHeaders)
      if (lower(h.first) == lower(name)) {
        h.second = value;
        return 0;
      }
    replyHeaders.emplace_back(name, value);
    return 0;
  }
  void addNoCacheHeaders() override {
    addHeader("Cache-Control", "no-cache, no-store, must-revalidate");
    addHeader("Pragma", "no-cache");
  }
  int setBodyText(const char* text) override {
    body = text;
    return 0;
  }
  int setBodyData(const void* bytes, size_t length) override {
    body.assign((const char*)bytes, length);
    return 0;
  }
  void setBodyKind(int) override {}
  int setStatus(int code) override {
    status = code;
    return code;
  }
  int getStatus() const override { return status; }
};

// False on a timeout, an error or the peer's close; serve then drops the connection without a
// reply.
bool readSome(int fd, std::string& buf) {
  struct pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, IO_TIMEOUT_MS) <= 0) return false;
  char chunk[8192];
  ssize_t n = recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buf.append(chunk, (size_t)n);
  return true;
}

void sendAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    struct pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, IO_TIMEOUT_MS) <= 0) return;
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE. send
    // may take only part of the data, so off advances by what it took.
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += (size_t)n;
  }
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    default: return "Error";
  }
}

const char* contentType(const std::string& path) {
  auto ends = [&](const char* s) {
    size_t n = strlen(s);
    return path.size() >= n && path.compare(path.size() - n, n, s) == 0;
  };
  // The text types name euc-kr because installPageTemplates writes the templates in CP949. The
  // match is case-sensitive: ".HTML" falls through to the last line.
  if (ends(".html")) return "text/html; charset=euc-kr";
  if (ends(".css")) return "text/css; charset=euc-kr";
  if (ends(".js")) return "text/javascript; charset=euc-kr";
  if (ends(".gif")) return "image/gif";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

}  // namespace

MiniHttpServer::MiniHttpServer(const PageServices& services, std::string docRoot)
    : services_(services), docRoot_(std::move(docRoot)) {}

MiniHttpServer::~MiniHttpServer() { stop(); }

void MiniHttpServer::addRoute(const std::string& prefix, Handler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  routes_.emplace_back(prefix, std::move(handler));
}

int MiniHttpServer::start(int port) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return -1;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listenFd_, (struct sockaddr*)&a, sizeof a) != 0 || listen(listenFd_, 128) != 0 ||
      getsockname(listenFd_, (struct sockaddr*)&a, &len) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return -1;
  }
  // getsockname has put the real port in a, which matters when 0 was asked for. port_ is set
  // before the thread starts because serve reads it.
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
  return port_;
}

void MiniHttpServer::stop() {
  if (listenFd_ < 0) return;
  stopping_ = true;
  // Wakes the acceptor's poll. The descriptor is closed only after the join, since a number closed
  // earlier could be reused while acceptLoop still polls it.
  shutdown(listenFd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  close(listenFd_);
  listenFd_ = -1;
  while (active_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void MiniHttpServer::acceptLoop() {
  while (!stopping_) {
    struct pollfd p = {listenFd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the thread exists, so that stop, having joined the acceptor, sees connections
    // whose thread has not run yet.
    active_++;
    std::thread([this, fd] {
      serve(fd);
      close(fd);
      active_--;
    }).detach();
  }
}

void MiniHttpServer::serve(int fd) {
  std::string in;
  size_t headEnd;
  while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
    // The size is tested before each read of up to 8192 bytes, so a head may run past 16384 by one
    // chunk, to at most 24576 bytes.
    if (in.size() > MAX_HEADER || !readSome(fd, in)) return;
  }
  MiniConnection c;
  c.port = port_;
  std::string head = in.substr(0, headEnd);
  std::string body = in.substr(headEnd + 4);
  size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  // at stands on the CRLF before a header line, hence the + 2. Lines without a colon are skipped,
  // and a repeated header keeps its last value.
  for (size_t at = lineEnd; at != std::string::npos && at < head.size();) {
    size_t next = head.find("\r\n", at + 2);
    std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      c.headers[lower(line.substr(0, colon))] = value;
    }
    at = next;
  }
  // "GET /a HTTP/1.0" has spaces at 3 and 6, so the target is the 2 characters from 4. With a
  // single space the length wraps to npos and the target runs to the end.
  size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
  std::string method = requestLine.substr(0, sp1);
  std::string target = sp1 == std::string::npos ? "" : requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string port = std::to_string(port_);
  std::string host = lower(c.getHeader("Host"));
  int status = 0;
  // A missing Host reads as empty and gets 403 too.
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) status = 403;
  size_t q = target.find('?');
  std::string path = target.substr(0, q);
  std::string query = q == std::string::npos ? "" : target.substr(q + 1);
  if (status == 0 && method == "POST") {
    // A missing Content-Length converts to 0, an empty form.
    long length = strtol(c.getHeader("Content-Length").c_str(), nullptr, 10);
    if (length < 0 || (size_t)length > MAX_BODY) status = 400;
    while (status == 0 && body.size() < (size_t)length)
      if (!readSome(fd, body)) return;
    if (status == 0) {
      // Drops bytes received beyond the declared length. A POST takes its parameters from the body
      // alone; its query is not parsed.
      body.resize((size_t)length);
      parsePairs(body, c.params);
      c.fromBody = true;
    }
  } else if (status == 0 && method != "GET") {
    status = 400;
  }
  if (status == 0 && !c.fromBody) parsePairs(query, c.params);
  if (status == 0) {
    Handler handler;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // No break: the last added of several matching prefixes wins. The handler is copied so that
      // it runs without lock_, and it comes before the built-in paths.
      for (auto& r : routes_)
        if (path.compare(0, r.first.size(), r.first) == 0) handler = r.second;
    }
    if (handler) {
      status = handler(c);
    } else if (path == "/") {
      c.params.clear();
      c.fromBody = false;
      c.params["cgi_mode"] = "9";
      status = handleRunRequest(c, services_);
    } else if (path.rfind("/run.run", 0) == 0) {
      status = handleRunRequest(c, services_);
    } else if (path.rfind("/run.client", 0) == 0) {
      status = handleClientRequest(c, services_);
    } else if (path.rfind("/run.server", 0) == 0) {
      status = handleServerRequest(c, services_);
    } else {
      status = 404;
      // "/." covers both ".." steps and dot names. The path is not percent-decoded, so the test
      // sees the same text that open gets.
      bool safe = path.size() > 1 && path.find("/.") == std::string::npos;
      int file = safe ? open((docRoot_ + path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
      struct stat st;
      if (file >= 0 && fstat(file, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string data((size_t)st.st_size, '\0');
        // A short read leaves the 404 in place; an empty file reads 0 of 0 bytes and is answered
        // with 200.
        if (pread(file, data.data(), data.size(), 0) == (ssize_t)data.size()) {
          c.body = std::move(data);
          c.addHeader("Content-Type", contentType(path));
          status = 200;
        }
      }
      if (file >= 0) close(file);
    }
  }
  // A status set on the connection takes precedence over the one the handler returned.
  if (c.status != 0) status = c.status;
  std::string out = "HTTP/1.0 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (auto& h : c.replyHeaders) out += h.first + ": " + h.second + "\r\n";
  out += "Content-Length: " + std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n";
  out += c.body;
  sendAll(fd, out);
}
