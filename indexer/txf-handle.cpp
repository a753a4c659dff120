/*
 * Starts, finds and ends the filter daemon for a handle, and carries single requests to it over
 * the Unix socket path derived from the handle's port. An exchange on a handle that is not
 * attached first pings, spawns a daemon when nothing answers, and then sends its request. The pid
 * and the lifeline are the state these steps share: spawn sets both, and reaping or killing clears
 * both. An attached handle skips the starting, the stopping and the killing, and only reports
 * failures.
 */
#include "indexer/txf-handle.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "sys/sy-clock.h"
#include "sys/sy-spawn.h"
#include "websupport/sd-msg.h"
#include "websupport/sd-txf.h"
#include "websupport/sd-unix.h"

namespace {

const unsigned char kTxfSignature[8] = {0xAA, 0xBB, 0x1D, 0xDD, 0x32, 0x12, 0x09, 0xAA};
// The started daemon is given this many windows of a second each to answer.
constexpr int kStartTries = 5;
constexpr int kStartWindowMs = 1000;
constexpr int kStartPollMs = 20;
// How long a daemon told to STOP may take to end before it is killed.
constexpr int kStopWaitMs = 2000;

// The return value tells whether the exchange itself worked; the daemon's own verdict arrives
// separately in status, so callers test both. The client is created on first use and kept for
// later requests.
int request(char* errbuf, TxfHandle* h, int code, const char* body, int length, int* status, char** reply,
            int* reply_length, int timeout_ms) {
  if (h->client == nullptr && sd_client_create(errbuf, &h->client) != 0) return -1;
  char path[PATH_MAX];
  if (txf_socket_path(errbuf, h->port, path, sizeof path) != 0) return -1;
  return sd_client_request_unix(errbuf, h->client, path, code, body, length, status, reply, reply_length,
                                timeout_ms);
}

// Errors go to a local buffer, so a failed probe leaves the caller's message alone. The length is
// tested before memcmp, which keeps a short reply from being read past its end.
bool ping(TxfHandle* h, int timeout_ms) {
  char e[WS_ERRBUF_SIZE];
  int status = -1, length = 0;
  char* reply = nullptr;
  return request(e, h, TXF_PING, "", 0, &status, &reply, &length, timeout_ms) == 0 && status == 0 &&
         length == 4 && memcmp(reply, "PING", 4) == 0;
}

// A daemon that ended by itself (its idle time) is reaped, so that none is
// left a zombie; a parent that ignores SIGCHLD has none to reap.
void reap_ended(TxfHandle* h) {
  // Without this guard waitpid would get 0 or a negative pid and could reap some other child of
  // the process.
  if (h->pid <= 0) return;
  pid_t r = waitpid(h->pid, nullptr, WNOHANG);
  if (r == h->pid || (r < 0 && errno == ECHILD)) {
    h->pid = 0;
    if (h->lifeline >= 0) close(h->lifeline);
    h->lifeline = -1;
  }
}

int spawn(char* errbuf, TxfHandle* h) {
  int pipe_fds[2];
  // Close-on-exec keeps both ends out of unrelated children; a stray copy of the write end would
  // hold the lifeline open after this handle closes its own.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return sd_msg(errbuf, "cannot create a child process");
  std::string port = std::to_string(h->port), idle = std::to_string(h->idle_seconds),
              timeout = std::to_string(h->timeout_ms);
  std::string workers = std::to_string(h->workers);
  // With one worker the null in the sixth place ends the list early, and the number behind it is
  // not passed. With three workers the list ends in "--workers" "3". The strings above must live
  // until sy_spawn returns, as argv points into them.
  char* argv[] = {h->module.data, port.data(), const_cast<char*>("1"), idle.data(), timeout.data(),
                  h->workers > 1 ? const_cast<char*>("--workers") : nullptr, workers.data(), nullptr};
  // Standard streams on /dev/null: a pipe nobody reads would kill the
  // daemon with SIGPIPE at its first line. The lifeline is descriptor 3.
  const T_SPAWN_FD fds[] = {{0, SY_SPAWN_DEVNULL}, {1, SY_SPAWN_DEVNULL}, {2, SY_SPAWN_DEVNULL}, {3, pipe_fds[0]}};
  const T_SPAWN_PLAN plan = {fds, 4, 4, nullptr, false, false, nullptr};
  pid_t pid = -1;
  int r = sy_spawn(&pid, h->module.data, argv, nullptr, &plan);
  close(pipe_fds[0]);
  if (r != 0) {
    close(pipe_fds[1]);
    return sd_msg(errbuf, "cannot create a child process");
  }
  h->pid = pid;
  h->lifeline = pipe_fds[1];
  return 0;
}

}  // namespace

