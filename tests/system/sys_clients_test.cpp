// 64 people searching at once through the web server while a full scan
// runs: each client asks for the results page of its own file's word over
// and over, a new connection a request, for TQV_SYSTEM_CLIENT_SECONDS
// (5 s by default; the figure is 60 s). Every answer is a whole
// 200 page that shows the client's file; none is an error, none times out,
// none is cut short. The scan runs under them from the first search to
// the last, and the product then quits in the middle of it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/system/sys-product.h"

namespace {

using systest::Product;

constexpr int kClients = 64;
// How long the clients go on past their seconds for the scan's next step.
constexpr int kProgressPollMs = 100;
constexpr int kProgressWaitPolls = 1200;

double runSeconds() {
  const char* v = getenv("TQV_SYSTEM_CLIENT_SECONDS");
  double s = v ? atof(v) : 0;
  return s > 0 && s <= 3600 ? s : 5;
}

std::string ownWord(int i) { return std::string("qzc") + (char)('a' + i / 26) + (char)('a' + i % 26) + "k"; }

std::string percent(const std::string& bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (isalnum(c)) {
      out += (char)c;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// One GET on a connection of its own, read to its end within timeoutMs;
// the status (0 when none came) and the body.
int get(int port, const std::string& target, std::string* body, int timeoutMs) {
  body->clear();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
    close(fd);
    return 0;
  }
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0\r\n"
                        "Connection: close\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != (ssize_t)request.size()) {
    close(fd);
    return 0;
  }
  std::string answer;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[16384];
  for (;;) {
    int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd pf{fd, POLLIN, 0};
    if (left <= 0 || poll(&pf, 1, left) != 1) {
      close(fd);
      return 0;
    }
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
      close(fd);
      return 0;
    }
    if (n == 0) break;
    answer.append(buf, (size_t)n);
  }
  close(fd);
  size_t head = answer.find("\r\n\r\n");
  if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || head == std::string::npos) return 0;
  // A body shorter than its Content-Length was cut off.
  size_t cl = answer.find("Content-Length: ");
  *body = answer.substr(head + 4);
  if (cl != std::string::npos && cl < head && (size_t)atol(answer.c_str() + cl + 16) != body->size()) return 0;
  return atoi(answer.c_str() + 9);
}

// What an answer says: an error page's message, else its start.
std::string shown(const std::string& body) {
  size_t at = body.find("id=\"tqv-message\"");
  return body.substr(at == std::string::npos ? 0 : at, 300);
}

TEST(SystemConcurrentClients, SearchesWhileAScanRunsAllSucceed) {
  Product p("sys-clients");
  ASSERT_TRUE(p.ready);
  const double seconds = runSeconds();
  // Each client's file is in the first folder the scan walks; the second
  // holds enough files that the scan is still walking it when the clients
  // end, on any machine.
  std::vector<std::string> names;
  for (int i = 0; i < kClients; i++) {
    names.push_back("client" + std::to_string(i) + ".txt");
    systest::writeWhole(p.docs + "/a/" + names.back(), "검색 시험 문서 " + ownWord(i) + " 입니다\n");
  }
  const int more = (int)(2000 * seconds);
  for (int i = 0; i < more; i++)
    systest::writeWhole(p.docs + "/b/" + std::to_string(i / 500) + "/f" + std::to_string(i) + ".txt",
                        "배경 색인 문서 번호 " + std::to_string(i) + "\n");
  p.setText(kIndexKey, "I5", p.docs + "/a/;" + p.docs + "/b/;");

  ASSERT_TRUE(p.start()) << systest::readWhole(p.base + "/tqv.out");
  ASSERT_TRUE(p.scanNow());
  // The clients begin once every client's file is found.
  ASSERT_TRUE(systest::waitFor(300, [&] {
    for (int i = 0; i < kClients; i++) {
      std::vector<std::string> keys;
      int total = 0;
      if (!p.search(ownWord(i), &keys, &total) || keys.size() != 1) return false;
    }
    return true;
  })) << p.log().substr(0, 20000);
  ASSERT_EQ(p.status("IS_FULL_SCAN_STATE"), "YES") << "the scan ended before the clients began";
  int indexedAtStart = p.itemCount(0);

  std::atomic<int> done{0}, failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::string> firstFailure(kClients);
  std::vector<std::thread> clients;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < kClients; i++) {
    clients.emplace_back([&, i] {
      std::string target = "/run.run*?cgi_mode=0&cgi_target=1&ui_category=0&ui_query=" +
                           percent(fixtures::cp949(ownWord(i)));
      std::string body;
      while (!stop.load()) {
        int status = get(p.webPort, target, &body, 60000);
        if (status == 200 && body.find(names[i]) != std::string::npos) {
          done++;
          continue;
        }
        if (failed++ == 0 || firstFailure[i].empty())
          firstFailure[i] = "status " + std::to_string(status) + ": " + shown(body);
      }
    });
  }
  // The clients search for the run's seconds and then on until the scan
  // has stored more documents under them: the scan commits in steps, and
  // on a loaded machine its next step may come after those seconds.
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  int indexedAtEnd = p.itemCount(0);
  for (int i = 0; i < kProgressWaitPolls && indexedAtEnd <= indexedAtStart; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kProgressPollMs));
    indexedAtEnd = p.itemCount(0);
  }
  stop = true;
  for (std::thread& t : clients) t.join();
  const double searched = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::string stillScanning = p.status("IS_FULL_SCAN_STATE");

  EXPECT_EQ(failed.load(), 0);
  for (int i = 0; i < kClients; i++) EXPECT_TRUE(firstFailure[i].empty()) << names[i] << " " << firstFailure[i];
  EXPECT_GT(done.load(), kClients);
  EXPECT_EQ(stillScanning, "YES") << "the scan ended while the clients searched";
  EXPECT_GT(indexedAtEnd, indexedAtStart) << "the scan made no progress under the clients";
  printf("%d clients, %.0f s: %d searches (%.1f a second), none failed; %d documents indexed meanwhile\n",
         kClients, searched, done.load(), done.load() / searched, indexedAtEnd - indexedAtStart);

  // A quit in the middle of the scan ends everything within its bound.
  EXPECT_TRUE(p.quit());
  EXPECT_TRUE(p.rootProcesses().empty());
  for (const std::string& r : p.sanitizerReports()) ADD_FAILURE() << r;
}

}  // namespace
