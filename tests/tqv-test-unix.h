// A Unix socket address for a test's own connections and listeners.
//
// Invariant: the path is copied only when it fits sun_path with its NUL; a
// longer one (a build folder deep in the file system) returns false, and
// the caller fails its set-up saying so, never copying past the structure.
#pragma once

#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

inline bool tqvUnixAddress(const std::string& path, sockaddr_un* a) {
  memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  if (path.size() >= sizeof a->sun_path) return false;
  memcpy(a->sun_path, path.c_str(), path.size() + 1);
  return true;
}
