/*
 * Composes the daemon's socket and lock paths from the runtime folder and the port; the two differ
 * in the suffix.
 */
#include "websupport/sd-txf.h"

#include <stdio.h>

#include "sys/sy-msg.h"
#include "sys/sy-runtime.h"
#include "websupport/sd-msg.h"

namespace {

int runtime_file(char* errbuf, int port, const char* suffix, char* out, size_t size) {
  char dir[512];
  char msg[SY_MSG_SIZE] = "";
  if (sy_runtime_dir(msg, dir, sizeof dir) != 0) return sd_msg(errbuf, "%s", msg);
  int n = snprintf(out, size, "%s/TQV-F-%d.%s", dir, port, suffix);
  // snprintf returns the full length wanted, so n equal to size already means a cut path: 20 bytes
  // hold 19 characters.
  if (n < 0 || static_cast<size_t>(n) >= size) return sd_msg(errbuf, "runtime path too long (C9834)");
  return 0;
}

}  // namespace

int txf_socket_path(char* errbuf, int port, char* out, size_t size) {
  return runtime_file(errbuf, port, "sock", out, size);
}

int txf_lock_path(char* errbuf, int port, char* out, size_t size) {
  return runtime_file(errbuf, port, "lock", out, size);
}
