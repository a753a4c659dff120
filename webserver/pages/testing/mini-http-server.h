// A minimal HTTP/1.0 server over PageConnection for the browser harness and
// the page benchmarks, standing in for the product's HTTP server until it
// is linked here: 127.0.0.1 only, one request per connection, a thread per
// connection, the Host check, bounded headers (16 KiB) and form bodies
// (1 MiB), query and urlencoded form parameters, and static files under the
// document root (no ".." or dot names, regular files only).
//
// Routes: "/" runs the start page (cgi_mode 9), "/run.run*" the run entry,
// "/run.client*" and "/run.server*" the external views, and whatever the
// caller adds with addRoute; everything else is a static file.
#ifndef WEBSERVER_PAGES_TESTING_MINI_HTTP_SERVER_H
#define WEBSERVER_PAGES_TESTING_MINI_HTTP_SERVER_H

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webserver/page-connection.h"
#include "webserver/pages/page-services.h"

class MiniHttpServer {
 public:
  // A route's handler: fills the reply through the connection and returns
  // the status.
  using Handler = std::function<int(PageConnection&)>;

  MiniHttpServer(const PageServices& services, std::string docRoot);
  ~MiniHttpServer();
  MiniHttpServer(const MiniHttpServer&) = delete;
  MiniHttpServer& operator=(const MiniHttpServer&) = delete;

  // Binds 127.0.0.1 at `port` (0: a free one) and starts accepting; the
  // port, or -1.
  int start(int port = 0);
  void stop();
  // Requests whose path starts with `prefix` go to the handler.
  void addRoute(const std::string& prefix, Handler handler);

 private:
  void acceptLoop();
  void serve(int fd);

  PageServices services_;
  std::string docRoot_;
  int listenFd_ = -1;
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::pair<std::string, Handler>> routes_;
  std::atomic<int> active_{0};
};

#endif
