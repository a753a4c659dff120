// tqv-engined: the engine daemon as a program of its own, in a terminal or
// as a systemd user service (bin/tqv-engined.service).
//
//   tqv-engined --conf FILE             serve until STOP, SIGTERM or SIGINT
//   tqv-engined --conf FILE --replace   take over a running daemon's port
//   tqv-engined --conf FILE --stop      stop the daemon of FILE's listener
//
// Exit status: 0 after an orderly stop (or a --stop that found the daemon
// ended), 1 when the start, a listener or the stop failed (the reason on
// standard error), 2 for a bad command line.
//
// The pid file is "<runtime>/tqv-engined-<port>.pid" (platform/proc), the
// port being the first listener's. Under systemd (NOTIFY_SOCKET set) the
// service manager hears READY=1 once every listener is open and
// STOPPING=1 when the stop begins.
#include <errno.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "client/daemon/daemon-limits.h"
#include "client/daemon/daemon.h"
#include "client/rpc/rpc-admin.h"
#include "client/rpc/rpc-wire.h"
#include "platform/proc/proc-pidfile.h"
#include "src-ts/hwzl.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {

constexpr int kExitStopped = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// --stop: how long the daemon may take to end after the STOP was answered,
// above the stop's own bound.
constexpr int64_t kStopWaitMs = (DAEMON_STOP_WAIT_S + 10) * 1000LL;

void usage() {
  fprintf(stderr,
          "usage: tqv-engined --conf FILE [--replace]\n"
          "       tqv-engined --conf FILE --stop\n");
}

// One datagram to the service manager; nothing when not under systemd.
void notify_service_manager(const char* state) {
  const char* path = getenv("NOTIFY_SOCKET");
  if (path == nullptr || (path[0] != '/' && path[0] != '@')) return;
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  size_t n = strlen(path);
  if (n >= sizeof a.sun_path) return;
  memcpy(a.sun_path, path, n);
  if (a.sun_path[0] == '@') a.sun_path[0] = '\0';
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n);
  ssize_t sent = sendto(fd, state, strlen(state), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), len);
  (void)sent;
  close(fd);
}

// The take-over's process check: pid runs this very program.
bool same_program(int pid) {
  PidRecord self, other;
  return procIdentity(getpid(), &self) == 0 && procIdentity(pid, &other) == 0 && self.exe == other.exe;
}

// The test seam of the programs: TQV_CLOCK_SPEED compresses the timed
// waits (sys/sy-clock.h).
void apply_clock_speed() {
  const char* v = getenv("TQV_CLOCK_SPEED");
  if (v == nullptr || *v == '\0') return;
  char* end = nullptr;
  long speed = strtol(v, &end, 10);
  if (*end == '\0' && speed >= 1 && speed <= 1000) sy_clock_set_speed(static_cast<int>(speed));
}

// The first listener's port of the configuration file; 0, or -1 with the
// reason.
int first_listener_port(char* err, const char* conf, int* port) {
  char path[4096];
  snprintf(path, sizeof path, "%s", conf);
  int rc = ts_sys_conf_initialize(err, path);
  if (rc < 0) return rc;
  char** hosts = nullptr;
  int* ports = nullptr;
  int count = 0;
  ts_sys_conf_get_listener(&hosts, &ports, &count);
  *port = count > 0 ? ports[0] : RPC_DEFAULT_PORT;
  ts_sys_conf_finalize();
  return 0;
}

std::string pid_name(int port) { return "tqv-engined-" + std::to_string(port); }

// The process named by the pid file, while it still runs this program.
pid_t running_daemon(int port) {
  PidRecord self;
  if (procIdentity(getpid(), &self) != 0) return 0;
  return procRunningProgram(pid_name(port).c_str(), self.exe.c_str());
}

