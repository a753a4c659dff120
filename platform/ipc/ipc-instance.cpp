/*
 * Takes and queries names that are locks on files in the runtime folder. ipcTakeInstance hands the
 * open, locked descriptor to its caller. ipcInstanceHolder instead looks for the same file in the
 * kernel's lock table, and ipcInstanceHeld falls back to a brief attempt at the lock when that
 * table cannot be read.
 */
#include "platform/ipc/ipc-instance.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "sys/sy-msg.h"
#include "sys/sy-runtime.h"

namespace {

std::string lockPath(char* err, size_t errSize, const char* name) {
  char msg[SY_MSG_SIZE], dir[1024];
  if (sy_runtime_dir(msg, dir, sizeof dir) != 0) {
    if (err) snprintf(err, errSize, "%s", msg);
    return "";
  }
  return std::string(dir) + "/" + name + ".lock";
}

}  // namespace

int ipcTakeInstance(char* err, size_t errSize, const char* name) {
  std::string path = lockPath(err, errSize, name);
  if (path.empty()) return -1;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    snprintf(err, errSize, "cannot open '%s' (%s).", path.c_str(), strerror(errno));
    return -1;
  }
  // Without LOCK_NB a second copy would wait here for the first to end instead of getting -2.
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
  pid_t holder = 0;
  int held = ipcInstanceHolder(name, &holder);
  if (held >= 0) return held == 1;
  char err[256];
  int fd = ipcTakeInstance(err, sizeof err, name);
  if (fd >= 0) close(fd);
  // Only -2 proves another holder; a failure to open or lock (-1) counts as not held.
  return fd == -2;
}

int ipcInstanceHolder(const char* name, pid_t* holder) {
  *holder = 0;
  std::string path = lockPath(nullptr, 0, name);
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  FILE* f = fopen("/proc/locks", "re");
  if (!f) return -1;
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters are the
  // lines marked "->", which hold nothing.
  char line[512];
  int found = 0;
  while (!found && fgets(line, sizeof line, f)) {
    char kind[16], mode[16], access[16];
    long pid = 0;
    unsigned int major = 0, minor = 0;
    unsigned long long inode = 0;
    const char* p = strchr(line, ':');
    if (!p || strstr(line, "->")) continue;
    // The device numbers are printed in hexadecimal and the inode in decimal: 08:01:5678 is major
    // 8, minor 1, inode 5678.
    if (sscanf(p + 1, "%15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &major, &minor,
               &inode) != 7)
      continue;
    // Inode numbers repeat across file systems, so the device must match too.
    if (strcmp(kind, "FLOCK") != 0 || inode != (unsigned long long)st.st_ino ||
        major != major(st.st_dev) || minor != minor(st.st_dev))
      continue;
    found = 1;
    *holder = pid > 0 ? (pid_t)pid : 0;
  }
  fclose(f);
  return found;
}
