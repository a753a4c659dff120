// Start and stop of the engine kernel inside this process, and the
// link-level in-process operations.
#include <string.h>

#include "client/daemon/daemon.h"
#include "client/gateways/gw-gateways.h"
#include "client/local/vrxc-hm.h"
#include "client/local/vrxc-local-msg.h"
#include "client/local/vrxc-local.h"
#include "client/local/vrxc-vvol.h"
#include "src-ts/hwzl.h"

namespace {

char* item(const char* name) { return (char*)name; }

// Returns the kernel's code and puts the setting in value, which lets callers chain reads and stop
// at the first negative code. It needs a loaded configuration.
int conf_int(char* msg, const char* name, int* value) { return ts_sys_conf_get_value(msg, item(name), value); }

}  // namespace

namespace {

// The daemon a local start made (managing threads on), stopped and
// destroyed by the finalisation.
T_DAEMON* local_daemon = nullptr;
int forced_managing = -1;

}  // namespace

// Read once, during vrxc_local_initialize, so a call after the start changes nothing until the
// next one.
void vrxc_local_force_managing_threads(int on) { forced_managing = on; }

int vrxc_local_start_handles(char* msg) {
  int sessions = 0, volumes = 0, tables = 0, retry = 0, time_out = 0;
  int rc;
  // The chain stops at the first failure, so msg keeps that failure's text. If the table count
  // cannot be read, the two time settings are not read and the manager is not initialised.
  if ((rc = conf_int(msg, "MAX_NO_OF_SESSION_HANDLES", &sessions)) < 0 ||
      (rc = conf_int(msg, "MAX_NO_OF_VOLUME_HANDLES", &volumes)) < 0 ||
      (rc = conf_int(msg, "MAX_NO_OF_TABLE_HANDLES", &tables)) < 0 ||
      (rc = conf_int(msg, "ALLOCATION_RETRY_TIME", &retry)) < 0 ||
      (rc = conf_int(msg, "CONNECTION_TIME_OUT", &time_out)) < 0 ||
      (rc = vrxc_hm_initialize(vrxc_handle_manager(), msg, sessions, volumes, tables, retry, time_out)) < 0) {
    // Also runs when a setting failed before the manager was initialised, so the reset has to cope
    // with that state.
    vrxc_hm_reset(vrxc_handle_manager());
    return rc;
  }
  return 0;
}

void vrxc_local_stop_handles(void) {
  // Aggregated volumes still open end on their members' daemons too.
  vrxc_vvol_close_all();
  // Comes after the aggregated volumes are closed, because the reset takes away the handles they
  // were opened under.
  vrxc_hm_reset(vrxc_handle_manager());
}

// Loads the configuration briefly to learn which road to take, then starts either a daemon or the
// bare kernel from the same path.
int vrxc_local_initialize(char* err, const char* conf_path) {
  VrxcKernelMessage km(err);
  char* msg = km.text();
  ts_set_thread_context("M0");
  int rc = ts_sys_conf_initialize(msg, (char*)conf_path);
  if (rc < 0) return km.done(rc);
  char log_dev[SY_MSG_SIZE];
  ts_get_log_dev(log_dev);
  int managing = 0;
  rc = conf_int(msg, "CREATE_MANAGING_THREADS", &managing);
  // The configuration is let go before rc is tested, so it is released on success and failure
  // alike, and the start below begins without it.
  ts_sys_conf_finalize();
  if (rc < 0) return km.done(rc);
  // Applied after the read has been checked: a setting that cannot be read fails the start even
  // when a forced value is present. With managing read as 1 and a forced 0, the plain road is
  // taken.
  if (forced_managing >= 0) managing = forced_managing;
  ts_put_log(log_dev, "VRX %s (%s)\n", ts_get_version(), ts_get_build_time());
  ts_put_log(log_dev, "starting services ...\n");
  if (managing != 0) {
    // The daemon starts the kernel and the handles itself, and serves this
    // process's engine on its loopback listener.
    T_DAEMON* d = daemon_new();
    rc = daemon_initialize(d, msg, conf_path, 0);
    // Undoing depends on how far the start got. If initialising fails, the daemon object is only
    // deleted; if starting its services fails, they are stopped and the daemon destroyed before
    // the delete below.
    if (rc == 0 && (rc = daemon_start_services(d, msg)) < 0) {
      char scratch[SY_MSG_SIZE];
      daemon_stop_services(d, scratch);
      daemon_destroy(d);
    }
    if (rc < 0) {
      daemon_delete(d);
      return km.done(rc);
    }
    // Set only once the services run. A non-null pointer is how the finalisation knows which road
    // was taken.
    local_daemon = d;
    ts_put_log(log_dev, "services started.\n");
    return km.done(0);
  }
  rc = ts_sys_initialize(msg, conf_path);
  if (rc < 0) return km.done(rc);
  ts_put_log(log_dev, "services started.\n");
  // The handles need the running kernel's settings, so they come second; if they fail, the kernel
  // is stopped again.
  if ((rc = vrxc_local_start_handles(msg)) < 0) {
    ts_sys_finalize();
    return km.done(rc);
  }
  return km.done(0);
}

