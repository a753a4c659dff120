// static_vs_lighttpd: one 4 KiB static file served by our HTTP server and by
// lighttpd from the same folder, loaded by the same program (ab of
// apache2-utils: 8 concurrent clients, one request per connection, no
// keep-alive), side by side in one run. Prints requests per second and the
// median time of a request for both, and our share of lighttpd's rate
// (goal: at least 1.0, and a median below 2 ms). The two figures are lines
// of a name and a number alone ("static_vs_lighttpd 1.04"), so that
// tools/bench.sh gathers their medians; the server, lighttpd and ab share
// whatever cores the program is pinned to, both sides alike.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "sys/sy-spawn.h"
#include "webserver/http-limits.h"
#include "webserver/http-server.h"

namespace {

const int kRequests = 20000;
const int kClients = 8;

struct Figures {
  double perSecond = 0;
  int medianMs = -1;
  int failed = -1;
};

int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

Figures load(int port, int requests) {
  Figures f;
  std::string command = "ab -q -n " + std::to_string(requests) + " -c " + std::to_string(kClients) +
                        " -H 'User-Agent: Mozilla/5.0 (bench)' http://127.0.0.1:" + std::to_string(port) +
                        "/f.txt 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return f;
  char line[512];
  int non2xx = 0;
  while (fgets(line, sizeof line, p) != nullptr) {
    sscanf(line, "Requests per second: %lf", &f.perSecond);
    sscanf(line, "Failed requests: %d", &f.failed);
    sscanf(line, "Non-2xx responses: %d", &non2xx);
    sscanf(line, " 50%% %d", &f.medianMs);
  }
  pclose(p);
  if (f.failed >= 0) f.failed += non2xx;
  return f;
}

}  // namespace

int main() {
  if (system("command -v ab >/dev/null 2>&1") != 0) {
    printf("static_vs_lighttpd: ab (apache2-utils) is missing\n");
    return 0;
  }
  char folder[] = "/tmp/tqv-static-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  std::string root = folder;
  std::string file = root + "/f.txt";
  FILE* f = fopen(file.c_str(), "w");
  for (int i = 0; i < 4096; i++) fputc('a' + i % 26, f);
  fclose(f);

  char errbuf[256] = "";
  HttpServer server;
  if (server.init(errbuf, "127.0.0.1", 0, HTTP_WORKERS) != 0 || server.setRoot(errbuf, root.c_str()) != 0 ||
      server.start(errbuf) != 0) {
    printf("static_vs_lighttpd: our server did not start: %s\n", errbuf);
    return 1;
  }

  pid_t lighttpd = -1;
  int lightPort = freePort();
  std::string conf = root + "/lighttpd.conf";
  f = fopen(conf.c_str(), "w");
  fprintf(f,
          "server.document-root = \"%s\"\nserver.bind = \"127.0.0.1\"\nserver.port = %d\n"
          "server.errorlog = \"%s/lighttpd.log\"\nmimetype.assign = (\".txt\" => \"text/plain\")\n",
          root.c_str(), lightPort, root.c_str());
  fclose(f);
  const char* lightPath = access("/usr/sbin/lighttpd", X_OK) == 0 ? "/usr/sbin/lighttpd" : nullptr;
  if (lightPath != nullptr) {
    char* argv[] = {const_cast<char*>(lightPath), const_cast<char*>("-D"), const_cast<char*>("-f"), conf.data(),
                    nullptr};
    if (sy_spawn(&lighttpd, lightPath, argv, nullptr, nullptr) != 0) lighttpd = -1;
    for (int i = 0; i < 100 && lighttpd > 0 && !accepts(lightPort); i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  load(server.port(), 2000);
  Figures ours = load(server.port(), kRequests);
  Figures theirs;
  if (lighttpd > 0) {
    load(lightPort, 2000);
    theirs = load(lightPort, kRequests);
    kill(lighttpd, SIGTERM);
    waitpid(lighttpd, nullptr, 0);
  }
  server.stop(errbuf);
  server.release(errbuf);
  std::string cleanup = "rm -rf '" + root + "'";
  if (system(cleanup.c_str()) != 0) return 1;

  printf("ours:     %.0f requests/s, median %d ms, %d failed (%d requests, %d clients)\n", ours.perSecond,
         ours.medianMs, ours.failed, kRequests, kClients);
  if (lighttpd > 0) {
    printf("lighttpd: %.0f requests/s, median %d ms, %d failed\n", theirs.perSecond, theirs.medianMs, theirs.failed);
    printf("static_vs_lighttpd %.2f\n", theirs.perSecond > 0 ? ours.perSecond / theirs.perSecond : 0.0);
  } else {
    printf("static_vs_lighttpd: lighttpd is missing\n");
  }
  printf("static_p50_ms %d\n", ours.medianMs);
  return 0;
}
