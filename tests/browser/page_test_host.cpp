// The browser harness's test host: the page layer behind the minimal test
// server on 127.0.0.1, the fake indexing engine, a fake launcher window
// socket that records the codes it gets, and a scratch installation root.
//
//   page_test_host ROOT
//
// ROOT holds html/ (the built templates); the host writes its registry
// there and sets app_path to it. It prints "PORT <n>" once it listens and
// runs until its standard input closes. Routes of its own, for the test
// program only: "/__test/set" (key, name, value, scramble), "/__test/state"
// (L1's state word, whether L2 holds a hash, the launcher's codes), and a
// stand-in results page for cgi_mode 0 (html/test_results.html).
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "platform/window/win-socket.h"
#include "webserver/pages/page-factory.h"
#include "webserver/pages/testing/fake-index-client.h"
#include "webserver/pages/testing/mini-http-server.h"
#include "websupport/ws-lockhash.h"
#include "websupport/ws-lockstate.h"
#include "websupport/ws-reg.h"

namespace {

std::mutex g_codesLock;
std::vector<uint32_t> g_codes;

// The launcher's window "TQV": takes each notice, records its code, answers 0.
void fakeLauncher(int listenFd) {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    uint32_t code = 0;
    std::string data;
    if (win_read_copydata(fd, 2000, &code, &data) == 0) {
      {
        std::lock_guard<std::mutex> hold(g_codesLock);
        g_codes.push_back(code);
      }
      win_write_answer(fd, 0, 2000);
    }
    close(fd);
  }
}

int listenLauncher() {
  std::string path = win_socket_path("TQV");
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (fd < 0 || bind(fd, (struct sockaddr*)&a, sizeof a) != 0 || listen(fd, 16) != 0) return -1;
  return fd;
}

// The results page of this harness: the request echo and one template.
class StandInResults : public PageBase {
 public:
  int Run(char* errbuf) override {
    putRequestVariables();
    if (runPageScript(pageFilePath(getAppPath(), "html/test_results.html")) == 0) return 0;
    setPageError(errbuf, "cannot show results");
    return -1;
  }
};

int setValue(PageConnection& c) {
  std::string value = c.getParam("value");
  SetRegValue(c.getParam("key").c_str(), c.getParam("name").c_str(), REG_SZ, value.c_str(),
              (uint32_t)value.size() + 1, c.getParamInt("scramble") == 1 ? 1 : 0);
  c.addHeader("Content-Type", "text/plain");
  c.setBodyText("ok\n");
  return 200;
}

int state(PageConnection& c) {
  char buf[1024];
  uint32_t type = 0, size = sizeof buf;
  std::string l1 = GetRegValue(kLockKey, "L1", &type, buf, &size, 1) == 0 ? buf : "";
  size = sizeof buf;
  std::string l2 = GetRegValue(kLockKey, "L2", &type, buf, &size, 1) == 0 ? buf : "";
  std::string out = "L1=" + (l1.size() >= 9 ? l1.substr(7, 2) : std::string("--")) + "\n";
  out += std::string("L2hashed=") + (IsLockHash(l2.c_str()) ? "1" : "0") + "\n";
  out += "L2plain=" + std::string(IsLockHash(l2.c_str()) ? "" : l2) + "\nlauncher=";
  std::lock_guard<std::mutex> hold(g_codesLock);
  for (uint32_t code : g_codes) out += std::to_string(code) + ",";
  c.addHeader("Content-Type", "text/plain");
  c.setBodyText((out + "\n").c_str());
  return 200;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: page_test_host ROOT\n");
    return 2;
  }
  std::string root = argv[1];
  std::string run = root + "/run";
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  mkdir(run.c_str(), 0700);
  reg_set_root(root.c_str());
  reg_set_durable(0);
  SetRegValue("SOFTWARE\\TQV", "app_path", REG_SZ, root.c_str(), (uint32_t)root.size() + 1, 0);
  LockHashSetLowCost(1);

  int launcherFd = listenLauncher();
  if (launcherFd < 0) {
    fprintf(stderr, "page_test_host: cannot listen as the launcher\n");
    return 1;
  }
  std::thread(fakeLauncher, launcherFd).detach();

  static FakeIndexClient index;
  PageServices services;
  services.index = &index;
  registerRunPage(0, [] { return (PageBase*)new StandInResults; });
  MiniHttpServer server(services, root + "/html");
  server.addRoute("/__test/set", setValue);
  server.addRoute("/__test/state", state);
  int port = server.start(0);
  if (port < 0) {
    fprintf(stderr, "page_test_host: cannot listen\n");
    return 1;
  }
  printf("PORT %d\n", port);
  fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  server.stop();
  return 0;
}
