// The database agent exchange (see gw-agent.h).
#include "client/gateways/gw-agent.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>

#include "client/api/vrxc-errors.h"
#include "client/gateways/gw-engine.h"
#include "client/gateways/gw-gateways.h"
#include "client/gateways/gw-private.h"
#include "client/gateways/gw-replies.h"
#include "client/gateways/gw-support.h"
#include "src-ts/hwzl.h"
#include "sys/sy-clock.h"
#include "sys/sy-file.h"

namespace {

constexpr int kConnectRetryMs = 100;
constexpr int kPollSliceMs = 100;

// One start at a time per family, so that commands of several threads
// start its agent once.
std::mutex start_locks[GW_CUBRID + 1];

std::string shown(const std::string& path) {
  char out[GW_SHOWN_NAME + 1];
  sy_shorten_name(out, sizeof out, path.c_str());
  return out;
}

int poll_for(int fd, short events, int64_t clock_ms) {
  struct pollfd p = {fd, events, 0};
  int64_t us = sy_clock_real_us(clock_ms);
  return poll(&p, 1, (int)((us + 999) / 1000));
}

// Connects to the agent's socket, retrying until the peer wait has passed:
// the descriptor, or -1 with the message. The peer must be this user; its
// process id goes to *peer_pid and, when it is the family's agent, is
// remembered for the port.
int connect_agent(char* err, const GwFamily& f, int port, const std::string& path, int* peer_pid) {
  int64_t until = sy_clock_ms() + gw_peer_wait_ms();
  int last = 0;
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return vrxc_set_message(err, "cannot connect to %s (%s) (C1902).", shown(path).c_str(), strerror(errno));
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (connect(fd, (struct sockaddr*)&a, sizeof a) == 0) {
      struct ucred cred = {};
      socklen_t len = sizeof cred;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        close(fd);
        return vrxc_set_message(err, "cannot connect to %s (peer of another user) (C1902).", shown(path).c_str());
      }
      *peer_pid = cred.pid;
      if (gw_agent_alive(f, cred.pid)) gw_remember_agent_pid(port, cred.pid);
      return fd;
    }
    last = errno;
    close(fd);
    if (sy_clock_ms() >= until) break;
    sy_sleep_ms(kConnectRetryMs);
  }
  return vrxc_set_message(err, "cannot connect to %s (%s) (C1902).", shown(path).c_str(), strerror(last));
}

int send_request(char* err, int fd, const unsigned char* block) {
  int64_t quiet_since = sy_clock_ms();
  int sent = 0;
  int peer = gw_peer_wait_ms();
  while (sent < GW_MESSAGE_SIZE) {
    int64_t quiet = sy_clock_ms() - quiet_since;
    if (quiet >= peer) return vrxc_set_message(err, "remote host not responded (C703).");
    int64_t slice = peer - quiet < kPollSliceMs ? peer - quiet : kPollSliceMs;
    if (poll_for(fd, POLLOUT, slice) <= 0) continue;
    ssize_t k = send(fd, block + sent, (size_t)(GW_MESSAGE_SIZE - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k < 0 && errno != EINTR && errno != EAGAIN)
      return vrxc_set_message(err, "remote host not responded (C703).");
    if (k > 0) {
      sent += (int)k;
      quiet_since = sy_clock_ms();
    }
  }
  return 0;
}

// The reply into block. A silent agent fails after the peer wait, unless
// the request file shows our live agent with the request: still working on
// it (B), the wait goes on up to deadline_ms; finished (E: it writes that
// state before it sends the reply, so a look between the two finds the
// reply on its way), the wait goes on for one more peer wait only, since
// an agent that stays silent after it has finished is a silent agent.
// The agent the status names must be the socket's peer, peer_pid: the
// reply would come from the peer, so a status of any other process, even
// another agent of ours, is no reason to wait for it, and the peer is
// refused as the connection refuses a peer of another user.
int receive_reply(char* err, const GwFamily& f, int fd, int peer_pid, const std::string& request,
                  const std::string& socket_path, int64_t deadline_ms, unsigned char* block) {
  int peer = gw_peer_wait_ms();
  int64_t quiet_since = sy_clock_ms();
  int got = 0;
  bool finished_waited = false;
  while (got < GW_MESSAGE_SIZE) {
    int64_t now = sy_clock_ms();
    if (now - quiet_since >= peer) {
      char state = 0;
      int pid = gw_read_agent_status(request.c_str(), &state);
      bool waits = state == 'B' || (state == 'E' && !finished_waited);
      if (waits && now < deadline_ms && gw_agent_alive(f, pid)) {
        if (pid != peer_pid)
          return vrxc_set_message(err, "cannot connect to %s (peer is not the agent of the request) (C1902).",
                                  shown(socket_path).c_str());
        if (state == 'E') finished_waited = true;
        quiet_since = now;
        continue;
      }
      return vrxc_set_message(err, "remote host not responded (C702).");
    }
    int64_t slice = peer - (now - quiet_since);
    if (slice > kPollSliceMs) slice = kPollSliceMs;
    if (poll_for(fd, POLLIN, slice) <= 0) continue;
    ssize_t k = recv(fd, block + got, (size_t)(GW_MESSAGE_SIZE - got), MSG_DONTWAIT);
    if (k == 0) return vrxc_set_message(err, "remote host not responded (C702).");
    if (k < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return vrxc_set_message(err, "remote host not responded (C702).");
    }
    got += (int)k;
    quiet_since = sy_clock_ms();
  }
  return 0;
}

// The exchange proper, with the request file made: 0 or -1.
int exchange(char* err, const GwFamily& f, int port, char letter, const char* name, const std::string& request,
             int64_t started) {
  unsigned char block[GW_MESSAGE_SIZE] = {};
  memcpy(block, "DBWC", 4);
  block[4] = (unsigned char)letter;
  memcpy(block + 5, name, GW_REQUEST_NAME_DIGITS);
  bool keeper = letter == 'P' || letter == 'Q';
  if (keeper) {
    int pid = gw_agent_pid_of_port(port);
    if (pid < 0 || !gw_agent_alive(f, pid)) return -1;
  }
  int64_t deadline = started + (int64_t)gw_agent_wait_s() * 1000;
  std::string socket_path;
  int peer = -1;
  int fd = gw_agent_socket_path(err, port, &socket_path) < 0 ? -1 : connect_agent(err, f, port, socket_path, &peer);
  int rc = fd < 0 ? -1 : send_request(err, fd, block);
  if (rc == 0) rc = receive_reply(err, f, fd, peer, request, socket_path, deadline, block);
  if (fd >= 0) close(fd);
  // The agent that answered was remembered for the port when it connected.
  if (rc != 0) {
    int pid = gw_agent_pid_of_port(port);
    // A probe or quit of an agent known dead has nothing to wait for.
    if (!keeper || (pid > 0 && gw_agent_alive(f, pid))) gw_wait_agent_status(f, request.c_str(), deadline, peer);
    return -1;
  }
  if (!gw_reply_well_formed(block)) return vrxc_set_message(err, "invalid response format.");
  int status = block[4];
  bool counts = letter == 'T' || letter == 'O';
  if (status != 0 || counts) {
    char answer[GW_ANSWER_NAME_MAX + 1];
    int named = gw_reply_answer_name(block, answer);
    if (named < 0) return vrxc_set_message(err, "invalid response format.");
    err[0] = 0;
    if (named == 0) {
      std::string folder;
      if (gw_agent_folder(err, &folder) < 0) return -1;
      std::string path = folder + "/" + answer;
      if (gw_read_text_file(err, path.c_str())) unlink(path.c_str());
    }
  }
  if (status != 0) {
    if (err[0] == 0) vrxc_set_message(err, "agent command execution failed.");
    return -1;
  }
  return 0;
}

// After a start: the agent's process id from its socket's peer, so that
// the probes of other commands find it before any request completed. An
// agent not listening yet is found by the first request's own retries.
void learn_agent(const GwFamily& f, int port) {
  char scratch[VRXC_ERROR_BUFFER_SIZE] = "";
  std::string path;
  if (gw_agent_socket_path(scratch, port, &path) < 0) return;
  int peer = -1;
  int fd = connect_agent(scratch, f, port, path, &peer);
  if (fd >= 0) close(fd);
}

}  // namespace

