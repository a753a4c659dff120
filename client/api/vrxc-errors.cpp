// Error buffers and failure lines (see vrxc-errors.h).
#include "client/api/vrxc-errors.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "client/api/vrxc-records.h"
#include "client/local/vrxc-local.h"
#include "client/rpc/rpc-client.h"
#include "client/rpc/vrxc-rpc.h"

namespace {
char default_buffer[VRXC_ERROR_BUFFER_SIZE];
}

char* vrxc_default_error_buffer(void) { return default_buffer; }

char* vrxc_error_buffer(char* err) { return err != nullptr ? err : default_buffer; }

int vrxc_set_message(char* err, const char* format, ...) {
  if (err == nullptr) return -1;
  va_list ap;
  va_start(ap, format);
  vsnprintf(err, VRXC_ERROR_BUFFER_SIZE, format, ap);
  va_end(ap);
  return -1;
}

void vrxc_copy_message(char* err, const char* text) {
  if (err == nullptr || err == text) return;
  // A longer text is cut to the buffer; a plain bounded copy says so where
  // snprintf("%s") made the optimiser warn of the very cut it is for.
  if (text == nullptr) text = "";
  size_t n = strnlen(text, VRXC_ERROR_BUFFER_SIZE - 1);
  memmove(err, text, n);
  err[n] = '\0';
}

void vrxc_prefix_error(char* err, const char* api) {
  if (err == nullptr) return;
  char line[512];
  snprintf(line, sizeof line, "%s %s", api, err);
  line[127] = 0;
  vrxc_copy_message(err, line);
}

void vrxc_log_error(const T_VRXC_LINK* link, const char* text, const char* api) {
  if (link == nullptr) return;
  char line[512];
  snprintf(line, sizeof line, "%s %s\n", api, text != nullptr ? text : "");
  if (link->kind == VRXC_LINK_LOCAL) {
    vrxc_local_put_log(nullptr, 3, line);
  } else if (rpc_last_answered()) {
    // To the daemon's trace, in a buffer of its own; after a failure of
    // the connection nothing would reach it.
    char scratch[VRXC_ERROR_BUFFER_SIZE];
    vrxc_rpc_put_log(scratch, link, 3, line);
  }
}

int vrxc_remote_unsupported(char* err) {
  return vrxc_set_message(err, "not supported on a link to an engine daemon.");
}
