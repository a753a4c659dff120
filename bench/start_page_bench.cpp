// The start page against a static file of the same bytes, served by the
// same server (the product's HttpServer with the page entries bound):
// four client threads side by side, one request per connection, for a fixed
// time each. The page side pays the entry (registry reads, the record, the
// store, the tabs) and one run of the cached compiled template.
// The last lines printed are
//   start_page_per_s <requests per second>
//   static_start_page_per_s <requests per second>
//   start_page_vs_static <page rate / static rate>   (goal at least 0.5)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "webserver/pages/testing/fake-index-client.h"
#include "webserver/pages/testing/install-templates.h"
#include "webserver/http-server.h"
#include "webserver/pages/page-entry.h"
#include "websupport/ws-reg.h"

namespace {

constexpr int kClients = 4;
constexpr double kSeconds = 2.0;

std::string fetch(int port, const std::string& path) {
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

std::string bodyOf(const std::string& answer) {
  size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

double rate(int port, const std::string& path, size_t expectLength) {
  std::atomic<long> done{0}, bad{0};
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSeconds);
  std::vector<std::thread> clients;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kClients; i++)
    clients.emplace_back([&] {
      while (std::chrono::steady_clock::now() < until) {
        if (bodyOf(fetch(port, path)).size() == expectLength) done++;
        else bad++;
      }
    });
  for (auto& t : clients) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (bad > 0) fprintf(stderr, "%s: %ld answers of the wrong length\n", path.c_str(), bad.load());
  return done / seconds;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/tqv-bench-pages-XXXXXX";
  std::string root = mkdtemp(tmpl);
  reg_set_root(root.c_str());
  SetRegValue("SOFTWARE\\TQV", "app_path", REG_SZ, root.c_str(), (uint32_t)root.size() + 1, 0);
  SetRegValue("SOFTWARE\\TQV\\Config\\View", "V4", REG_SZ, "1;2;3;4;5;6;7;8;", 17, 0);
  installPageTemplates(TQV_SOURCE_DIR, root);
  FakeIndexClient index;
  PageServices services;
  services.index = &index;
  setPageServices(services);
  HttpServer server;
  HttpEntries entries;
  entries.runRequest = [](PageConnection& c) { return handleRunRequest(c); };
  server.setEntries(entries);
  char errbuf[256] = "";
  if (server.init(errbuf, "127.0.0.1", 0, 8) != 0 ||
      server.setRoot(errbuf, (root + "/html").c_str()) != 0 || server.start(errbuf) != 0) {
    fprintf(stderr, "start_page_bench: %s\n", errbuf);
    return 1;
  }
  int port = server.port();
  std::string page = bodyOf(fetch(port, "/"));
  std::ofstream(root + "/html/start_copy.html", std::ios::binary) << page;
  double pageRate = rate(port, "/", page.size());
  double staticRate = rate(port, "/start_copy.html", page.size());
  server.stop(errbuf);
  server.release(errbuf);
  std::filesystem::remove_all(root);
  printf("start page: %zu bytes, %d clients, %.0f s each side\n", page.size(), kClients, kSeconds);
  printf("start_page_per_s %.0f\n", pageRate);
  printf("static_start_page_per_s %.0f\n", staticRate);
  printf("start_page_vs_static %.2f\n", staticRate > 0 ? pageRate / staticRate : 0.0);
  return 0;
}
