// File helpers shared by the log, transaction and registry tests (their
// scratch folders come from tests/tqv-test-scratch.h).
#ifndef TESTS_SRC_TS_TS_LOGSET_TEST_UTIL_H
#define TESTS_SRC_TS_TS_LOGSET_TEST_UTIL_H

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Reads, writes, checks and measures whole files by path through plain POSIX calls, where a path
// that cannot be opened reads as an empty string, just as an empty file does.
inline std::string vtx_read_file(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
  close(fd);
  return out;
}

inline void vtx_write_file(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (fd < 0) return;
  if (write(fd, text.data(), text.size()) != (ssize_t)text.size()) {
  }
  close(fd);
}

inline bool vtx_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The -1 for a path that stat cannot reach keeps a missing file apart from an empty one, which
// gives 0.
inline long vtx_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

#endif
