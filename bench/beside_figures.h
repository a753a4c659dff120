// What the benchmarks beside Recoll share besides bench/recoll_beside.h:
// a timed GET of the product's local web server that gives the answer.
#ifndef BENCH_BESIDE_FIGURES_H
#define BENCH_BESIDE_FIGURES_H

#include <ctype.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/recoll_beside.h"

namespace beside {

// The whole answer (head and body) to GET path on 127.0.0.1:port with the
// given header lines (each ended by CR LF), and in *ms the time from
// connecting to its last byte. Fails the benchmark when it cannot connect.
inline std::string fetchLocal(int port, const std::string& path, const std::string& headers, double* ms) {
  auto t0 = Clock::now();
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval wait{30, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) bench_fail(path.c_str(), "cannot connect");
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers +
                        "Connection: close\r\n\r\n";
  if (send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    bench_fail(path.c_str(), "cannot send");
  std::string answer;
  char buf[65536];
  size_t want = std::string::npos;
  for (;;) {
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
    if (want == std::string::npos) {
      size_t head = answer.find("\r\n\r\n");
      if (head != std::string::npos) {
        std::string lower = answer.substr(0, head);
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        size_t cl = lower.find("\r\ncontent-length:");
        if (cl != std::string::npos) want = head + 4 + strtoull(lower.c_str() + cl + 17, nullptr, 10);
      }
    }
    if (answer.size() >= want) break;
  }
  close(s);
  *ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return answer;
}

// Recoll's side of a query comparison: bench/recoll_side.py over the
// queries (UTF-8) in one Python process, one untimed pass then `passes`;
// in *us each pass's microseconds a query (to its first 20 hits with their
// titles), in *counts each query's count of matches.
inline void recollQueryTimes(const std::vector<std::string>& queries, const std::string& config,
                             const std::string& scratch, int passes, std::vector<std::vector<double>>* us,
                             std::vector<long>* counts) {
  enterRecoll(scratch);
  std::string list = scratch + "/queries.txt";
  {
    std::ofstream out(list);
    for (const std::string& q : queries) out << q << "\n";
  }
  std::string answer;
  if (run(pinned({"/usr/bin/python3", std::string(TQV_SOURCE_DIR) + "/bench/recoll_side.py", "query", config, list,
                  std::to_string(passes)}),
          "", &answer) != 0)
    bench_fail("recoll_side.py", "it failed (install python3-recoll)");
  us->assign(static_cast<size_t>(passes), {});
  counts->assign(queries.size(), -1);
  std::istringstream lines(answer);
  int pass;
  size_t index;
  double time;
  long count;
  while (lines >> pass >> index >> time >> count) {
    if (pass < 1 || pass > passes || index >= queries.size()) bench_fail("recoll_side.py", "a stray line");
    (*us)[static_cast<size_t>(pass - 1)].push_back(time);
    (*counts)[index] = count;
  }
  for (const auto& v : *us)
    if (v.size() != queries.size()) bench_fail("recoll_side.py", "not every query answered");
}

}  // namespace beside

#endif
