// The user filter adapter and the gateway agent check.
#include "src-ts/ts-mod-user.h"

#include <stdio.h>
#include <unistd.h>

#include "src-ts/ts-mod.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"

namespace {

// Format codes 20 to 23 are FMT0 to FMT3.
const int kFirstUserCode = 20;
const int kUserFunctions = 4;

}  // namespace

// The data location is kept as a pointer, so its string must outlive the record. No library is
// opened until mod_user_filter_ensure first needs a user format.
void mod_user_filter_init(C_USER_FILTER_MODULE* u, const char* data_location) {
  for (auto& l : u->library) l = nullptr;
  for (auto& c : u->convert) c = nullptr;
  u->data_location = data_location;
}

void mod_user_filter_free(C_USER_FILTER_MODULE* u) {
  std::lock_guard<std::mutex> hold(u->lock);
  for (auto& l : u->library) {
    sy_dl_close(l);
    l = nullptr;
  }
  for (auto& c : u->convert) c = nullptr;
}

// Takes no lock itself: mod_user_filter_ensure calls it with the record's lock held, and that
// mutex cannot be taken twice by one thread.
int mod_user_filter_load(char* msg, C_USER_FILTER_MODULE* u) {
  void* lib;
  int r = mod_open_library(u->data_location, USER_FILTER_FILE, &lib);
  if (r == MOD_NOT_INSTALLED)
    return sy_msg(msg, "user filter module (%s) not installed.", USER_FILTER_FILE);
  if (r == MOD_CORRUPTED) return sy_msg(msg, "user filter module (%s) corrupted.", USER_FILTER_FILE);
  int found = 0;
  for (int i = 0; i < kUserFunctions; i++) {
    char name[32];
    snprintf(name, sizeof name, "user_defined_%d", i);
    // Index 2 puts user_defined_2 in convert[22]. A missing function leaves null there, and one
    // function out of four is enough to keep the library.
    u->convert[kFirstUserCode + i] = (T_USER_CONVERT)sy_dl_entry(lib, name);
    if (u->convert[kFirstUserCode + i]) found++;
  }
  if (found == 0) {
    sy_dl_close(lib);
    return sy_msg(msg, "no user-defined function in %s.", USER_FILTER_FILE);
  }
  // The old library goes only once the new one has proved usable; by then all four slots have been
  // rewritten, so none still points into it.
  sy_dl_close(u->library[2]);
  u->library[2] = lib;
  return 0;
}

int mod_user_filter_ensure(char* msg, C_USER_FILTER_MODULE* u, int code) {
  std::lock_guard<std::mutex> hold(u->lock);
  // Only the low six bits choose the format: 84 is 64 + 20, so it gives 20 and user_defined_0.
  int c = code & 0x3F;
  if (c < USER_FORMAT_CODES && u->convert[c]) return 0;
  if (c >= 1 && c <= 11) return sy_msg(msg, "cannot load filters.");
  if (c >= kFirstUserCode && c < kFirstUserCode + kUserFunctions) {
    if (mod_user_filter_load(msg, u) < 0) return -1;
    // A library that has some of the four functions but not this one must
    // not leave the caller holding an empty function.
    if (!u->convert[c]) return sy_msg(msg, "no user-defined function in %s.", USER_FILTER_FILE);
    return 0;
  }
  return sy_msg(msg, "unknown format code %d (C5247).", code);
}

int gateway_agent_installed(char* msg, const char* data_location, int type, int* installed) {
  static const char* const kAgents[] = {nullptr,      "vrx020.mod", "vrx024.mod",
                                        "vrx026.mod", "vrx032.mod", "vrx056.mod",
                                        "vrx030.mod", "vrx077.mod", "vrx089.mod"};
  if (type < 0 || type > 8) return sy_msg(msg, "unknown gateway type %d.", type);
  if (type == 0) {
    *installed = 1;
    return 0;
  }
  char path[MOD_PATH_SIZE];
  // snprintf returns the full length wanted, so the next line can count a path cut short as not
  // installed.
  int n = snprintf(path, sizeof path, "%s/%s", data_location ? data_location : "", kAgents[type]);
  *installed = n > 0 && (size_t)n < sizeof path && access(path, R_OK) == 0;
  return 0;
}
