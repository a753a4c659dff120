/*
 * Decodes counted lists from a request's input into arrays allocated for that request. Each reader
 * allocates first, then consumes exactly n items in order, so calls must follow the order of the
 * lists in the message. A false return means the failure reply is already written, and the caller
 * must not write another.
 */
#include "client/daemon/daemon-values.h"

#include "client/hwzm.h"

// A bulk write's value and length arrays each come from one pool block:
// the most values the public header lets a bulk write carry must fit.
static_assert(int64_t{VRXC_MAX_BULK_VALUES} * int64_t{sizeof(char*)} <= RPC_POOL_BLOCK_SIZE,
              "a bulk write of VRXC_MAX_BULK_VALUES values must fit the request pool");

bool daemon_read_values(DaemonRequest* q, int64_t n, const char* value_site, const char* length_site,
                        DaemonValues* out) {
  out->values = static_cast<char**>(daemon_alloc_array(q, n, sizeof(char*), DAEMON_ALLOC_FORM, value_site));
  if (out->values == nullptr) return daemon_reply_failure(q, -1), false;
  out->lengths = static_cast<int*>(daemon_alloc_array(q, n, sizeof(int), DAEMON_ALLOC_FORM, length_site));
  if (out->lengths == nullptr) return daemon_reply_failure(q, -1), false;
  for (int64_t i = 0; i < n; i++) {
    const char* bytes;
    int32_t length;
    if (!rpc_get_value(&q->in, &bytes, &length)) return daemon_format_error(q), false;
    // Only the pointer is stored, so the array is usable no longer than the bytes it points to;
    // the const_cast just fits the array's type.
    out->values[i] = const_cast<char*>(bytes);
    out->lengths[i] = length;
  }
  return true;
}

bool daemon_read_texts(DaemonRequest* q, int32_t n, const char* site, char*** out) {
  *out = static_cast<char**>(daemon_alloc_array(q, n, sizeof(char*), DAEMON_ALLOC_FORM, site));
  if (*out == nullptr) return daemon_reply_failure(q, -1), false;
  for (int32_t i = 0; i < n; i++) {
    const char* text;
    int32_t count;
    // The decoded count is dropped, so callers receive the text pointers without lengths.
    if (!rpc_get_text(&q->in, &text, &count)) return daemon_format_error(q), false;
    (*out)[i] = const_cast<char*>(text);
  }
  return true;
}

bool daemon_read_ints(DaemonRequest* q, int32_t n, const char* format, const char* site, int** out) {
  *out = static_cast<int*>(daemon_alloc_array(q, n, sizeof(int), format, site));
  if (*out == nullptr) return daemon_reply_failure(q, -1), false;
  for (int32_t i = 0; i < n; i++) {
    if (!rpc_get_int(&q->in, &(*out)[i])) return daemon_format_error(q), false;
  }
  return true;
}
