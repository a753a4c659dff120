/*
 * Keeps two host callbacks, chosen by name, and forwards synonym and category requests to them.
 * Registration stores a pointer in an atomic slot, and a later call loads it once and fails with a
 * message while the slot is null. Registering again replaces the callback.
 */
#include "src-ts2/ts2-pars-daemon.h"

#include <atomic>
#include <string.h>

#include "src-ts/hwzl.h"
#include "sys/sy-msg.h"

namespace {

// Atomic so that a search on another thread reads a whole pointer; the
// host is still expected to register before it searches.
std::atomic<TS2_DAEMON_FUNC> g_synonym{nullptr};
std::atomic<TS2_DAEMON_FUNC> g_category{nullptr};

}  // namespace

int pars_register_daemon_function(char* msg, const char* name, TS2_DAEMON_FUNC func) {
  if (name != nullptr && strcmp(name, DAEMON_SYNONYM_NAME) == 0) {
    g_synonym.store(func);
    return 0;
  }
  if (name != nullptr && strcmp(name, DAEMON_CATEGORY_NAME) == 0) {
    g_category.store(func);
    return 0;
  }
  char quoted[64];
  // Cuts the name to 63 characters, which bounds its share of the message.
  snprintf(quoted, sizeof quoted, "%s", name != nullptr ? name : "");
  return sy_msg(msg, "unsupported daemon function '%s' (C841522)", quoted);
}

int ts2_daemon_synonym_call(char* msg, T_SYNONYM_RESULT* result, T_SYNONYM_REQUEST* request) {
  TS2_DAEMON_FUNC f = g_synonym.load();
  if (f == nullptr) return sy_msg(msg, "daemon module function not registered (C841523)");
  // The callback starts from a zeroed result, so fields it does not set read as zero.
  memset((void*)result, 0, sizeof *result);
  return f(msg, result, request);
}

int ts2_daemon_category_call(char* msg, T_CATEGORY_RESULT* result, T_CATEGORY_REQUEST* request) {
  TS2_DAEMON_FUNC f = g_category.load();
  if (f == nullptr) return sy_msg(msg, "daemon module function not registered (C841524)");
  memset((void*)result, 0, sizeof *result);
  return f(msg, result, request);
}

int ts2_register_daemon_module_func(char* err, char* const name, void* context, int (*func)(char*, void*, void*)) {
  (void)context;
  if (err == nullptr) return -1;
  // Emptied first, so after success the caller finds no old text.
  err[0] = '\0';
  return pars_register_daemon_function(err, name, func);
}
