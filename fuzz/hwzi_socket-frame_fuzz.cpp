// The socket server's framing, end to end: each input is the byte stream a
// client writes on one connection to the running server (the fake
// interface of the server's tests behind it, pass phrase "hwzDaemon@07"),
// after which the client stops writing. That drives the reader that takes
// the length word, the pass phrase and the code, grows the body as bytes
// come, serves requests back to back on a kept connection, and refuses bad
// frames.
//
// What must hold for any stream: the server closes the connection soon
// after the client's end of input (it never waits on a peer that has
// stopped), and what it wrote is a run of well-formed replies (length word
// within the limit, status 0 or 1, a failure carrying exactly its text)
// followed by nothing or "BYE". A connection reset may cut the last reply
// short; what came before it must still be well formed.
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#ifndef TQV_TEST_TMP
#define TQV_TEST_TMP "/tmp"
#endif
#include "tests/indexer-socket/hs-fake.h"

namespace {

// Longer than any served reply takes, far shorter than the request
// deadline: a connection still open after it waits on a silent peer.
const int kCloseWithinMs = 5000;

// The server's whole output on one connection; reset when the peer reset.
std::string exchange(int port, const uint8_t* data, size_t size, bool* reset) {
  *reset = false;
  int s = hsfake::connectTo(port);
  if (s < 0) abort();
  size_t sent = 0;
  std::string out;
  char buf[65536];
  bool writing = true;
  for (;;) {
    if (writing && sent == size) {
      shutdown(s, SHUT_WR);
      writing = false;
    }
    struct pollfd p = {s, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    int r = poll(&p, 1, kCloseWithinMs);
    if (r == 0) abort();  // the server neither answered nor closed
    if (r < 0) continue;
    if (writing && (p.revents & POLLOUT)) {
      ssize_t n = send(s, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) writing = false;
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = recv(s, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        out.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      *reset = n < 0;
      break;
    }
  }
  close(s);
  return out;
}

void checkReplies(const std::string& out, bool reset) {
  size_t at = 0;
  while (at < out.size()) {
    if (out.compare(at, std::string::npos, "BYE") == 0) return;
    if (out.size() - at < 8) break;
    int32_t length = hsfake::intAt(out, at);
    int32_t status = hsfake::intAt(out, at + 4);
    if (length < 4 || length > HS_MAX_PACKET || (status != 0 && status != 1)) abort();
    if (out.size() - at < 4 + static_cast<size_t>(length)) break;
    if (status == 1) {
      int32_t text = hsfake::intAt(out, at + 8);
      if (text < 0 || length != text + 9 || out[at + 4 + length - 1] != '\0') abort();
    }
    at += 4 + static_cast<size_t>(length);
  }
  if (at < out.size() && !reset && out.compare(at, std::string::npos, "BYE") != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (useLog = false, true);
  // Stopped at exit, before the server's own state goes.
  static hsfake::ServerScope server;
  (void)quiet;
  if (!server.ok) abort();
  bool reset;
  std::string out = exchange(server.port, data, size, &reset);
  checkReplies(out, reset);
  return 0;
}
