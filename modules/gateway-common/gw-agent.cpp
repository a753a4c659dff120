// The agent's start, its listener and its connections.
#include "modules/gateway-common/gw-agent.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "modules/gateway-common/gw-args.h"
#include "modules/gateway-common/gw-log.h"
#include "modules/gateway-common/gw-places.h"
#include "modules/gateway-common/gw-program.h"
#include "modules/gateway-common/gw-request.h"
#include "sys/sy-clock.h"

namespace {

// Starts one agent for a port and serves its connections until it is told to quit or falls idle.
// The start run takes the port's lock, binds the socket and forks; the child listens, reports over
// a pipe and enters the accept loop, while the parent only waits for that report. The loop hands
// each accepted peer to a detached thread, which turns a fixed-size message into a request file's
// lines, runs the family's command and sends a reply. Loop and threads share one AgentState. The
// lock must outlast the socket file, so bind comes after locking and the final unlink before
// release.
constexpr int kExitUsage = 2;
constexpr int kListenBacklog = 16;
// How often the listener looks at its stop and idle conditions, in clock
// milliseconds.
constexpr int kListenerTickMs = 200;

// Lives on the accept loop's stack and is used by the detached threads, so the loop may leave only
// when active is 0. The lock guards active, quit and last_ms.
struct AgentState {
  std::mutex lock;
  std::condition_variable changed;
  int active = 0;
  bool quit = false;
  int64_t last_ms = 0;
};

bool socket_address(const std::string& path, sockaddr_un* a) {
  memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  // A path as long as sun_path is refused too: the memset has to leave at least one zero byte
  // behind the copy.
  if (path.size() >= sizeof a->sun_path) return false;
  memcpy(a->sun_path, path.c_str(), path.size());
  return true;
}

// Whether an agent answers a connection on the socket.
bool agent_listens(const std::string& path) {
  sockaddr_un a;
  if (!socket_address(path, &a)) return false;
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

bool same_user_peer(int fd) {
  ucred c;
  socklen_t n = sizeof c;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) == 0 && c.uid == geteuid();
}

// A recv that times out returns -1 with EAGAIN, which read_exact reports as false, so a silent
// peer does not hold one of the limited threads for good.
void set_timeouts(int fd) {
  const int64_t us = sy_clock_real_us(kGwAgentReadMs);
  timeval tv = {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The bytes read in have; true when all n came.
bool read_exact(int fd, unsigned char* buf, size_t n, size_t* have) {
  *have = 0;
  while (*have < n) {
    ssize_t r = recv(fd, buf + *have, n - *have, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    *have += static_cast<size_t>(r);
  }
  return true;
}

struct Connection {
  int fd;
  std::string dbwc;
  const GwAgentCommand* run;
  GwLog* log;
  AgentState* state;
};

// Runs on the connection's own thread and leaves closing the descriptor to that thread, which is
// why the early returns need no cleanup.
void serve(Connection c) {
  set_timeouts(c.fd);
  unsigned char msg[kGwMessageSize];
  GwRequest req;
  size_t have = 0;
  const bool whole = read_exact(c.fd, msg, sizeof msg, &have);
  // A peer that only looks who listens (the engine learns the agent's pid
  // from the socket) closes without a byte.
  if (!whole && have == 0) return;
  if (!whole || !gw_decode_request(msg, sizeof msg, &req)) {
    c.log->line("request refused: not a request.");
    return;
  }
  std::vector<std::string> lines;
  std::string err, answer;
  GwRequestFile file;
  bool ok = false;
  GwCommand command = GwCommand::kProbe;
  // An unknown letter leaves command at kProbe, so known has to be tested before the kProbe
  // branch, or the request would succeed as a probe.
  const bool known = gw_command_of_letter(req.letter, &command);
  if (!file.open(c.dbwc, req.name, &lines, &err)) {
    answer = err;
  } else if (!file.status('B', &err)) {
    answer = err;
  } else if (!known) {
    answer = std::string("unknown command letter '") + req.letter + "'.";
  } else if (command == GwCommand::kProbe) {
    ok = true;
  } else if (command == GwCommand::kQuit) {
    // Only the flag is set here. This thread still counts as active, so its reply goes out before
    // the loop can end.
    ok = true;
    std::lock_guard<std::mutex> g(c.state->lock);
    c.state->quit = true;
  } else {
    ok = (*c.run)(command, lines, c.log, &answer);
  }
  // The lines are wiped as soon as the command is done with them; explicit_bzero is used because a
  // plain memset before destruction may be optimized away.
  for (std::string& l : lines) explicit_bzero(l.data(), l.size());
  std::string status_err;
  file.status('E', &status_err);
  std::string answer_name;
  // A success other than COUNT writes no answer file; its text appears only in the log line below.
  if ((!ok || command == GwCommand::kCount) && !answer.empty() &&
      !gw_write_agent_answer(c.dbwc, req.name, answer, &answer_name, &err))
    c.log->line("request " + req.name + ": " + err);
  unsigned char reply[kGwMessageSize];
  gw_encode_reply(reply, ok, answer_name);
  // MSG_NOSIGNAL turns a vanished peer into a failed send; a SIGPIPE would end the agent along
  // with the commands on its other threads.
  ssize_t sent = send(c.fd, reply, sizeof reply, MSG_NOSIGNAL);
  c.log->line(std::string("request ") + req.letter + " " + req.name + (ok ? " done" : " failed") +
              (answer.empty() ? "" : ": " + answer) + (sent == static_cast<ssize_t>(sizeof reply) ? "" : " (reply lost)"));
}

// The agent's socket, bound at path but not listening yet: the process
// that calls listen is the one a connecting engine sees as its peer
// (SO_PEERCRED), so the serving process, not the start run, listens.
int bind_on(const std::string& path, std::string* err) {
  sockaddr_un a;
  if (!socket_address(path, &a)) {
    *err = "socket path too long.";
    return -1;
  }
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    *err = std::string("socket: ") + strerror(errno);
    return -1;
  }
  // Only the holder of the port's lock gets here, so a file left at the
  // path is a dead agent's.
  unlink(path.c_str());
  // bind creates the file with the rights the umask leaves and chmod narrows them. Nobody can
  // connect in between, as the socket does not listen yet.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || chmod(path.c_str(), 0600) != 0) {
    *err = "cannot listen on " + path + ": " + strerror(errno);
    close(s);
    return -1;
  }
  return s;
}

void serve_until_done(int listener, const std::string& socket_path, const std::string& dbwc,
                      const GwAgentCommand& run, GwLog* log) {
  AgentState state;
  state.last_ms = sy_clock_ms();
  const int64_t idle_ms = static_cast<int64_t>(kGwAgentIdleSeconds) * 1000;
  for (;;) {
    {
      std::unique_lock<std::mutex> g(state.lock);
      // After a quit no connection is accepted any more, and the loop waits here until the running
      // threads have brought active to 0.
      if (state.quit && state.active == 0) break;
      if (!state.quit && state.active == 0 && sy_clock_ms() - state.last_ms >= idle_ms) {
        log->line("idle for " + std::to_string(kGwAgentIdleSeconds) + " s, ending.");
        break;
      }
      // At the thread limit new peers stay in the listen backlog until a thread ends and notifies,
      // or the tick passes.
      if (state.quit || state.active >= kGwAgentThreads) {
        state.changed.wait_for(g, std::chrono::microseconds(sy_clock_real_us(kListenerTickMs)));
        continue;
      }
    }
    pollfd p = {listener, POLLIN, 0};
    // The added 1 keeps the timeout above zero when a fast clock shrinks the tick below a
    // millisecond; with 0 the loop would spin.
    int r = poll(&p, 1, static_cast<int>(sy_clock_real_us(kListenerTickMs) / 1000) + 1);
    if (r <= 0) continue;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!same_user_peer(fd)) {
      close(fd);
      log->line("connection of another user closed.");
      continue;
    }
    {
      // Counted before the thread exists, so the loop cannot see 0 and destroy state while the
      // thread is still starting.
      std::lock_guard<std::mutex> g(state.lock);
      state.active++;
    }
    std::thread([fd, &dbwc, &run, log, &state] {
      serve(Connection{fd, dbwc, &run, log, &state});
      close(fd);
      std::lock_guard<std::mutex> g(state.lock);
      state.active--;
      // The idle span counts from the end of the latest connection, so a long command does not use
      // it up.
      state.last_ms = sy_clock_ms();
      state.changed.notify_all();
    }).detach();
  }
  close(listener);
  // Another agent may own the path by now only if it took the lock, which
  // we still hold: the path is ours to remove.
  unlink(socket_path.c_str());
}

}  // namespace

