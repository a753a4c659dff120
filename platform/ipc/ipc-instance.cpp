#include "platform/ipc/ipc-instance.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "sys/sy-runtime.h"

int ipcTakeInstance(char* err, size_t errSize, const char* name) {
  char msg[256], dir[1024];
  if (sy_runtime_dir(msg, dir, sizeof dir) != 0) {
    snprintf(err, errSize, "%s", msg);
    return -1;
  }
  std::string path = std::string(dir) + "/" + name + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    snprintf(err, errSize, "cannot open '%s' (%s).", path.c_str(), strerror(errno));
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    close(fd);
    if (e == EWOULDBLOCK) return -2;
    snprintf(err, errSize, "cannot lock '%s' (%s).", path.c_str(), strerror(e));
    return -1;
  }
  return fd;
}

bool ipcInstanceHeld(const char* name) {
  char err[256];
  int fd = ipcTakeInstance(err, sizeof err, name);
  if (fd >= 0) close(fd);
  return fd == -2;
}
