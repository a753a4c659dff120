// The daemon object's lifecycle: initialisation (configuration, the
// listener checks, the kernel), the threads and their start gate, the
// stop (no new requests, pending transactions within a bound, threads
// joined, listeners closed), destruction, and the sleepers.
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "client/daemon/daemon-limits.h"
#include "client/daemon/daemon-monitor.h"
#include "client/daemon/daemon-object.h"
#include "client/daemon/daemon-stream.h"
#include "client/gateways/gw-gateways.h"
#include "client/local/vrxc-hm.h"
#include "client/local/vrxc-local.h"
#include "src-ts/hwzl.h"
#include "sys/sy-clock.h"

namespace {

// Kept apart from running: daemon_destroy compares it with its own daemon, so that destroying one
// leaves another's publication in place.
std::atomic<T_DAEMON*> current{nullptr};
// The daemon whose threads run: set before they start, cleared once every
// one has been joined (the current daemon is cleared first, for the
// monitor).
std::atomic<T_DAEMON*> running{nullptr};

// The sleepers' wake-ups: a generation that every wake advances. The
// waits below are never destroyed: a program that exits with a daemon
// still running would otherwise hang in exit, whose destructor of a
// condition variable waits for the threads sleeping on it.
std::mutex& sleep_lock = *new std::mutex;
std::condition_variable& sleep_wake = *new std::condition_variable;
// Guarded by sleep_lock.
uint64_t sleep_generation = 0;
// The generation this thread last saw; UINT64_MAX means it has not slept yet, and its first sleep
// then adopts the current one. A thread that saw 4 and finds 5 returns at once, so a wake between
// two sleeps is not lost.
thread_local uint64_t seen_generation = UINT64_MAX;

// The threads wait here until every one has started, or the start failed.
std::mutex& gate_lock = *new std::mutex;
// Serves both directions: threads report that they have arrived, and the starter lets them go.
// With both kinds of waiter on it, each signal has to be notify_all.
std::condition_variable& gate = *new std::condition_variable;

enum ThreadKind { KIND_RECLAIMER = 1, KIND_SCHEDULER, KIND_LISTENER, KIND_HANDLER };

// The index counts only for listeners and handlers, where it must lie within the vector; the other
// two kinds have a single head.
T_DAEMON_THREAD* head_of(T_DAEMON* d, int kind, int index) {
  switch (kind) {
    case KIND_RECLAIMER:
      return &d->reclaimer;
    case KIND_SCHEDULER:
      return &d->scheduler;
    case KIND_LISTENER:
      return &d->listeners[static_cast<size_t>(index)]->head;
    default:
      return &d->handlers[static_cast<size_t>(index)]->head;
  }
}

// Signals a console or a service manager sends the process are the main
// thread's to take (tqv-engined reads them from a signalfd).
void block_process_signals() {
  // A signal mask belongs to one thread, so each daemon thread calls this for itself and the main
  // thread's mask stays as it is.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGHUP);
  sigaddset(&mask, SIGQUIT);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
}

void register_thread(const char* tag) {
  pthread_attr_t attr;
  void* base = nullptr;
  size_t size = 0;
  // If the attributes cannot be read, the thread is registered with a null base and size 0.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
  }
  ts_set_thread_context(tag, base, size);
}

