// The socket side of the stand-in text-filter daemons: binds the socket of
// the daemon index given as the first argument, takes one connection at a
// time and, for each request "<format>\0<document>\0<output>\0", lets the
// daemon write its answer into the output file and then answers "done".
// "VRX_TFD_QUIT" removes the socket and ends the program with 0.
//
// The exit codes tell a test where a daemon failed to start: 2 no index
// given, 3 no runtime folder or too long a socket path, 4 the socket, 5
// accept.
#ifndef TESTS_MODULE_FIXTURES_TFD_SERVE_H
#define TESTS_MODULE_FIXTURES_TFD_SERVE_H

#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "sys/sy-msg.h"
#include "sys/sy-runtime.h"

// Writes the answer to one request into the file output; it may end the
// program instead.
typedef void (*T_TFD_ANSWER)(const char* format, const char* document, const char* output);

inline int tfd_serve(int argc, char** argv, T_TFD_ANSWER answer) {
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
      ssize_t got = recv(c, request, sizeof request - 1, 0);
      if (got <= 0) break;
      request[got] = 0;
      if (strcmp(request, "VRX_TFD_QUIT") == 0) {
        unlink(addr.sun_path);
        _exit(0);
      }
      const char* format = request;
      const char* document = format + strlen(format) + 1;
      const char* output = document + strlen(document) + 1;
      answer(format, document, output);
      send(c, "done", 5, MSG_NOSIGNAL);
    }
    close(c);
  }
}

#endif
