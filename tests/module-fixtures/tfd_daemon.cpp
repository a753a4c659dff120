// A stand-in text-filter daemon for the tests of the daemon pool: serves
// the socket of its index, writes "text of <document>" into the file each
// request names and answers "done". The format "DIE" makes it exit without
// an answer; "SLOW" makes it take 200 ms.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "sys/sy-runtime.h"
#include "sys/sy-msg.h"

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
    for (;;) {
      char request[4096];
      ssize_t n = recv(c, request, sizeof request - 1, 0);
      if (n <= 0) break;
      request[n] = 0;
      if (strcmp(request, "VRX_TFD_QUIT") == 0) {
        unlink(addr.sun_path);
        return 0;
      }
      const char* format = request;
      const char* document = format + strlen(format) + 1;
      const char* output = document + strlen(document) + 1;
      if (strcmp(format, "DIE") == 0) _exit(9);
      if (strcmp(format, "SLOW") == 0) usleep(200000);
      if (FILE* f = fopen(output, "w")) {
        fprintf(f, "text of %s", document);
        fclose(f);
      }
      send(c, "done", 5, MSG_NOSIGNAL);
    }
    close(c);
  }
}