void thread_entry(void* arg) {
  int32_t* words = static_cast<int32_t*>(arg);
  // The arguments carry no daemon pointer, so running must be set before the first thread is
  // created.
  T_DAEMON* d = running.load();
  int slot = words[0], kind = 0, index = 0, self = 0;
  sy_thread_get_args(d->threads, slot, &self, &kind, &index, nullptr);
  block_process_signals();
  T_DAEMON_THREAD* head = head_of(d, kind, index);
  char tag[16];
  // The tag joins kind and index: handler 3 becomes "T3".
  const char* letters = kind == KIND_RECLAIMER ? "R" : kind == KIND_SCHEDULER ? "S" : kind == KIND_LISTENER ? "L" : "T";
  snprintf(tag, sizeof tag, "%s%d", letters, index);
  register_thread(tag);
  head->process_id = static_cast<int32_t>(getpid());
  head->rounds = 0;
  // Set before the lock is taken for the notify: a starter that tested the old state is by then
  // already waiting, and so cannot miss it.
  head->state = DAEMON_STARTING;
  {
    std::unique_lock<std::mutex> g(gate_lock);
    gate.notify_all();
    gate.wait(g, [&] { return head->state.load() != DAEMON_STARTING || d->stop.load(); });
  }
  // A stop raised during the start skips the loop, and the thread goes straight to its exit.
  if (!d->stop) {
    switch (kind) {
      case KIND_RECLAIMER:
        daemon_reclaimer_loop(d);
        break;
      case KIND_SCHEDULER:
        daemon_scheduler_loop(d);
        break;
      case KIND_LISTENER:
        daemon_listener_loop(d, d->listeners[static_cast<size_t>(index)].get());
        break;
      default:
        daemon_handler_loop(d, d->handlers[static_cast<size_t>(index)].get());
        break;
    }
  }
  head->state = DAEMON_EXITED;
  sy_thread_exit(d->threads, slot, 0);
}

int thread_memory(T_DAEMON_THREAD* head, char* err, T_DAEMON* d, int index, int size) {
  head->index = index;
  head->daemon = d;
  head->state = DAEMON_NOT_STARTED;
  int granted = 0;
  head->memory = ts_usr_heap_alloc(size, &granted);
  if (head->memory == nullptr) return sy_msg(err, "insufficient working memory (C1001).");
  // The heap may report a size other than the one asked for; that one is recorded, and the asked
  // size only when none is reported.
  head->memory_size = granted > 0 ? granted : size;
  return 0;
}

void thread_memory_free(T_DAEMON_THREAD* head) {
  if (head->memory != nullptr) ts_usr_heap_free(head->memory);
  // Cleared so that a second call, or one after a failed allocation, does nothing.
  head->memory = nullptr;
}

// The address of a LISTENER entry, which must lie in 127.0.0.0/8.
int loopback_address(char* err, const char* host, int port, sockaddr_in* out) {
  memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(port));
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The port is tested first, so a value outside 1 to 65535 never reaches the resolver. A host
  // name is allowed; its first IPv4 address is the one taken.
  if (port < 1 || port > 65535 || getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
    if (found) freeaddrinfo(found);
    return sy_msg(err, "listener %s:%d is not a loopback address.", host, port);
  }
  out->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  if ((ntohl(out->sin_addr.s_addr) >> 24) != 127) return sy_msg(err, "listener %s:%d is not a loopback address.", host, port);
  return 0;
}

// A listening socket on the address; -1 with "address already in use
// (%s:%d) (C185)." when another holds it.
int open_listener(char* err, const sockaddr_in& a, int* fd_out) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  int port = ntohs(a.sin_port);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return sy_msg(err, "cannot create a socket %s:%d (%s).", text, port, strerror(errno));
  int one = 1;
  // Lets a restarted daemon bind while connections of the previous one are still in TIME_WAIT; an
  // address with a live listener still fails with EADDRINUSE.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    // Saved first, because close may change errno before the message is made.
    int e = errno;
    close(fd);
    if (e == EADDRINUSE) return sy_msg(err, "address already in use (%s:%d) (C185).", text, port);
    return sy_msg(err, "cannot create a socket %s:%d (%s).", text, port, strerror(e));
  }
  if (listen(fd, DAEMON_LISTEN_BACKLOG) != 0) {
    int e = errno;
    close(fd);
    return sy_msg(err, "cannot listen on %s:%d (%s).", text, port, strerror(e));
  }
  *fd_out = fd;
  return 0;
}

// The message of a failed lookup stays in a local buffer, so an item that is not set does not
// disturb the caller's err.
int conf_int(const char* name, int fallback) {
  char msg[SY_MSG_SIZE];
  char item[64];
  snprintf(item, sizeof item, "%s", name);
  int v = 0;
  return ts_sys_conf_get_value(msg, item, &v) == 0 ? v : fallback;
}

