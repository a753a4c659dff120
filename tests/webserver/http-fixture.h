// A running HTTP server on 127.0.0.1 at a free port, over a temporary
// document root, with stub page entries that record what they were asked;
// a raw client that sends bytes and reads the answer until the server
// closes (or a wait of real time runs out, so no test hangs); and a test
// base with an empty registry of its own.
#ifndef TESTS_WEBSERVER_HTTP_FIXTURE_H
#define TESTS_WEBSERVER_HTTP_FIXTURE_H

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "platform/registry/reg-store.h"
#include "tests/tqv-test-scratch.h"
#include "webserver/http-server.h"
#include "webserver/page-connection.h"

namespace httptest {

inline void writeFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  ssize_t n = write(fd, bytes.data(), bytes.size());
  (void)n;
  close(fd);
}

// receiveBuffer: when not 0, the client's receive buffer, set before the
// connection so that its window stays that small.
inline int connectTo(int port, int receiveBuffer = 0) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (receiveBuffer > 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// A client whose small receive window keeps most of an answer on the
// server's side: the socket, or -1.
constexpr int kSmallWindow = 4096;
inline int connectSmallWindow(int port) { return connectTo(port, kSmallWindow); }

inline void sendText(int s, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Everything the server sends until it closes, or until waitMs of real time
// pass without its close.
inline std::string readAll(int s, int waitMs = 5000, bool* closed = nullptr) {
  std::string out;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  if (closed != nullptr) *closed = false;
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) return out;
    pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[65536];
    ssize_t n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) {
      if (closed != nullptr) *closed = true;
      return out;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

// One parsed answer.
struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string raw;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has(const std::string& name) const { return headers.count(name) != 0; }
};

inline Answer parseAnswer(const std::string& raw) {
  Answer a;
  a.raw = raw;
  size_t end = raw.find("\r\n\r\n");
  if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) return a;
  a.status = atoi(raw.c_str() + 9);
  size_t pos = raw.find("\r\n") + 2;
  while (pos < end) {
    size_t eol = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, eol - pos);
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    a.headers[name] = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
    pos = eol + 2;
  }
  a.body = raw.substr(end + 4);
  return a;
}

// What the stub page entries saw.
struct EntryLog {
  std::mutex mutex;
  std::string lastEntry;
  std::string cgiMode;
  std::string q;
  bool fromBody = false;
};
inline EntryLog& entryLog() {
  static EntryLog log;
  return log;
}
inline int recordEntry(const char* name, PageConnection& c) {
  EntryLog& log = entryLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.lastEntry = name;
  log.cgiMode = c.getParam("cgi_mode");
  log.q = c.getParam("q");
  log.fromBody = c.paramsFromBody();
  c.addHeader("Content-Type", "text/html; charset=euc-kr");
  c.setBodyText(("page " + std::string(name) + " mode " + log.cgiMode).c_str());
  c.setBodyKind(BODY_MEMORY);
  return 200;
}

inline HttpEntries stubEntries() {
  HttpEntries e;
  e.runRequest = [](PageConnection& c) { return recordEntry("run", c); };
  e.clientRequest = [](PageConnection& c) { return recordEntry("client", c); };
  e.serverRequest = [](PageConnection& c) { return recordEntry("server", c); };
  e.xslSet = [](char*, const char*) { return 200; };
  return e;
}

// The registry of a test is an empty one of its own, so that no setting of
// the machine (a shared server, a logo folder) is read.
class OwnRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registryDir_.make("http"));
    registryRoot_ = registryDir_.path();
    reg_set_root(registryRoot_.c_str());
  }
  void TearDown() override { reg_set_root(nullptr); }

 private:
  TqvScratchDir registryDir_;
  std::string registryRoot_;
};

// A server with a fresh root; the peer check is on unless a test says.
class ServerFixture {
 public:
  // cgiFolder: a folder of that name is made under the root and set as
  // the CGI folder.
  explicit ServerFixture(int workers = 4, int checks = CHECK_ALL, HttpEntries entries = stubEntries(),
                         const std::string& iconFolder = "", const std::string& cgiFolder = "") {
    root = rootDir.path();
    char errbuf[HTTP_ERRBUF_SIZE] = "";
    ok = server.init(errbuf, "127.0.0.1", 0, workers) == 0 && server.setRoot(errbuf, root.c_str()) == 0;
    server.setEntries(entries);
    server.setCheckFlags(checks);
    server.setIconFolder(iconFolder);
    if (!cgiFolder.empty()) {
      mkdir((root + "/" + cgiFolder).c_str(), 0755);
      ok = ok && server.setCgiFolder((root + "/" + cgiFolder).c_str()) == 0;
    }
    ok = ok && server.start(errbuf) == 0;
    error = errbuf;
    port = server.port();
  }
  ~ServerFixture() {
    char errbuf[HTTP_ERRBUF_SIZE];
    server.stop(errbuf);
    server.release(errbuf);
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  // A GET of target with the usual browser headers and any extra lines.
  std::string get(const std::string& target, const std::string& extra = "", const std::string& method = "GET") const {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nUser-Agent: Mozilla/5.0 (X11; Linux)\r\n" +
           extra + "\r\n";
  }
  Answer exchange(const std::string& request, int waitMs = 5000) const {
    int s = connectTo(port);
    if (s < 0) return Answer();
    sendText(s, request);
    std::string raw = readAll(s, waitMs);
    close(s);
    return parseAnswer(raw);
  }

  TqvScratchDir rootDir{"http"};  // declared first: removed once the server is released
  HttpServer server;
  std::string root;
  std::string error;
  int port = 0;
  bool ok = false;
};

}  // namespace httptest

#endif
