// The Redis side of the benchmarks that measure a round trip on loopback:
// a free loopback port, redis-server started on one (no persistence:
// --save "" --appendonly no, its output silenced) and stopped with the
// object, and one redis-benchmark run read off its quiet line ("GET:
// 41841.00 requests per second, p50=0.023 msec").
#ifndef BENCH_REDIS_SIDE_H
#define BENCH_REDIS_SIDE_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "bench/bench_spawn.h"

inline int bench_free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

inline bool bench_port_answers(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

struct RedisFigures {
  double per_second = -1;
  double p50_us = -1;
};

// redis-benchmark -p port with options (say "-t get -c 1 -n 100000 -k 1");
// -1s when it did not run.
inline RedisFigures redis_benchmark(int port, const std::string& options) {
  std::string command = "redis-benchmark -h 127.0.0.1 -p " + std::to_string(port) + " " + options + " -q 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  RedisFigures f;
  std::string out;
  char chunk[4096];
  size_t n;
  while (p && (n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  if (p) pclose(p);
  // The progress it writes over with carriage returns stands before each
  // result: every piece between two line ends of either kind is read.
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find_first_of("\r\n", at);
    if (end == std::string::npos) end = out.size();
    std::string piece = out.substr(at, end - at);
    at = end + 1;
    size_t colon = piece.find(':');
    if (colon != std::string::npos && piece.find("requests per second") != std::string::npos)
      f.per_second = atof(piece.c_str() + colon + 1);
    size_t p50 = piece.find("p50=");
    if (p50 != std::string::npos) f.p50_us = atof(piece.c_str() + p50 + 4) * 1000;
  }
  return f;
}

struct RedisSide {
  pid_t pid = -1;
  int port = 0;
  bool start() {
    if (access("/usr/bin/redis-server", X_OK) != 0 || access("/usr/bin/redis-benchmark", X_OK) != 0) return false;
    port = bench_free_port();
    std::string p = std::to_string(port);
    const char* argv[] = {"redis-server", "--port", p.c_str(), "--bind", "127.0.0.1", "--save", "",
                          "--appendonly", "no", "--daemonize", "no", nullptr};
    // Its start-up lines would stand among the figures.
    int rc = bench_spawn_quiet(&pid, "/usr/bin/redis-server", const_cast<char**>(argv), {1, 2});
    if (rc != 0) return false;
    for (int i = 0; i < 100; i++) {
      if (bench_port_answers(port)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~RedisSide() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

#endif
