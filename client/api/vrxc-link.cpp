// The exports of links and of the process: start and stop of a local
// engine, the link text, logs, information, version and thread names.
//
// One local engine per process: VRXC_Initialize and VRXC_Finalize of a
// local link run once, from one thread, with no other call active.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "client/api/vrxc-dispatch.h"
#include "client/api/vrxc-errors.h"
#include "client/api/vrxc-link-text.h"
#include "client/api/vrxc-records.h"
#include "client/hwzm.h"
#include "client/local/vrxc-local.h"
#include "client/rpc/rpc-client.h"
#include "client/rpc/vrxc-rpc.h"
#include "src-ts/hwzl.h"

namespace {

// The link test of the link-level exports, with its message.
int check_link(char* err, const T_VRXC_LINK* link) {
  // A link whose kind is still -1, as vrxc_make_link leaves it, fails this test too, so a
  // half-started link is refused in the same way as a freed one.
  if (vrxc_link_ok(link)) return 0;
  vrxc_set_message(err, "invalid handle.");
  return VRXC_INVALID_HANDLE;
}

// The record is made before the engine starts, so a failed allocation leaves no engine running.
// When the engine fails, the record is freed again and *out stays as the caller had it.
int start_local(char* err, const char* conf_path, T_VRXC_LINK** out) {
  T_VRXC_LINK* link = vrxc_make_link(err);
  if (link == nullptr) return -1;
  int rc = vrxc_local_initialize(err, conf_path);
  if (rc < 0) {
    vrxc_free_link(link);
    return rc;
  }
  // The kind changes from -1 only now that the engine runs; until then vrxc_link_ok refuses the
  // link.
  link->kind = VRXC_LINK_LOCAL;
  link->link_id = 0;
  *out = link;
  return 0;
}

// The link exchange with the daemon the text names.
int start_remote(char* err, const char* client, const char* text, T_VRXC_LINK** out) {
  char host[VRXC_HOST_SIZE];
  int port = 0;
  if (vrxc_parse_link(err, text, host, &port) < 0) return -1;
  return vrxc_rpc_link_initialize(err, client, host, port, out);
}

// Shared body of the two log exports, which pass type 0 or 1. They have no error parameter, so
// messages go to the default error buffer. The caller owns ap: it starts it before the call and
// ends it afterwards.
int put_log(T_VRXC_LINK* link, int type, const char* format, va_list ap) {
  char* err = vrxc_default_error_buffer();
  int rc = check_link(err, link);
  if (rc < 0) return rc;
  char text[2048];
  // A longer line is cut: at most 2047 characters and the terminator fit, so a text of 3000
  // characters loses its last 953.
  vsnprintf(text, sizeof text, format, ap);
  if (link->kind != VRXC_LINK_LOCAL) return vrxc_rpc_put_log(err, link, type, text);
  return vrxc_local_put_log(err, type, text);
}

}  // namespace

int VRXC_Initialize(char* err, const char* client_name, const char* link_text, T_VRXC_LINK** link) {
  err = vrxc_error_buffer(err);
  // The file test decides alone: a text like "host:6176" starts a local engine if a readable file
  // has that name. client_name is used only on the remote branch.
  int rc = vrxc_link_is_local(link_text) ? start_local(err, link_text, link)
                                         : start_remote(err, client_name, link_text, link);
  if (rc < 0) vrxc_prefix_error(err, "VRXC_Initialize()");
  return rc;
}

// The record is freed even when the engine reports a failure on stopping, so the handle can't be
// used for a second try. Sessions and volumes still open on the link are not freed here; their
// chain checks fail from now on because the link has left the registry.
int VRXC_Finalize(char* err, T_VRXC_LINK* link) {
  err = vrxc_error_buffer(err);
  int rc = check_link(err, link);
  if (rc < 0) return rc;
  if (link->kind == VRXC_LINK_LOCAL) rc = vrxc_local_finalize(err);
  vrxc_free_link(link);
  return rc < 0 ? rc : 0;
}

