// The download request and the shared checks of COPY VOLUME (see
// vrx-copy-call.h).
#include "client/statements/exec/vrx-copy-call.h"

#include <strings.h>

#include <string>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "src-ts/hwzl.h"

// Sends one download request on a connection of its own and lets the hook consume the stream. One
// buffer carries the request out and the reply back. The flag behind reply_instead is read only
// after the call, once the hook has run. The other functions are checks and a rate lookup.
int vrx_copy_call(char* err, const char* host, int port, const VrxCopyRequest& request, RpcStreamHook hook,
                  void* data, const bool* reply_instead) {
  std::string buf;
  RpcWriter w;
  rpc_request_begin(&w, &buf, request.opcode);
  rpc_put_text(&w, request.source);
  // Target fields are not read for this opcode, so they may stay unset.
  if (request.opcode != _OP_DOWNLOAD_ENTIRE_VOLUME_PATCH) {
    rpc_put_text(&w, request.target);
    rpc_put_int(&w, static_cast<int32_t>(request.target_id));
    rpc_put_int(&w, static_cast<int32_t>(request.target_age));
  }
  int rc = rpc_request_end(err, &w);
  if (rc == 0) rc = rpc_call_host_streamed(err, host, port, 0, &buf, VRX_COPY_REPLY_MAX, hook, data);
  if (rc < 0) return rc;
  RpcReader r;
  int code = 0;
  if (rpc_reply_head(err, buf, &r, &code) < 0) return -1;
  // With the flag set, even code 0 becomes -1, since no volume was copied.
  if (!*reply_instead || code < 0) return code;
  if (request.opcode == _OP_DOWNLOAD_INCREMENTAL_VOLUME_PATCH_WITH_OPTIONS) {
    return vrxc_set_message(err, "incremental copy with change log not supported by the engine daemon.");
  }
  return vrxc_set_message(err, "engine daemon ended the volume stream early.");
}

int vrx_copy_refuse_virtual(char* err, const char* volume) {
  return vrx_volume_aggregated(volume) ? vrxc_set_message(err, "volume '%s' virtual.", volume) : 0;
}

int vrx_copy_refuse_same(char* err, const char* source, const char* target) {
  // "Sales" and "SALES" count as one volume.
  return strcasecmp(source, target) == 0 ? vrxc_set_message(err, "volume '%s' copied onto itself.", target) : 0;
}

int vrx_copy_receive_rate(int option) {
  // Any nonzero option, negative included, passes through unchanged.
  if (option != 0) return option;
  char m[SY_MSG_SIZE] = "";
  int rate = 0;
  // A failed lookup yields 0, and its message stays in the local buffer.
  return ts_sys_conf_get_value(m, const_cast<char*>("RECV_VOLUME_BIT_RATE"), &rate) == 0 ? rate : 0;
}
