// hwzs_ping_vs_redis: the round trip of one small request to the indexing
// socket server over a kept hwzs connection, beside redis-benchmark's
// PING_INLINE with one client against redis-server on a loopback port (both
// started and stopped here). Also prints the round trip with a connection
// per call (HWZS_Ping) and the time of a results page of 20 HWZS_GetByID
// calls on one handle. The server runs in this process with the fake
// interface of its tests, so the figures are the transport's own.
// Goal: the kept median at most 1.5 times Redis's.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "indexer-client/hwzs-frame.h"
#include "indexer-client/hwzs.h"
#ifndef TQV_TEST_TMP
#define TQV_TEST_TMP "/tmp"
#endif
#include "sys/sy-spawn.h"
#include "tests/indexer-socket/hs-fake.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double medianUs(int rounds, F call) {
  std::vector<double> us;
  us.reserve(static_cast<size_t>(rounds));
  for (int i = 0; i < rounds; i++) {
    auto t = Clock::now();
    if (call() != 0) return -1;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<struct sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

// redis-benchmark's median for PING_INLINE with one client, in µs; -1
// when Redis is not installed or does not answer.
double redisMedianUs() {
  if (access("/usr/bin/redis-server", X_OK) != 0 || access("/usr/bin/redis-benchmark", X_OK) != 0) return -1;
  std::string port = std::to_string(freePort());
  const char* argv[] = {"redis-server", "--port", port.c_str(), "--bind", "127.0.0.1", "--save", "",
                        "--appendonly", "no", "--daemonize", "no", nullptr};
  pid_t pid;
  if (sy_spawn(&pid, "/usr/bin/redis-server", const_cast<char**>(argv), nullptr, nullptr) != 0) return -1;
  for (int i = 0; i < 100 && hsfake::connectTo(std::stoi(port)) < 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string command = "redis-benchmark -p " + port + " -t ping_inline -c 1 -n 20000 -q 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  double p50 = -1;
  char line[512];
  while (p && fgets(line, sizeof line, p)) {
    const char* at = strstr(line, "p50=");
    if (at) p50 = atof(at + 4) * 1000;
  }
  if (p) pclose(p);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return p50;
}

}  // namespace

int main() {
  hsfake::ServerScope server;
  if (!server.ok) {
    fprintf(stderr, "server: %s\n", server.error.c_str());
    return 1;
  }
  useLog = false;
  hwzs::setDaemonPort(server.port);
  char err[HWZ_ERRBUF_SIZE];
  HwzsHandle* h = nullptr;
  if (HWZS_CreateHandle(err, &h) != 0) {
    fprintf(stderr, "%s\n", err);
    return 1;
  }
  int count;
  double kept = medianUs(20000, [&] { return HWZS_GetItemCount(err, h, 0, 1, &count); });
  double oneShot = medianUs(2000, [&] { return HWZS_Ping(err); });
  double page = medianUs(500, [&] {
    for (int i = 0; i < 20; i++) {
      const char* v[3];
      int l[3];
      if (HWZS_GetByID(err, h, 0, 1, i % 3 + 1, "TITLE KEY BODY", v, l) != 0) return 1;
    }
    return 0;
  });
  HWZS_DestroyHandle(err, h);
  double redis = redisMedianUs();
  printf("kept connection round trip p50:      %8.1f us\n", kept);
  if (redis > 0) {
    printf("redis-benchmark ping_inline -c 1 p50: %8.1f us\n", redis);
    printf("kept / redis:                         %8.2f (goal <= 1.5)\n", kept / redis);
  } else {
    printf("redis-benchmark ping_inline -c 1 p50:      n/a (redis-server and redis-tools not installed)\n");
  }
  printf("connection per call (HWZS_Ping) p50:  %8.1f us\n", oneShot);
  printf("20 x HWZS_GetByID page p50:           %8.1f us\n", page);
  return 0;
}