int start_thread(T_DAEMON* d, char* err, int kind, int index, int* started) {
  (*started)++;
  // The count runs over all kinds in starting order: reclaimer 1, scheduler 2, first listener 3. A
  // fail_thread_at of 3 therefore fails the first listener, with two threads already waiting at
  // the gate.
  if (d->fail_thread_at > 0 && *started == d->fail_thread_at) return sy_msg(err, "cannot create a thread.");
  int slot = sy_thread_start_with_args(d->threads, thread_entry, nullptr, static_cast<size_t>(DAEMON_THREAD_STACK),
                                       kind, index, 0);
  if (slot < 0) return sy_msg(err, "cannot create a thread.");
  // The new thread may already be running here, which is why thread_entry takes its slot from its
  // arguments and not from the head.
  head_of(d, kind, index)->slot = slot;
  return 0;
}

// Every started thread leaves; their states end in 4 (or stay 0).
void join_threads(T_DAEMON* d) {
  std::vector<T_DAEMON_THREAD*> heads = {&d->reclaimer, &d->scheduler};
  for (auto& l : d->listeners) heads.push_back(&l->head);
  for (auto& h : d->handlers) heads.push_back(&h->head);
  for (T_DAEMON_THREAD* h : heads) {
    // A negative slot has no thread to join. Resetting it afterwards lets daemon_stop_services and
    // daemon_destroy both come through here without joining a thread twice.
    if (h->slot >= 0) sy_thread_join(d->threads, h->slot);
    h->slot = -1;
  }
}

void stop_threads(T_DAEMON* d) {
  d->stop = true;
  {
    // The empty lock section closes a gap: a thread that tested stop under this lock just before
    // it was set has begun to wait by the time the lock is free, so the notify reaches it. The
    // gate below needs the same.
    std::lock_guard<std::mutex> g(d->lock);
  }
  d->work.notify_all();
  {
    std::lock_guard<std::mutex> g(gate_lock);
  }
  gate.notify_all();
  daemon_wake_listeners(d);
  daemon_wake_sleepers();
  join_threads(d);
  T_DAEMON* self = d;
  // Cleared only after the join, since threads look the daemon up through running; the exchange
  // leaves the pointer alone if it names another daemon.
  running.compare_exchange_strong(self, nullptr);
}

// Sessions the clients left open (a kept connection the daemon closed as
// idle or silent, a session never disconnected) end with the daemon: their
// volumes and tables are closed before the kernel ends, which frees only
// what no session holds.
void end_sessions_left() {
  std::vector<T_VRXC_HANDLE_ROW> rows;
  vrxc_hm_copy_rows(vrxc_handle_manager(), VRXC_HM_SESSIONS, &rows);
  char scratch[SY_MSG_SIZE];
  // Rows whose kernel value is 0 have nothing to disconnect. Errors go to scratch and are dropped,
  // so that one failing session does not keep the others open.
  for (const T_VRXC_HANDLE_ROW& row : rows)
    if (row.kernel != 0) ts_session_disconnect(scratch, row.kernel);
}

}  // namespace

T_DAEMON* daemon_current(void) { return current.load(); }
void daemon_set_current(T_DAEMON* d) { current.store(d); }

// Turned on by daemon_run_standalone, so a daemon inside another program leaves that program's
// standard error alone.
static std::atomic<bool> log_to_stderr{false};

void daemon_log(const char* format, ...) {
  char line[SY_MSG_SIZE];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  // The finished line is passed as an argument, because a percent sign in it would otherwise be
  // read as a format.
  ts_time_trace_file("%s", line);
  // tqv-engined without a log file: standard error (the journal under
  // systemd).
  if (log_to_stderr.load()) {
    char dev[SY_MSG_SIZE];
    ts_get_log_dev(dev);
    if (dev[0] == '\0' || strcasecmp(dev, "CONSOLE") == 0) fputs(line, stderr);
  }
}

