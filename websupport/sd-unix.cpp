/*
 * Opens stream sockets on file-system paths, as listener or client, and reads the user id at the
 * other end. The sd_socket receives its descriptor once the steps before it have succeeded; a step
 * that fails after socket closes the descriptor first.
 */
#include "websupport/sd-unix.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "websupport/sd-msg.h"

namespace {

bool make_address(const char* path, struct sockaddr_un* a) {
  memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  size_t n = strlen(path);
  // One byte must remain for the terminator that memset left; an empty path gets the same refusal.
  if (n == 0 || n >= sizeof a->sun_path) return false;
  memcpy(a->sun_path, path, n);
  return true;
}

}  // namespace

int sd_listen_unix(char* errbuf, sd_socket* s, const char* path, int backlog) {
  struct sockaddr_un a;
  if (!make_address(path, &a)) return sd_msg(errbuf, "socket path too long (C9831)");
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return sd_msg(errbuf, "%s", strerror(errno));
  // bind fails when the name already exists, even if nobody listens there.
  unlink(path);
  if (bind(fd, reinterpret_cast<const struct sockaddr*>(&a), sizeof a) != 0) {
    // close may change errno, so the reason is kept for the message.
    int e = errno;
    close(fd);
    return sd_msg(errbuf, "cannot bind (%s: %s)", path, strerror(e));
  }
  if (listen(fd, backlog) != 0) {
    close(fd);
    return sd_msg(errbuf, "cannot listen socket (C9832)");
  }
  s->socket = fd;
  return 0;
}

int sd_peer_uid(char* errbuf, int fd, uid_t* uid) {
  struct ucred cred;
  socklen_t n = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &n) != 0 || n != sizeof cred) {
    return sd_msg(errbuf, "cannot read peer credentials (%s)", strerror(errno));
  }
  *uid = cred.uid;
  return 0;
}

int sd_connect_unix(char* errbuf, sd_socket* s, const char* path) {
  struct sockaddr_un a;
  if (!make_address(path, &a)) return sd_msg(errbuf, "socket path too long (C9831)");
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return sd_msg(errbuf, "%s", strerror(errno));
  int r;
  do {
    r = connect(fd, reinterpret_cast<const struct sockaddr*>(&a), sizeof a);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    close(fd);
    return sd_msg(errbuf, "cannot connect to server (%s)", path);
  }
  uid_t uid = 0;
  // The uid is compared before s is set, so the caller gets no descriptor to another user's
  // listener.
  if (sd_peer_uid(errbuf, fd, &uid) != 0 || uid != getuid()) {
    close(fd);
    return sd_msg(errbuf, "peer is not this user (C9833)");
  }
  s->socket = fd;
  return 0;
}