// Makes a local link over a workspace the caller supplies, without starting an engine. It pairs
// with _VRXC_Finalize; VRXC_Finalize would also call vrxc_local_finalize.
int _VRXC_Initialize(char* err, void* workspace, T_VRXC_LINK** out) {
  err = vrxc_error_buffer(err);
  T_VRXC_LINK* link = vrxc_make_link(err);
  if (link == nullptr) return -1;
  ts_sys_set_workspace(workspace);
  link->kind = VRXC_LINK_LOCAL;
  *out = link;
  return 0;
}

// Frees the record only and leaves the engine alone, whatever the link's kind.
int _VRXC_Finalize(char* err, T_VRXC_LINK* link) {
  err = vrxc_error_buffer(err);
  int rc = check_link(err, link);
  if (rc < 0) return rc;
  vrxc_free_link(link);
  return 0;
}

int VRXC_PutLog(T_VRXC_LINK* link, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = put_log(link, 0, format, ap);
  va_end(ap);
  return rc;
}

int VRXC_PutLogWithTime(T_VRXC_LINK* link, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = put_log(link, 1, format, ap);
  va_end(ap);
  return rc;
}

int VRXC_AbortTask(T_VRXC_LINK* link, int mode) {
  // The message ends in this scratch buffer and is dropped; the caller gets just the code.
  char scratch[VRXC_ERROR_BUFFER_SIZE];
  int rc = check_link(scratch, link);
  if (rc < 0) return rc;
  rc = link->kind == VRXC_LINK_LOCAL ? vrxc_local_abort_task(scratch, 0, mode)
                                     : vrxc_rpc_abort_task(scratch, link, mode);
  return rc < 0 ? rc : 0;
}

int _VRXC_GetSysInfo(char* err, T_VRXC_LINK* link, const char* item, char* out) {
  int rc = check_link(err, link);
  if (rc < 0) return rc;
  if (link->kind != VRXC_LINK_LOCAL) return vrxc_rpc_get_sys_info(err, link, item, out);
  return vrxc_local_get_sys_info(err, item, out);
}

int VRXC_ConfigureRLimit(char* err, T_VRXC_LINK* link, const char* item, int value) {
  int rc = check_link(err, link);
  if (rc < 0) return rc;
  if (link->kind != VRXC_LINK_LOCAL) return vrxc_rpc_configure_rlimit(err, link, item, value);
  return vrxc_local_configure_rlimit(err, item, value);
}

int VRXC_GetLinkInfo(void*, T_VRXC_LINK* link, int* link_id, char* host, int* port) {
  // A refused link also returns 0 and leaves the outputs untouched, so a caller who must tell the
  // cases apart has to preset them.
  if (!vrxc_link_ok(link)) return 0;
  if (link_id) *link_id = link->link_id;
  // The caller's host buffer must hold VRXC_HOST_SIZE bytes, as that is the bound used here, not
  // the caller's own size.
  if (host) snprintf(host, VRXC_HOST_SIZE, "%s", link->host);
  if (port) *port = link->port;
  return 0;
}

int VRXC_Ping(char* err, const char* host, int port, int connect_time_out_ms) {
  return vrxc_rpc_ping(err, host, port, _OP_ADMIN_PING, connect_time_out_ms);
}

const char* VRXC_GetVersion(void) { return ts_get_version(); }

void VRXC_SetThreadName(const char* name) { ts_set_thread_context(name ? name : ""); }

void _VRXC_SetPeerWaitTime(int microseconds) { rpc_set_peer_wait(microseconds); }

int _VRXC_RegisterDaemonModuleFunc(char* err, const char* module_name, void* context,
                                   int (*func)(char*, void*, void*)) {
  int rc = vrxc_local_register_daemon_module_func(err, module_name, context, func);
  return rc < 0 ? rc : 0;
}

T_VRXC_LINK* VRXC_GetLinkHandleOfTable(T_VRXC_TABLE* table) {
  // Null also when the table itself is live but its volume, session or link has been freed.
  return vrxc_table_chain_ok(table) ? table->link : nullptr;
}

T_VRXC_SESSION* VRXC_FindSessionOfTable(T_VRXC_TABLE* table) {
  return vrxc_table_chain_ok(table) ? table->session : nullptr;
}

T_VRXC_SESSION* VRXC_FindSessionOfVolume(T_VRXC_VOLUME* volume) {
  return vrxc_volume_chain_ok(volume) ? volume->session : nullptr;
}