// The other txf_ functions here use the handle unchecked, so an exported call has to pass this
// test first.
int txf_check(char* errbuf, const TxfHandle* h) {
  if (h == nullptr || memcmp(h->signature, kTxfSignature, sizeof kTxfSignature) != 0) {
    return sd_msg(errbuf, "invalid handle (C3921)");
  }
  return 0;
}

// A relative name is resolved now, so a later change of folder does not move it: "fltd.bin" set in
// /srv/app becomes "/srv/app/fltd.bin". Null counts as an empty name. The path is read only when a
// daemon is spawned; one already running is unaffected.
int txf_set_module_path(char* errbuf, TxfHandle* h, const char* name) {
  if (name == nullptr) name = "";
  if (name[0] == '/') return sd_buffer_set_text(&h->module, name) != 0 ? sd_msg(errbuf, "%s", h->errbuf) : 0;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return sd_msg(errbuf, "cannot allocate %d bytes", PATH_MAX);
  std::string path = std::string(cwd) + "/" + name;
  if (sd_buffer_set_text(&h->module, path.c_str()) != 0) return sd_msg(errbuf, "%s", h->errbuf);
  return 0;
}

void txf_attach(TxfHandle* h, int port, int timeout_ms) {
  h->attached = true;
  h->port = port;
  h->timeout_ms = timeout_ms;
}