int gw_agent_main(int argc, char** argv, const char* family, const GwAgentCommand& run) {
  gw_apply_clock_speed();
  if (argc < 3) {
    fprintf(stderr, "usage: %s PORT LOG [DATA_LOCATION]\n", argc > 0 ? argv[0] : "agent");
    return kExitUsage;
  }
  long long port = 0;
  if (!gw_parse_int(gw_plain_entry(argv[1]), 1, 65535, &port)) {
    fprintf(stderr, "%s agent: bad port.\n", family);
    return kExitUsage;
  }
  std::string err, dbwc, socket_path;
  if (!gw_dbwc_dir(&dbwc, &err) || !gw_agent_socket_path(static_cast<int>(port), &socket_path, &err)) {
    fprintf(stderr, "%s agent: %s\n", family, err.c_str());
    return kGwExitFailed;
  }
  // Replaces the five characters of ".sock": dbwc-3200.sock gives dbwc-3200.lock.
  const std::string lock_path = socket_path.substr(0, socket_path.size() - 5) + ".lock";
  int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) {
    fprintf(stderr, "%s agent: cannot open %s: %s\n", family, lock_path.c_str(), strerror(errno));
    return kGwExitFailed;
  }
  // The lock belongs to the open file description, which the child shares after fork, so it stays
  // held when the start run exits.
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    close(lock);
    // An agent of this port runs or is starting: done once it answers.
    for (int64_t until = sy_clock_ms() + kGwAgentStartWaitMs; sy_clock_ms() < until; sy_sleep_ms(50))
      if (agent_listens(socket_path)) return kGwExitOk;
    fprintf(stderr, "%s agent: the port's agent does not answer.\n", family);
    return kGwExitFailed;
  }
  int listener = bind_on(socket_path, &err);
  int ready[2] = {-1, -1};
  if (listener < 0 || pipe2(ready, O_CLOEXEC) != 0) {
    fprintf(stderr, "%s agent: %s\n", family, listener < 0 ? err.c_str() : strerror(errno));
    return kGwExitFailed;
  }
  pid_t child = fork();
  if (child < 0) {
    fprintf(stderr, "%s agent: cannot fork: %s\n", family, strerror(errno));
    return kGwExitFailed;
  }
  if (child > 0) {
    // The start run ends once the serving process listens (or could not).
    close(ready[1]);
    char answer = 0;
    ssize_t k;
    // A child that dies before reporting closes the last write end; read then returns 0 and the
    // start run fails instead of hanging. This relies on the parent having closed its own copy.
    do {
      k = read(ready[0], &answer, 1);
    } while (k < 0 && errno == EINTR);
    return k == 1 && answer == 'y' ? kGwExitOk : kGwExitFailed;
  }
  close(ready[0]);
  if (listen(listener, kListenBacklog) != 0) {
    fprintf(stderr, "%s agent: cannot listen on %s: %s\n", family, socket_path.c_str(), strerror(errno));
    (void)!write(ready[1], "n", 1);
    _exit(kGwExitFailed);
  }
  (void)!write(ready[1], "y", 1);
  close(ready[1]);
  // A new session detaches the agent from the terminal and signals of the start run; a freshly
  // forked child is no group leader, so the call is allowed.
  setsid();
  GwLog log;
  std::string log_err;
  if (!log.open(gw_plain_entry(argv[2]), &log_err)) fprintf(stderr, "%s agent: %s\n", family, log_err.c_str());
  log.line(std::string(family) + " agent listening on port " + std::to_string(port) + ".");
  serve_until_done(listener, socket_path, dbwc, run, &log);
  log.line(std::string(family) + " agent ended.");
  // Released only after the socket file is gone, otherwise a new agent could bind the path and
  // then lose its file to this one's unlink.
  close(lock);
  _exit(kGwExitOk);
}