T_DAEMON* daemon_new(void) { return new T_DAEMON(); }
void daemon_delete(T_DAEMON* d) { delete d; }

void daemon_set_listeners(T_DAEMON* d, const std::vector<std::pair<std::string, int>>& listeners) {
  // Takes effect only if set before daemon_initialize, which falls back to the configured
  // listeners when the list is empty.
  d->listener_override = listeners;
}
void daemon_set_handler_count(T_DAEMON* d, int count) { d->handler_override = count; }
void daemon_fail_thread_start(T_DAEMON* d, int n) { d->fail_thread_at = n; }

int daemon_held_connections(const T_DAEMON* d) { return d->held_total.load(); }
int64_t daemon_buffered_bytes(const T_DAEMON* d) { return d->buffered_bytes.load(); }

int daemon_first_port(const T_DAEMON* d) { return d->listeners.empty() ? 0 : d->listeners[0]->port; }

// Reads the configuration on its own first, to settle the time-outs and probe the listeners, and
// closes it again before ts_sys_initialize is given the same path. Every failure after that first
// load began ends in daemon_destroy, which releases what the daemon holds but not the object:
// daemon_delete is still the caller's to call.
int daemon_initialize(T_DAEMON* d, char* err, const char* conf_path, int console_log_off) {
  err[0] = '\0';
  daemon_publish(d);
  char path[4096];
  snprintf(path, sizeof path, "%s", conf_path);
  int rc = ts_sys_conf_initialize(err, path);
  if (rc < 0) {
    daemon_destroy(d);
    return rc;
  }
  std::vector<std::pair<std::string, int>> entries = d->listener_override;
  if (entries.empty()) {
    char** hosts = nullptr;
    int* ports = nullptr;
    int count = 0;
    ts_sys_conf_get_listener(&hosts, &ports, &count);
    for (int i = 0; i < count; i++) entries.emplace_back(hosts[i] ? hosts[i] : "", ports[i]);
  }
  // A positive override goes before the configuration, and the default steps in when neither gives
  // a positive count. The upper limit applies to an override too.
  int handlers = d->handler_override > 0 ? d->handler_override : ts_sys_conf_get_transaction_handler_count();
  if (handlers <= 0) handlers = DAEMON_DEFAULT_HANDLERS;
  if (handlers > DAEMON_MAX_HANDLERS) handlers = DAEMON_MAX_HANDLERS;
  int request_s = conf_int("RPC_REQUEST_TIME_OUT", RPC_REQUEST_TIME_OUT_DEFAULT);
  int idle_s = conf_int("RPC_IDLE_TIME_OUT", RPC_IDLE_TIME_OUT_DEFAULT);
  // The items are in seconds, the setter takes milliseconds: 30 becomes 30000.
  daemon_set_time_outs(request_s * 1000, idle_s * 1000);
  d->accept_others = conf_int("RPC_ACCEPT_OTHER_USERS", 0) != 0;
  // Every listener must be on loopback and free before the kernel starts.
  for (const auto& [host, port] : entries) {
    sockaddr_in a;
    int fd = -1;
    if ((rc = loopback_address(err, host.c_str(), port, &a)) < 0 || (rc = open_listener(err, a, &fd)) < 0) {
      ts_sys_conf_finalize();
      daemon_destroy(d);
      return rc;
    }
    // This was only a probe. start_services binds the address again and can still fail there if
    // another process takes the port in between.
    close(fd);
  }
  ts_sys_conf_finalize();
  if ((rc = ts_sys_initialize(err, conf_path)) < 0) {
    daemon_destroy(d);
    return rc;
  }
  // This flag and threads_ready record how far the start came; daemon_destroy ends only the parts
  // whose flag is set.
  d->kernel_started = true;
  if ((rc = vrxc_local_start_handles(err)) < 0) {
    daemon_destroy(d);
    return rc;
  }
  if (console_log_off) ts_sys_conf_disable_console_log();
  ts_get_log_dev(d->log_device);
  if (d->accept_others) {
    daemon_log("WARNING: RPC_ACCEPT_OTHER_USERS is on: every user of this machine can read and change every volume.\n");
  }
  d->threads = new C_THREAD_TABLE();
  if ((rc = sy_thread_table_init(err, d->threads)) < 0) {
    daemon_destroy(d);
    return rc;
  }
  d->threads_ready = true;
  for (size_t i = 0; i < entries.size(); i++) {
    auto l = std::make_unique<DaemonListener>();
    l->host = entries[i].first;
    l->port = entries[i].second;
    if ((rc = thread_memory(&l->head, err, d, static_cast<int>(i), DAEMON_LISTENER_MEMORY)) < 0) {
      d->listeners.push_back(std::move(l));
      daemon_destroy(d);
      return rc;
    }
    d->listeners.push_back(std::move(l));
  }
  for (int i = 0; i < handlers; i++) {
    auto h = std::make_unique<DaemonHandler>();
    rc = thread_memory(&h->head, err, d, i, DAEMON_WORKER_MEMORY);
    if (rc == 0 && sy_mbl_init(&h->pool, RPC_POOL_BLOCKS, DAEMON_POOL_BUFFER, nullptr) < 0) {
      rc = sy_msg(err, "insufficient memory (C9102).");
    }
    // Added before rc is tested, so that daemon_destroy finds and frees the head's memory when the
    // pool fails.
    d->handlers.push_back(std::move(h));
    if (rc < 0) {
      daemon_destroy(d);
      return rc;
    }
  }
  if ((rc = thread_memory(&d->reclaimer, err, d, 0, DAEMON_WORKER_MEMORY)) < 0 ||
      (rc = thread_memory(&d->scheduler, err, d, 0, DAEMON_WORKER_MEMORY)) < 0) {
    daemon_destroy(d);
    return rc;
  }
  return 0;
}