// Waits without a time limit after SIGKILL, retrying when a signal interrupts, so the pid is
// reaped before it is forgotten. With no daemon it does nothing but clear errbuf, which may be
// null; callers that report an error must therefore write it after this call.
int txf_kill_daemon(char* errbuf, TxfHandle* h) {
  if (h->pid > 0) {
    kill(h->pid, SIGKILL);
    while (waitpid(h->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    h->pid = 0;
  }
  if (h->lifeline >= 0) close(h->lifeline);
  h->lifeline = -1;
  if (errbuf != nullptr) errbuf[0] = '\0';
  return 0;
}

int txf_ensure_daemon(char* errbuf, TxfHandle* h) {
  reap_ended(h);
  if (ping(h, h->timeout_ms)) {
    errbuf[0] = '\0';
    return 0;
  }
  // An own daemon that is alive but did not answer the ping is removed before its successor is
  // started.
  txf_kill_daemon(errbuf, h);
  if (spawn(errbuf, h) != 0) return -1;
  for (int attempt = 0; attempt < kStartTries; attempt++) {
    // A daemon still starting refuses at once; it is asked again within
    // the window rather than after a whole second.
    for (int64_t end = sy_clock_ms() + kStartWindowMs; sy_clock_ms() < end;) {
      // A ping begun late in a window may run for another full second, so the five windows can
      // take longer than five seconds in total.
      if (ping(h, kStartWindowMs)) {
        errbuf[0] = '\0';
        return 0;
      }
      reap_ended(h);
      // The child has already ended, so waiting out the remaining windows would gain nothing.
      if (h->pid == 0) return sd_msg(errbuf, "cannot spawn filter module (C4819)");
      sy_sleep_ms(kStartPollMs);
    }
  }
  txf_kill_daemon(errbuf, h);
  return sd_msg(errbuf, "cannot spawn filter module (C4819)");
}

int txf_stop_daemon(char* errbuf, TxfHandle* h) {
  if (h->attached) {
    if (errbuf != nullptr) errbuf[0] = '\0';
    return 0;
  }
  reap_ended(h);
  int status = -1, length = 0;
  char* reply = nullptr;
  char e[WS_ERRBUF_SIZE];
  // STOP is sent even when pid is 0, so a daemon this handle merely found on its port receives it
  // too. The wait and the kill below concern only the handle's own child.
  bool stopped = request(e, h, TXF_STOP, "", 0, &status, &reply, &length, h->timeout_ms) == 0 && status == 0;
  if (stopped && h->pid > 0) {
    for (int64_t end = sy_clock_ms() + kStopWaitMs; h->pid > 0 && sy_clock_ms() < end; sy_sleep_ms(10)) {
      reap_ended(h);
    }
  }
  return txf_kill_daemon(errbuf, h);
}

int txf_exchange(char* errbuf, TxfHandle* h, int code, const char* body, int length, char** reply,
                 int* reply_length) {
  if (!h->attached && txf_ensure_daemon(errbuf, h) != 0) return -1;
  int status = 0;
  int r = request(errbuf, h, code, body, length, &status, reply, reply_length, h->timeout_ms);
  if (r != 0) {
    // Read before the kill below, which empties errbuf.
    bool timed_out = strstr(errbuf, "(C6813)") != nullptr;
    // The owner of the daemon decides about it (txf-client.h).
    if (h->attached) {
      if (timed_out) return sd_msg(errbuf, "filter time out (%d ms)", h->timeout_ms);
      return sd_msg(errbuf, "filter daemon not answering");
    }
    txf_kill_daemon(errbuf, h);
    if (timed_out) return sd_msg(errbuf, "filter time out (%d ms)", h->timeout_ms);
    errbuf[0] = '\0';
    return -1;
  }
  if (status != 0) {
    // The daemon answered and stays running; its reply is the error text, bounded by its length
    // and cut to the buffer.
    snprintf(errbuf, TXF_ERRBUF_SIZE, "%.*s", *reply_length, *reply);
    return -1;
  }
  errbuf[0] = '\0';
  return 0;
}

extern "C" {

TXF_EXPORT int TXF_CreateHandle(char* errbuf, TxfHandle** handle) {
  *handle = nullptr;
  // The zeroed memory already means no client, no pid, not attached and an empty registry. No
  // daemon is started here; the first exchange does that.
  TxfHandle* h = static_cast<TxfHandle*>(calloc(1, sizeof(TxfHandle)));
  if (h == nullptr) return sd_msg(errbuf, "cannot allocate %d bytes (C8231)", static_cast<int>(sizeof(TxfHandle)));
  memcpy(h->signature, kTxfSignature, sizeof kTxfSignature);
  sd_buffer_init(&h->request, h->errbuf);
  sd_buffer_init(&h->module, h->errbuf);
  sd_pool_init(&h->call_pool, h->errbuf);
  sd_pool_init(&h->list_pool, h->errbuf);
  sd_pool_init(&h->message_pool, h->errbuf);
  h->timeout_ms = TXF_DEFAULT_TIMEOUT_MS;
  h->idle_seconds = 6;
  h->port = TXF_DEFAULT_PORT;
  // Zero is a valid descriptor, which txf_kill_daemon would close.
  h->lifeline = -1;
  h->workers = 1;
  if (txf_set_module_path(errbuf, h, "fltd.bin") != 0) {
    TXF_DestroyHandle(nullptr, h);
    return -1;
  }
  *handle = h;
  errbuf[0] = '\0';
  return 0;
}

TXF_EXPORT int TXF_DestroyHandle(char* errbuf, TxfHandle* h) {
  if (txf_check(errbuf, h) != 0) return -1;
  // The daemon must be stopped before the client is destroyed, because STOP travels through that
  // client.
  txf_stop_daemon(errbuf, h);
  if (h->client != nullptr) sd_client_destroy(errbuf, h->client);
  sd_buffer_release(&h->request);
  sd_buffer_release(&h->module);
  sd_pool_release(&h->call_pool);
  sd_pool_release(&h->list_pool);
  sd_pool_release(&h->message_pool);
  memset(h->signature, 0, sizeof h->signature);
  free(h);
  if (errbuf != nullptr) errbuf[0] = '\0';
  return 0;
}

TXF_EXPORT int TXF_SetTimeout(char* errbuf, TxfHandle* h, int seconds) {
  if (txf_check(errbuf, h) != 0) return -1;
  // The upper bound keeps the product within int: 2147482 seconds still fits, while 2147483 and
  // above, zero and negatives take the default.
  h->timeout_ms = seconds > 0 && seconds < INT_MAX / 1000 ? seconds * 1000 : TXF_DEFAULT_TIMEOUT_MS;
  return 0;
}

TXF_EXPORT int TXF_SetDaemonIdleTime(char* errbuf, TxfHandle* h, int seconds) {
  if (txf_check(errbuf, h) != 0) return -1;
  h->idle_seconds = seconds;
  return 0;
}

TXF_EXPORT int TXF_SetModuleName(char* errbuf, TxfHandle* h, const char* name) {
  if (txf_check(errbuf, h) != 0) return -1;
  return txf_set_module_path(errbuf, h, name);
}

TXF_EXPORT int TXF_SetDaemonWorkers(char* errbuf, TxfHandle* h, int workers) {
  if (txf_check(errbuf, h) != 0) return -1;
  h->workers = workers < 1 ? 1 : workers;
  return 0;
}

TXF_EXPORT int TXF_SetModulePort(char* errbuf, TxfHandle* h, int port) {
  if (txf_check(errbuf, h) != 0) return -1;
  // A daemon already started keeps its old port. If nothing answers on the new one, the next
  // exchange kills it and spawns another there.
  h->port = port;
  return 0;
}

}  // extern "C"
