// A stand-in text-filter daemon for the tests of the text filter: serves
// the socket of its index and writes "<format>:" and the bytes of the
// document into the file each request names, then answers "done". A
// document that begins with "DIE" makes it exit without an answer, one
// that begins with "EMPTY" leaves the output file empty, and one that
// begins with "SAY " is answered with the document path in the text
// instead of its bytes (so a test sees which file the daemon got).
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "sys/sy-msg.h"
#include "sys/sy-runtime.h"

namespace {

void serve(int c, const char* socket_path) {
  for (;;) {
    char request[4096];
    ssize_t n = recv(c, request, sizeof request - 1, 0);
    if (n <= 0) return;
    request[n] = 0;
    if (strcmp(request, "VRX_TFD_QUIT") == 0) {
      unlink(socket_path);
      _exit(0);
    }
    const char* format = request;
    const char* document = format + strlen(format) + 1;
    const char* output = document + strlen(document) + 1;
    char bytes[8192];
    size_t got = 0;
    if (FILE* in = fopen(document, "rb")) {
      got = fread(bytes, 1, sizeof bytes, in);
      fclose(in);
    }
    if (got >= 3 && memcmp(bytes, "DIE", 3) == 0) _exit(9);
    bool empty = got >= 5 && memcmp(bytes, "EMPTY", 5) == 0;
    if (FILE* out = fopen(output, "wb")) {
      if (!empty) {
        fprintf(out, "%s:", format);
        if (got >= 4 && memcmp(bytes, "SAY ", 4) == 0)
          fputs(document, out);
        else
          fwrite(bytes, 1, got, out);
      }
      fclose(out);
    }
    send(c, "done", 5, MSG_NOSIGNAL);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char msg[SY_MSG_SIZE], dir[256];
  if (sy_runtime_dir(msg, dir, sizeof dir) < 0) return 3;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  int n = snprintf(addr.sun_path, sizeof addr.sun_path, "%s/vrxtfd%s.sock", dir, argv[1]);
  if (n < 0 || (size_t)n >= sizeof addr.sun_path) return 3;
  unlink(addr.sun_path);
  int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  if (s < 0 || bind(s, (sockaddr*)&addr, sizeof addr) != 0 || listen(s, 1) != 0) return 4;
  for (;;) {
    int c = accept(s, nullptr, nullptr);
    if (c < 0) return 5;
    serve(c, addr.sun_path);
    close(c);
  }
}
