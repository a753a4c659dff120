// The page benchmarks' server: the product's HttpServer with the page
// entries bound, over a scratch installation root (its registry, app_path,
// the menu order and the product's templates) and the fake index the
// benchmark fills; and one HTTP/1.0 GET to it, as a browser asks a page:
// a new connection a request, read until the server closes.
#ifndef BENCH_PAGE_SERVER_H
#define BENCH_PAGE_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "webserver/http-server.h"
#include "webserver/pages/page-entry.h"
#include "webserver/pages/testing/fake-index-client.h"
#include "webserver/pages/testing/install-templates.h"
#include "websupport/ws-reg.h"

class BenchPageServer {
 public:
  // The scratch root and its registry; the templates of source/html-src.
  // ok() says whether all of it could be made.
  explicit BenchPageServer(const std::string& source) {
    char tmpl[] = "/tmp/tqv-bench-pages-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    root_ = tmpl;
    reg_set_root(root_.c_str());
    reg_set_durable(0);
    SetRegValue("SOFTWARE\\TQV", "app_path", REG_SZ, root_.c_str(), (uint32_t)root_.size() + 1, 0);
    SetRegValue("SOFTWARE\\TQV\\Config\\View", "V4", REG_SZ, "1;2;3;4;5;6;7;8;", 17, 0);
    ok_ = installPageTemplates(source, root_);
  }
  ~BenchPageServer() {
    if (started_) {
      server_.stop(errbuf_);
      server_.release(errbuf_);
    }
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }
  bool ok() const { return ok_; }
  const std::string& root() const { return root_; }
  FakeIndexClient& index() { return index_; }

  // Starts the server with `workers` threads on a free port of 127.0.0.1;
  // false with the reason on standard error.
  bool start(int workers) {
    PageServices services;
    services.index = &index_;
    setPageServices(services);
    HttpEntries entries;
    entries.runRequest = [](PageConnection& c) { return handleRunRequest(c); };
    server_.setEntries(entries);
    if (server_.init(errbuf_, "127.0.0.1", 0, workers) != 0 ||
        server_.setRoot(errbuf_, (root_ + "/html").c_str()) != 0 || server_.start(errbuf_) != 0) {
      fprintf(stderr, "page server: %s\n", errbuf_);
      return false;
    }
    started_ = true;
    return true;
  }
  int port() { return server_.port(); }

 private:
  std::string root_;
  bool ok_ = false;
  bool started_ = false;
  FakeIndexClient index_;
  HttpServer server_;
  char errbuf_[HTTP_ERRBUF_SIZE] = "";
};

// The whole answer (status line, headers and body), or "" when the
// connection failed.
inline std::string httpGet(int port, const std::string& path) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (connect(fd, (struct sockaddr*)&a, sizeof a) == 0) {
    std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nUser-Agent: Mozilla/5.0 (bench)\r\n\r\n";
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == (ssize_t)req.size()) {
      char buf[16384];
      ssize_t n;
      while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, (size_t)n);
    }
  }
  close(fd);
  return out;
}

// The body of an answer of httpGet.
inline std::string httpBody(const std::string& answer) {
  size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

#endif
