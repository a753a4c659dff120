// Reading the password from fd 3.
#include "modules/gateway-common/gw-secret.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/sy-clock.h"

// Collects the password from its descriptor until the writer closes it, within a deadline. A
// closed descriptor means no password and succeeds with empty text, while one of the wrong kind, a
// late, failing or overlong one gives false and leaves out empty. Once found open, the descriptor
// is closed on every path, so a second call would find no password.
bool gw_read_secret(std::string* out, std::string* err) {
  out->clear();
  if (fcntl(kGwSecretFd, F_GETFD) < 0) return true;
  struct stat st;
  if (fstat(kGwSecretFd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode))) {
    close(kGwSecretFd);
    *err = "fd 3 is not the password pipe.";
    return false;
  }
  // The spare byte shows an overlong value: 4096 bytes are accepted, a 4097th is refused.
  char buf[kGwSecretMax + 1];
  size_t have = 0;
  const int64_t until = sy_clock_ms() + kGwSecretWaitMs;
  bool ok = true;
  for (;;) {
    pollfd p = {kGwSecretFd, POLLIN, 0};
    int64_t left = until - sy_clock_ms();
    if (left <= 0) {
      *err = "the password did not arrive on fd 3.";
      ok = false;
      break;
    }
    // Turns the time left on the program's clock into real milliseconds. The added 1 keeps a
    // remainder below one millisecond from becoming a zero timeout that would spin.
    int r = poll(&p, 1, static_cast<int>(sy_clock_real_us(left) / 1000 + 1));
    if (r < 0 && errno == EINTR) continue;
    // A timeout goes back to the deadline test above, which decides whether to give up.
    if (r <= 0) continue;
    ssize_t n = read(kGwSecretFd, buf + have, sizeof buf - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = std::string("cannot read the password: ") + strerror(errno) + ".";
      ok = false;
      break;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
    if (have > kGwSecretMax) {
      *err = "the password on fd 3 is too long.";
      ok = false;
      break;
    }
  }
  close(kGwSecretFd);
  if (ok) out->assign(buf, have);
  explicit_bzero(buf, sizeof buf);
  return ok;
}

void gw_forget(std::string* secret) {
  if (!secret->empty()) explicit_bzero(secret->data(), secret->size());
  secret->clear();
}