namespace {

int start_services(T_DAEMON* d, char* err) {
  int rc;
  for (auto& l : d->listeners) {
    sockaddr_in a;
    if ((rc = loopback_address(err, l->host.c_str(), l->port, &a)) < 0 || (rc = open_listener(err, a, &l->fd)) < 0) {
      return rc;
    }
    l->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    daemon_log("listener port %d opened.\n", l->port);
  }
  d->stop = false;
  running.store(d);
  int started = 0;
  rc = start_thread(d, err, KIND_RECLAIMER, 0, &started);
  if (rc == 0) rc = start_thread(d, err, KIND_SCHEDULER, 0, &started);
  for (size_t i = 0; rc == 0 && i < d->listeners.size(); i++) rc = start_thread(d, err, KIND_LISTENER, (int)i, &started);
  for (size_t i = 0; rc == 0 && i < d->handlers.size(); i++) rc = start_thread(d, err, KIND_HANDLER, (int)i, &started);
  // Threads already started are still waiting at the gate; daemon_start_services then calls the
  // stop, which releases and joins them.
  if (rc < 0) return rc;
  // Every thread has registered before any runs.
  std::vector<T_DAEMON_THREAD*> heads = {&d->reclaimer, &d->scheduler};
  for (auto& l : d->listeners) heads.push_back(&l->head);
  for (auto& h : d->handlers) heads.push_back(&h->head);
  {
    std::unique_lock<std::mutex> g(gate_lock);
    gate.wait(g, [&] {
      for (T_DAEMON_THREAD* h : heads)
        if (h->state.load() == DAEMON_NOT_STARTED) return false;
      return true;
    });
    // Changed under gate_lock, so no thread can test its state, miss the change and then sleep
    // through the notify.
    for (T_DAEMON_THREAD* h : heads) h->state = DAEMON_IDLE;
  }
  gate.notify_all();
  return ts_sys_start_services(err);
}

}  // namespace