int vrxc_local_finalize(char* err) {
  VrxcKernelMessage km(err);
  char log_dev[SY_MSG_SIZE];
  ts_get_log_dev(log_dev);
  if (local_daemon != nullptr) {
    daemon_stop_services(local_daemon, km.text());
    ts_put_log(log_dev, "services stopped.\n");
    daemon_destroy(local_daemon);
    daemon_delete(local_daemon);
    // Cleared so that a second finalisation does not stop the deleted daemon, and a later start
    // can take either road.
    local_daemon = nullptr;
    return km.done(0);
  }
  // The agents this engine started end with it (the daemon's destruction
  // stops them on the other road).
  gw_stop_all_agents();
  vrxc_local_stop_handles();
  ts_put_log(log_dev, "services stopped.\n");
  ts_sys_finalize();
  return km.done(0);
}

int vrxc_local_abort_task(char* err, int task_id, int mode) {
  VrxcKernelMessage km(err);
  return km.done(ts_abort_task(km.text(), task_id, mode));
}

// The text goes through a "%s" format in each case, so a percent sign in it, as in "50% done", is
// written as it stands. The error buffer is not used, and the result is 0 for an unknown type too.
int vrxc_local_put_log(char*, int type, const char* text) {
  switch (type) {
    case 0:
      ts_trace("%s", text);
      break;
    case 1:
      ts_time_trace("%s", text);
      break;
    case 2:
      ts_trace_file("%s", text);
      break;
    case 3:
      ts_time_trace_file("%s", text);
      break;
    default:
      break;
  }
  return 0;
}

int vrxc_local_get_sys_info(char* err, const char* name, char* out) {
  VrxcKernelMessage km(err);
  return km.done(ts_sys_get_info(km.text(), name, out));
}

int vrxc_local_configure_rlimit(char* err, const char* name, int value) {
  VrxcKernelMessage km(err);
  return km.done(ts_sys_configure_rlimit(km.text(), name, value));
}

int vrxc_local_summarize_text(char* err, const char* keywords, const char* text, int text_length,
                              const char* mark_before, const char* mark_after, char* out, int out_size,
                              int* out_length) {
  VrxcKernelMessage km(err);
  return km.done(
      ts_mod_summarize_text(km.text(), keywords, text, text_length, mark_before, mark_after, out, out_size, out_length));
}

// The kernel wants the term first and the count last, while this function takes the outputs first,
// so the arguments are reordered here by hand. size belongs to buffer, max to the aliases and
// lengths arrays.
int vrxc_local_get_term_aliases(char* err, int* count, char** aliases, int* lengths, char* buffer, int size, int max,
                                const char* term, int term_length, int language, int charset) {
  VrxcKernelMessage km(err);
  return km.done(ts_mod_get_term_aliases(km.text(), term, term_length, language, charset, buffer, size, aliases,
                                         lengths, max, count));
}

// context and func are passed on as bare pointers; nothing here copies or frees what context
// points at.
int vrxc_local_register_daemon_module_func(char* err, const char* name, void* context,
                                           int (*func)(char*, void*, void*)) {
  VrxcKernelMessage km(err);
  return km.done(ts2_register_daemon_module_func(km.text(), (char*)name, context, func));
}
