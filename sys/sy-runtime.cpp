// The private runtime folder.
#include "sys/sy-runtime.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/sy-msg.h"

int sy_runtime_dir(char* msg, char* out, size_t size) {
  const char* base = getenv("XDG_RUNTIME_DIR");
  // An empty XDG_RUNTIME_DIR counts as unset.
  int n = base && base[0] ? snprintf(out, size, "%s/tqv", base)
                          : snprintf(out, size, "/tmp/tqv-%u", (unsigned)getuid());
  if (n < 0 || (size_t)n >= size) return sy_msg(msg, "runtime folder path too long.");
  // EEXIST says nothing about what is there, so a folder that was already present goes through the
  // same check below as a new one.
  if (mkdir(out, 0700) != 0 && errno != EEXIST)
    return sy_msg(msg, "cannot create runtime folder '%s' (%s).", out, strerror(errno));
  struct stat st;
  // lstat does not follow a symbolic link, so a link fails S_ISDIR even when it points to a proper
  // folder.
  if (lstat(out, &st) != 0)
    return sy_msg(msg, "cannot examine runtime folder '%s' (%s).", out, strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return sy_msg(msg, "runtime folder '%s' is not private to this user.", out);
  return 0;
}