// Whether pid runs: it has a /proc entry and has not ended (an ended
// child its parent has not reaped yet shows as state Z).
bool process_runs(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = fopen(path, "re");
  if (f == nullptr) return false;
  char line[512];
  bool runs = false;
  if (fgets(line, sizeof line, f) != nullptr) {
    const char* close = strrchr(line, ')');
    runs = close != nullptr && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X';
  }
  fclose(f);
  return runs;
}

bool wait_process_end(pid_t pid, int64_t wait_ms) {
  int64_t deadline = sy_clock_ms() + wait_ms;
  while (process_runs(pid)) {
    if (sy_clock_ms() >= deadline) return false;
    sy_sleep_ms(50);
  }
  return true;
}

int run_stop(const char* conf) {
  char err[SY_MSG_SIZE] = "";
  int port = 0;
  if (first_listener_port(err, conf, &port) < 0) {
    fprintf(stderr, "tqv-engined: %s\n", err);
    return kExitFailed;
  }
  pid_t pid = running_daemon(port);
  if (vrxc_admin_stop(err, "127.0.0.1", port, DAEMON_STOP_WAIT_S * 1000 + 5000) < 0) {
    fprintf(stderr, "tqv-engined: %s\n", err);
    return kExitFailed;
  }
  if (pid > 0 && !wait_process_end(pid, kStopWaitMs)) {
    fprintf(stderr, "tqv-engined: the daemon (process %d) did not end.\n", static_cast<int>(pid));
    return kExitFailed;
  }
  return kExitStopped;
}

int run_serve(const char* conf, bool replace) {
  char err[SY_MSG_SIZE] = "";
  // Signals are taken on a descriptor; the daemon's threads block them too.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  int sfd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
  if (sfd < 0) {
    fprintf(stderr, "tqv-engined: no signal descriptor (%s).\n", strerror(errno));
    return kExitFailed;
  }
  daemon_set_same_program_check(same_program);
  if (replace) {
    int port = 0;
    int old = 0;
    if (first_listener_port(err, conf, &port) < 0 || daemon_take_over_port(err, port, &old) < 0) {
      fprintf(stderr, "tqv-engined: %s\n", err);
      return kExitFailed;
    }
    // The old daemon ends its kernel after it told us its id.
    if (old > 0 && !wait_process_end(old, kStopWaitMs)) {
      fprintf(stderr, "tqv-engined: the old daemon (process %d) did not end.\n", old);
      return kExitFailed;
    }
  }
  T_DAEMON* d = daemon_new();
  if (daemon_run_standalone(d, err, conf) < 0) {
    fprintf(stderr, "tqv-engined: %s\n", err);
    daemon_delete(d);
    return kExitFailed;
  }
  int port = daemon_first_port(d);
  std::string name = pid_name(port);
  char perr[SY_MSG_SIZE] = "";
  if (procWritePidFile(perr, sizeof perr, name.c_str(), 0) < 0) fprintf(stderr, "tqv-engined: %s\n", perr);
  notify_service_manager("READY=1");
  int why = daemon_wait_stop(d, sfd);
  notify_service_manager("STOPPING=1");
  daemon_stop_services(d, err);
  int rc = daemon_destroy(d);
  daemon_delete(d);
  procRemoveOwnPidFile(name.c_str());
  // A STOP may come from a successor (--replace) waiting for our id.
  if (why == 1) daemon_notify_successor(port);
  close(sfd);
  return rc < 0 ? kExitFailed : kExitStopped;
}

}  // namespace

int main(int argc, char** argv) {
  const char* conf = nullptr;
  bool stop = false;
  bool replace = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--conf") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
      conf = argv[++i];
    } else if (strcmp(argv[i], "--stop") == 0) {
      stop = true;
    } else if (strcmp(argv[i], "--replace") == 0) {
      replace = true;
    } else {
      usage();
      return kExitUsage;
    }
  }
  if (conf == nullptr || (stop && replace)) {
    usage();
    return kExitUsage;
  }
  apply_clock_speed();
  return stop ? run_stop(conf) : run_serve(conf, replace);
}
