// Starting the desktop's programs; see iz-opener.h.
#include "indexer/iz-opener.h"

#include <errno.h>
#include <stdio.h>
#include <strings.h>
#include <sys/wait.h>

#include <thread>

#include "indexer/hwzi.h"
#include "indexer/iz-process.h"
#include "sys/sy-clock.h"

namespace {
}

int startItemHelper(char* err, const std::vector<std::string>& argv) {
  pid_t pid;
  if (spawnChild(err, argv, &pid) != 0) return 1;
  int64_t deadline = sy_clock_ms() + kHelperStartMs;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
      snprintf(err, HWZI_ERRBUF_SIZE, "%s failed, exit status %d", argv[0].c_str(),
               WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      return 1;
    }
    if (r < 0 && errno != EINTR) {
      snprintf(err, HWZI_ERRBUF_SIZE, "cannot wait for a child process, error code is %d", errno);
      return 1;
    }
    if (sy_clock_ms() >= deadline) break;
    sy_sleep_ms(10);
  }
  // Still running: a desktop opener may stay with the program it started.
  std::thread([pid] {
    char e[HWZI_ERRBUF_SIZE];
    int code;
    waitChild(e, pid, kChildLimitMs - kHelperStartMs, &code);
  }).detach();
  return 0;
}

bool izIsOpenablePath(const std::string& path) {
  return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos;
}

bool izIsWebAddress(const std::string& url) {
  return (strncasecmp(url.c_str(), "http://", 7) == 0 && url.size() > 7) ||
         (strncasecmp(url.c_str(), "https://", 8) == 0 && url.size() > 8);
}