int gw_agent_port(const GwFamily& f) { return gw_conf_int(f.agent.port_key, 0); }

std::string gw_agent_log_name(const GwFamily& f) {
  char msg[1024] = "";
  char item[64];
  snprintf(item, sizeof item, "%s", f.agent.log_key);
  char* value = nullptr;
  if (ts_sys_conf_get_text_value(msg, item, &value) < 0 || value == nullptr || value[0] == 0)
    return f.agent.default_log;
  return value;
}

int gw_agent_request(char* err, const GwFamily& f, int port, char letter, const std::vector<std::string>& lines) {
  int64_t started = sy_clock_ms();
  char name[GW_REQUEST_NAME_DIGITS + 1];
  std::string request;
  if (gw_make_request_file(err, lines, name, &request) < 0) return -1;
  int rc = exchange(err, f, port, letter, name, request, started);
  unlink(request.c_str());
  return rc;
}

void gw_agent_probe(char* err, const GwFamily& f, int port, int* answered) {
  *answered = gw_agent_request(err, f, port, 'P', {}) == 0 ? 1 : 0;
}

void gw_agent_quit(char* err, const GwFamily& f, int port) { gw_agent_request(err, f, port, 'Q', {}); }

int gw_start_agent(char* err, const GwFamily& f, int port) {
  if (port == 0) return vrxc_set_message(err, "%s", f.agent.no_port);
  std::lock_guard<std::mutex> g(start_locks[f.type]);
  int answered = 0;
  gw_agent_probe(err, f, port, &answered);
  if (answered) return 0;
  err[0] = 0;
  const char* data = ts_sys_conf_get_data_location();
  std::string module;
  if (gw_module_check(data, f.agent.module, &module) < 0) return vrxc_set_message(err, "%s", f.agent.not_installed);
  std::string log = gw_agent_log_name(f);
  std::string first = f.agent.path_first ? std::string(data) + "/" + f.agent.module : f.agent.module;
  std::string port_text = std::to_string(port);
  std::vector<const char*> argv = {first.c_str(), port_text.c_str(), log.c_str()};
  if (f.agent.data_location) argv.push_back(data);
  argv.push_back(nullptr);
  char msg[1024] = "";
  int status = -1;
  int rc = ts_spawnv2(msg, module.c_str(), (char* const*)argv.data(), nullptr, gw_start_limit_s(), &status);
  if (rc < 0) {
    vrxc_copy_message(err, msg);
    if (err[0] == 0) vrxc_set_message(err, f.agent.start_failed, (unsigned)status, log.c_str());
    return -1;
  }
  learn_agent(f, port);
  return 0;
}

void gw_stop_agent(const GwFamily& f) {
  int port = gw_agent_port(f);
  if (port == 0) return;
  char scratch[VRXC_ERROR_BUFFER_SIZE] = "";
  gw_agent_quit(scratch, f, port);
}

void gw_stop_all_agents() {
  for (int type : kGwStopOrder) {
    const GwFamily* f = gw_family(type);
    if (f != nullptr) gw_stop_agent(*f);
  }
}