int daemon_start_services(T_DAEMON* d, char* err) {
  int rc = start_services(d, err);
  // A start that failed part way leaves no thread running and no listener
  // open: the caller only destroys the daemon.
  if (rc < 0) {
    char scratch[SY_MSG_SIZE];
    // The reason for the failed start stays in err, which the stop is not given.
    daemon_stop_services(d, scratch);
  }
  return rc;
}

void daemon_stop_services(T_DAEMON* d, char*) {
  daemon_log("stopping services ...\n");
  for (int i = 0, n = ts_sys_conf_get_schedule_count(); i < n; i++) ts_sys_conf_set_schedule_status(i, 1);
  // Raised before the transactions are waited for, so that new requests do not keep their count
  // from reaching 0.
  d->refusing = true;
  if (d->kernel_started) {
    char msg[SY_MSG_SIZE];
    int bound = 0;
    // TERM_WAIT_TIME, within DAEMON_STOP_WAIT_S (0, unset: that bound),
    // so that a service manager's stop time-out can lie above it.
    if (ts_sys_get_info_int(msg, "TERM_WAIT_TIME", &bound) < 0 || bound <= 0 || bound > DAEMON_STOP_WAIT_S)
      bound = DAEMON_STOP_WAIT_S;
    // With a bound of 5 the wait ends at most about 5000 ms from now, or as soon as no transaction
    // is left.
    int64_t deadline = sy_clock_ms() + bound * 1000LL;
    while (ts_sys_get_transaction_count() != 0 && sy_clock_ms() < deadline) sy_sleep_ms(DAEMON_STOP_POLL_MS);
    if (ts_sys_get_transaction_count() != 0) daemon_log("pending transactions terminated.\n");
    ts_sys_stop_services(msg);
  }
  // The threads are joined before the descriptors are closed, so no listener loop is still using
  // one.
  if (d->threads_ready) stop_threads(d);
  for (auto& l : d->listeners) {
    if (l->fd >= 0) {
      close(l->fd);
      // Marked as closed for daemon_destroy: by then the number may belong to another file, which
      // a second close would hit.
      l->fd = -1;
      daemon_log("listener port %d closed.\n", l->port);
    }
  }
}

// Works after an initialisation that stopped part way and may be called again: each thing released
// is cleared, set to -1 or null, or has its flag taken back.
int daemon_destroy(T_DAEMON* d) {
  if (current.load() == d) daemon_publish(nullptr);
  if (d->threads_ready) stop_threads(d);
  for (auto& l : d->listeners) {
    for (auto& c : l->returned)
      if (c->fd >= 0) close(c->fd);
    l->returned.clear();
    if (l->fd >= 0) close(l->fd);
    if (l->wake_fd >= 0) close(l->wake_fd);
    l->fd = l->wake_fd = -1;
    thread_memory_free(&l->head);
  }
  // No handler is left to take the queued connections, so they are closed as they stand.
  for (auto& c : d->queue)
    if (c->fd >= 0) close(c->fd);
  d->queue.clear();
  for (auto& h : d->handlers) {
    sy_mbl_finalize(&h->pool);
    thread_memory_free(&h->head);
  }
  d->handlers.clear();
  d->listeners.clear();
  thread_memory_free(&d->reclaimer);
  thread_memory_free(&d->scheduler);
  if (d->threads_ready) sy_thread_table_finalize(d->threads);
  d->threads_ready = false;
  delete d->threads;
  d->threads = nullptr;
  if (d->stop_fd >= 0) close(d->stop_fd);
  d->stop_fd = -1;
  if (d->kernel_started) {
    // The order matters: end_sessions_left reads its rows from the handle manager and disconnects
    // them in the kernel, so both must still be up.
    gw_stop_all_agents();
    end_sessions_left();
    vrxc_local_stop_handles();
    ts_sys_finalize();
  }
  d->kernel_started = false;
  return 0;
}

