// Start and stop of the engine kernel inside this process, and the
// link-level in-process operations.
#include <string.h>

#include "client/local/vrxc-hm.h"
#include "client/local/vrxc-local-msg.h"
#include "client/local/vrxc-local.h"
#include "src-ts/hwzl.h"

namespace {

char* item(const char* name) { return (char*)name; }

int conf_int(char* msg, const char* name, int* value) { return ts_sys_conf_get_value(msg, item(name), value); }

}  // namespace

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
  ts_sys_conf_finalize();
  if (rc < 0) return km.done(rc);
  ts_put_log(log_dev, "VRX %s (%s)\n", ts_get_version(), ts_get_build_time());
  ts_put_log(log_dev, "starting services ...\n");
  // The engine daemon that would run the managing threads is not part of
  // this version; its listener would also take statements from anyone on
  // the network. The engine runs without them.
  if (managing != 0)
    ts_put_log(log_dev, "WARNING: CREATE_MANAGING_THREADS ignored: no managing threads in this version.\n");
  rc = ts_sys_initialize(msg, conf_path);
  if (rc < 0) return km.done(rc);
  ts_put_log(log_dev, "services started.\n");
  int sessions = 0, volumes = 0, tables = 0, retry = 0, time_out = 0;
  if ((rc = conf_int(msg, "MAX_NO_OF_SESSION_HANDLES", &sessions)) < 0 ||
      (rc = conf_int(msg, "MAX_NO_OF_VOLUME_HANDLES", &volumes)) < 0 ||
      (rc = conf_int(msg, "MAX_NO_OF_TABLE_HANDLES", &tables)) < 0 ||
      (rc = conf_int(msg, "ALLOCATION_RETRY_TIME", &retry)) < 0 ||
      (rc = conf_int(msg, "CONNECTION_TIME_OUT", &time_out)) < 0 ||
      (rc = vrxc_hm_initialize(vrxc_handle_manager(), msg, sessions, volumes, tables, retry, time_out)) < 0) {
    vrxc_hm_reset(vrxc_handle_manager());
    ts_sys_finalize();
    return km.done(rc);
  }
  return km.done(0);
}

int vrxc_local_finalize(char* err) {
  VrxcKernelMessage km(err);
  char log_dev[SY_MSG_SIZE];
  ts_get_log_dev(log_dev);
  vrxc_hm_reset(vrxc_handle_manager());
  ts_put_log(log_dev, "services stopped.\n");
  ts_sys_finalize();
  return km.done(0);
}

int vrxc_local_abort_task(char* err, int task_id, int mode) {
  VrxcKernelMessage km(err);
  return km.done(ts_abort_task(km.text(), task_id, mode));
}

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

int vrxc_local_get_term_aliases(char* err, int* count, char** aliases, int* lengths, char* buffer, int size, int max,
                                const char* term, int term_length, int language, int charset) {
  VrxcKernelMessage km(err);
  return km.done(ts_mod_get_term_aliases(km.text(), term, term_length, language, charset, buffer, size, aliases,
                                         lengths, max, count));
}

int vrxc_local_register_daemon_module_func(char* err, const char* name, void* context,
                                           int (*func)(char*, void*, void*)) {
  VrxcKernelMessage km(err);
  return km.done(ts2_register_daemon_module_func(km.text(), (char*)name, context, func));
}
