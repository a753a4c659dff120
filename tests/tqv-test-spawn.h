// Starting the product's programs from a test, placing a built program in
// a test's program folder, and the loopback ports a test gives a server of
// its own.
//
// Invariants: the child gets exactly the environment it is handed (never
// the test's own by accident), starts in the folder named, reads /dev/null
// on stdin and inherits no descriptor past stderr, so a socket or lock the
// test holds never lives on in a program the test then waits to see end.
// Its stdout goes to the file named (/dev/null when none), appended to or
// truncated as asked; stderr follows stdout only when asked. A failure to
// start is -1, never a pid a later waitpid() could mistake for any child.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "sys/sy-spawn.h"

enum class TqvSpawnOut {
  kAppendWithStderr,  // stdout appended to the file, stderr into it too
  kTruncate,          // stdout into the file made empty first; stderr the test's own
};

inline pid_t tqvSpawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& dir, const std::string& out, TqvSpawnOut how) {
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  // The output file is opened here, relative to the test's folder as the
  // child's would have been before its change of folder; the child gets it
  // as stdout (and stderr) and nothing else of ours.
  const std::string o = out.empty() ? "/dev/null" : out;
  const bool append = how == TqvSpawnOut::kAppendWithStderr;
  const int fd = open(o.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) return -1;
  // Our descriptor first, in case it took one of 0-2.
  std::vector<T_SPAWN_FD> fds = {{1, fd}};
  if (append) fds.push_back({2, fd});
  fds.push_back({0, SY_SPAWN_DEVNULL});
  T_SPAWN_PLAN plan = {};
  plan.fds = fds.data();
  plan.n_fds = static_cast<int>(fds.size());
  plan.close_from = 3;
  plan.cwd = dir.c_str();
  pid_t pid = -1;
  const int r = sy_spawn(&pid, a[0], a.data(), e.data(), &plan);
  close(fd);
  return r == 0 ? pid : -1;
}

// Places the built program at `to` as a hard link, or a copy where a link
// cannot be made (another file system), never as a symbolic link: a program
// finds its folder through /proc/self/exe, which names a symbolic link's
// target, the build's folder, where the program would then leave its logs.
// False when neither could be made.
inline bool tqvPlaceProgram(const std::string& built, const std::string& to) {
  if (link(built.c_str(), to.c_str()) == 0) return true;
  std::error_code ec;
  return std::filesystem::copy_file(built, to, ec);
}

// A loopback TCP port free at the moment of the call, or -1. Taken below
// the system's range of ephemeral ports, from which every outgoing
// connection (of other tests' many clients, say) takes its local port:
// a port from that range may be taken by one between this call and the
// server's bind. Tests running side by side pick at random.
inline bool tqvPortBinds(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = bind(s, (sockaddr*)&a, sizeof a) == 0;
  close(s);
  return ok;
}

inline int tqvFreePort() {
  int low = 32768;
  if (FILE* f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (fscanf(f, "%d", &low) != 1) low = 32768;
    fclose(f);
  }
  const int first = 10000, span = low - first;
  if (span >= 1000) {
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int i = 0; i < 200; i++) {
      int port = first + static_cast<int>(pick() % static_cast<unsigned>(span));
      if (tqvPortBinds(port)) return port;
    }
  }
  // No room below the ephemeral range: any free port.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, (sockaddr*)&a, sizeof a) == 0 && getsockname(s, (sockaddr*)&a, &len) == 0) port = ntohs(a.sin_port);
  close(s);
  return port;
}

// Two different free ports, for a program that listens on both: the second
// is picked again while it is the first; -1 for one that cannot be had.
constexpr int kTqvPortPairTries = 100;
inline void tqvFreePortPair(int* first, int* second) {
  *first = tqvFreePort();
  for (int i = 0; i < kTqvPortPairTries; i++) {
    *second = tqvFreePort();
    if (*second != *first) return;
  }
  *second = -1;
}
