// The start page against a static file of the same bytes, served by the
// same server (the product's HttpServer with the page entries bound):
// four client threads side by side, one request per connection, for a fixed
// time each. The page side pays the entry (registry reads, the record, the
// store, the tabs) and one run of the cached compiled template.
// The last lines printed are
//   start_page_per_s <requests per second>
//   static_start_page_per_s <requests per second>
//   start_page_vs_static <page rate / static rate>   (goal at least 0.5)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/page_server.h"

namespace {

constexpr int kClients = 4;
constexpr double kSeconds = 2.0;

double rate(int port, const std::string& path, size_t expectLength) {
  std::atomic<long> done{0}, bad{0};
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSeconds);
  std::vector<std::thread> clients;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kClients; i++)
    clients.emplace_back([&] {
      while (std::chrono::steady_clock::now() < until) {
        if (httpBody(httpGet(port, path)).size() == expectLength) done++;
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
  BenchPageServer pages(TQV_SOURCE_DIR);
  if (!pages.ok() || !pages.start(8)) {
    fprintf(stderr, "start_page_bench: the page server did not start\n");
    return 1;
  }
  int port = pages.port();
  std::string page = httpBody(httpGet(port, "/"));
  std::ofstream(pages.root() + "/html/start_copy.html", std::ios::binary) << page;
  double pageRate = rate(port, "/", page.size());
  double staticRate = rate(port, "/start_copy.html", page.size());
  printf("start page: %zu bytes, %d clients, %.0f s each side\n", page.size(), kClients, kSeconds);
  printf("start_page_per_s %.0f\n", pageRate);
  printf("static_start_page_per_s %.0f\n", staticRate);
  printf("start_page_vs_static %.2f\n", staticRate > 0 ? pageRate / staticRate : 0.0);
  return 0;
}
