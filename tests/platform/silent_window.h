// A program's window that is found and never answers: a Unix socket that
// listens at the window's path and never accepts, so a connect succeeds,
// the record is taken into its queue and the sender waits for an answer
// until its time-out. The caller closes the descriptor; the peer's record
// can then still be accepted and read.
#ifndef TESTS_PLATFORM_SILENT_WINDOW_H
#define TESTS_PLATFORM_SILENT_WINDOW_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

inline int listenAsSilentWindow(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
  EXPECT_EQ(listen(fd, 4), 0);
  return fd;
}

#endif
