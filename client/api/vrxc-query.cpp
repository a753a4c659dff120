// Statement queries (see vrxc-query.h): VRXC_Query on a local link and the
// loop without a link, both through the interpreter in this process.
#include "client/api/vrxc-query.h"

#include <stdio.h>
#include <string.h>

#include "client/api/vrxc-dispatch.h"
#include "client/api/vrxc-errors.h"
#include "client/api/vrxc-records.h"
#include "client/hwzm.h"
#include "client/rpc/vrxc-rpc.h"
#include "client/statements/run/vrx-interpreter.h"

namespace {

// The loop on a remote link: one 2003 request a statement; the texts live
// in the link's buffer until the next request. A transport failure ends
// the run as a failed statement does.
int remote_loop(char* err, T_VRXC_LINK* link, const char* tag, char* volume, const char* text,
                VRXC_QUERY_CALLBACK callback, void* user) {
  // Zeroed, so the first request carries no more flag and first and second are 0.
  VrxcRpcStatement st = {};
  char current[VRX_VOLUME_BUFFER_SIZE];
  // The loop works on its own copy, so a null volume means an empty starting name and the run
  // still follows volume changes from one statement to the next.
  snprintf(current, sizeof current, "%s", volume != nullptr ? volume : "");
  st.text = text != nullptr ? text : "";
  int result = 0;
  for (int pass = 1;; pass++) {
    // Keeps where this statement starts, as a paging statement has to be sent again from here.
    VrxPosition before = st.position;
    st.volume = current;
    int rc = vrxc_rpc_evaluate_vrx_statement(err, link, &st);
    if (rc < 0) return rc;
    // The pass that reports the end has no statement of its own: it skips the callback and leaves
    // result at the last statement's value, or 0 if none ran.
    if (st.end) break;
    result = rc;
    int more = st.more;
    if (callback != nullptr) {
      // The callback sees the pass number instead of a bare flag. Passes count over the whole
      // text: if statement one takes pass 1 and statement two pages, its first callback gets 2,
      // not 1. Setting the value to 0 ends the paging; without a callback, paging goes on until
      // the statement has no more.
      if (more) more = pass;
      callback(tag, st.new_volume, st.output, st.output_length, &more, user);
    }
    snprintf(current, sizeof current, "%s", st.new_volume);
    if (volume != nullptr) snprintf(volume, VRX_VOLUME_BUFFER_SIZE, "%s", current);
    st.more_in = more;
    if (more) {
      st.position = before;
    } else {
      // first and second survive a repeat of the same statement and are cleared only when the run
      // moves on, so one statement's values never reach the next.
      st.first = st.second = 0;
    }
  }
  return result;
}

}  // namespace

int vrxc_query_loop(char* err, T_VRXC_LINK* link, const char* tag, char* volume, const char* text,
                    VRXC_QUERY_CALLBACK callback, void* user) {
  if (link != nullptr && link->kind != VRXC_LINK_LOCAL) return remote_loop(err, link, tag, volume, text, callback, user);
  if (text == nullptr) text = "";
  int64_t length = (int64_t)strlen(text);
  VrxPosition position;
  int first = 0, second = 0, result = 0;
  char reply[2048];
  char new_volume[VRX_VOLUME_BUFFER_SIZE];
  char current[VRX_VOLUME_BUFFER_SIZE];
  snprintf(current, sizeof current, "%s", volume != nullptr ? volume : "");
  VrxOutput output = {};
  for (int pass = 1;; pass++) {
    VrxPosition before = position;
    int end = 0, more = 0;
    // Only the length is reset; the buffer is reused by each pass and freed once after the loop.
    output.length = 0;
    int rc = vrx_evaluate_statement(err, current, text, length, &end, &more, &position, &first, &second, reply,
                                    new_volume, &output);
    if (rc < 0) {
      result = rc;
      // Leaves by break, not return, so that the output buffer is still freed. The caller's volume
      // keeps the name set by the last statement that succeeded.
      break;
    }
    if (end) break;
    result = rc;
    if (callback != nullptr) {
      if (more) more = pass;
      callback(tag, new_volume, output.text != nullptr ? output.text : "", output.length, &more, user);
    }
    snprintf(current, sizeof current, "%s", new_volume);
    if (volume != nullptr) snprintf(volume, VRX_VOLUME_BUFFER_SIZE, "%s", new_volume);
    if (more) {
      position = before;
    } else {
      first = second = 0;
    }
  }
  vrx_out_free(&output);
  return result;
}

int vrxc_query_local(char* err, const char* tag, char* volume, const char* text, VRXC_QUERY_CALLBACK callback,
                     void* user) {
  // The loop uses err as it gets it, so the buffer is settled here, as VRXC_Query does for its own
  // callers.
  return vrxc_query_loop(vrxc_error_buffer(err), nullptr, tag, volume, text, callback, user);
}

int VRXC_Query(char* err, T_VRXC_LINK* link, const char* tag, char* volume, const char* text,
               VRXC_QUERY_CALLBACK callback, void* user) {
  err = vrxc_error_buffer(err);
  if (!vrxc_link_ok(link)) return vrxc_set_message(err, "invalid handle."), VRXC_INVALID_HANDLE;
  return vrxc_query_loop(err, link, tag, volume, text, callback, user);
}