int daemon_run_standalone(T_DAEMON* d, char* err, const char* conf_path) {
  d->standalone = true;
  log_to_stderr = true;
  int rc = daemon_initialize(d, err, conf_path, 1);
  // daemon_initialize has already destroyed the daemon on this path.
  if (rc < 0) return rc;
  ts_sys_set_owner_process(err, static_cast<int>(getpid()));
  // Created before the threads start, so that a stop requested early has a descriptor to write to.
  d->stop_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if ((rc = daemon_start_services(d, err)) < 0) {
    char msg[SY_MSG_SIZE];
    daemon_stop_services(d, msg);
    daemon_destroy(d);
  }
  return rc;
}

// Returns 1 when a stop has been served, 2 when extra_fd is readable and 3 when a stop was
// requested; 1 goes before 3 if both hold. What arrived on extra_fd is left for the caller to
// read.
int daemon_wait_stop(T_DAEMON* d, int extra_fd) {
  for (;;) {
    {
      std::lock_guard<std::mutex> g(d->lock);
      if (d->stop_served) return 1;
      if (d->stop_requested) return 3;
    }
    pollfd p[2] = {{d->stop_fd, POLLIN, 0}, {extra_fd, POLLIN, 0}};
    // A negative extra_fd is left out of the poll. The time-out makes the flags above be tested
    // again even if nothing is written to stop_fd.
    poll(p, extra_fd >= 0 ? 2 : 1, DAEMON_POLL_MAX_MS);
    if (extra_fd >= 0 && (p[1].revents & POLLIN)) return 2;
    if (p[0].revents & POLLIN) {
      uint64_t v;
      // Reading resets the eventfd's counter; otherwise every later poll would return at once.
      ssize_t r = read(d->stop_fd, &v, sizeof v);
      (void)r;
    }
  }
}

void daemon_request_stop(T_DAEMON* d) {
  std::lock_guard<std::mutex> g(d->lock);
  d->stop_requested = true;
  // Without the descriptor only the flag is set, and a waiter sees it on its next round.
  if (d->stop_fd >= 0) {
    uint64_t one = 1;
    ssize_t r = write(d->stop_fd, &one, sizeof one);
    (void)r;
  }
}

int daemon_sleep_ms(int ms, int* elapsed) {
  // A negative time means the longest sleep, not none.
  if (ms < 0 || ms > DAEMON_SLEEP_MAX_MS) ms = DAEMON_SLEEP_MAX_MS;
  int64_t start = sy_clock_ms();
  T_DAEMON* d = running.load();
  {
    std::unique_lock<std::mutex> g(sleep_lock);
    if (seen_generation == UINT64_MAX) seen_generation = sleep_generation;
    auto woken = [&] { return sleep_generation != seen_generation || (d != nullptr && d->stop.load()); };
    sleep_wake.wait_for(g, std::chrono::microseconds(sy_clock_real_us(ms)), woken);
    // Caught up after a time-out as well, so several wakes count as one: going from 4 to 7 ends a
    // single sleep.
    seen_generation = sleep_generation;
  }
  int64_t passed = sy_clock_ms() - start;
  // A caller that loops on a wait that took no time must not spin.
  if (passed == 0) sy_sleep_ms(10);
  // Measured before the 10 ms pause, so after it the caller still sees 0.
  if (elapsed) *elapsed = static_cast<int>(passed);
  // Only a stop gives 1; a sleep cut short by daemon_wake_sleepers returns 0, like one that ran
  // its full time.
  return d != nullptr && d->stop.load() ? 1 : 0;
}

int daemon_sleep_sec(int seconds, int* elapsed) {
  if (seconds < 0 || seconds > DAEMON_SLEEP_MAX_MS / 1000) seconds = DAEMON_SLEEP_MAX_MS / 1000;
  int ms = 0;
  int rc = daemon_sleep_ms(seconds * 1000, &ms);
  // Rounded down: 1999 ms are reported as 1 second.
  if (elapsed) *elapsed = ms / 1000;
  return rc;
}

void daemon_wake_sleepers(void) {
  {
    // Advanced under the lock, so a sleeper between its test and its wait cannot miss the change.
    std::lock_guard<std::mutex> g(sleep_lock);
    sleep_generation++;
  }
  sleep_wake.notify_all();
}
