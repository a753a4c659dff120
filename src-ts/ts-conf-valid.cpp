// Range checks of the settings after a load or a reconfiguration; the first
// failing check gives the message.
#include <stdio.h>
#include <unistd.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-intern.h"
#include "sys/sy-msg.h"
#include "sys/sy-file.h"

namespace {

// Levels of 0 fail, so each checked language must have been given a value. name is used only when
// user is negative; user 3 is shown as LC_USER3.
int check_levels(const T_LANG_CONF* l, char* msg, const char* name, int user) {
  char lc[32];
  if (user >= 0)
    snprintf(lc, sizeof lc, "LC_USER%d", user);
  else
    snprintf(lc, sizeof lc, "LC_%s", name);
  if (l->query_compound_level < 1 || l->query_compound_level > 5)
    return sy_msg(msg, "1 <= query_compound_level (%s) <= 5\n", lc);
  if (l->document_compound_level < 1 || l->document_compound_level > 5)
    return sy_msg(msg, "1 <= document_compound_level (%s) <= 5\n", lc);
  return 0;
}

}  // namespace

// Stops at the first bad level, so the order of the checks decides which message appears. The
// loops rely on the ten user codes, and the codes from DANISH to SWEDISH, being consecutive.
int conf_check_compound_levels(C_CONF* c, char* msg) {
  static const int first[] = {LC_KOREAN, LC_CHINESE, LC_JAPANESE, LC_ENGLISH};
  for (int code : first)
    if (check_levels(&c->lang[code], msg, bop_language_name(code), -1) != 0) return -1;
  for (int u = 0; u < 10; ++u)
    if (check_levels(&c->lang[LC_USER0 + u], msg, nullptr, u) != 0) return -1;
  // These languages are overwritten rather than checked, so values loaded for them are lost. A
  // failure in the loops above returns before this happens.
  for (int code = LC_DANISH; code <= LC_SWEDISH; ++code) {
    c->lang[code].query_compound_level = 2;
    c->lang[code].document_compound_level = 2;
  }
  return check_levels(&c->lang[LC_RUSSIAN], msg, "RUSSIAN", -1);
}

int conf_validate(C_CONF* c, char* msg) {
  for (int code = 0; code < CONF_LANG_COUNT; ++code) {
    const T_LANG_CONF* l = &c->lang[code];
    const char* dics[] = {l->user_dic_coined_word, l->user_dic_stop_word, l->user_dic_synonym, l->user_dic_word_weight};
    for (const char* path : dics) {
      // An unset dictionary path is allowed; one that is set must be readable by this process now.
      if (!path || !path[0] || access(path, R_OK) == 0) continue;
      char shown[64];
      sy_shorten_name(shown, sizeof shown, path);
      return sy_msg(msg, "cannot access file '%s'.", shown);
    }
  }
  // Both ends of these ranges are accepted: level 9 passes and 10 is refused.
  if (c->data_compression_level < 0 || c->data_compression_level > 9)
    return sy_msg(msg, "0 <= data_compression_level <= 9.");
  if (c->volume_wait_time < 0 || c->volume_wait_time > 1000) return sy_msg(msg, "0 <= volume_wait_time <= 1000\n");
  if (c->post_reservation_factor < 0 || c->post_reservation_factor > 50)
    return sy_msg(msg, "0 <= post_reservation_factor <= 50\n");
  if (c->working_memory_usage_in_bulk_indexing < 0 || c->working_memory_usage_in_bulk_indexing > 100)
    return sy_msg(msg, "0 <= working_memory_usage_in_bulk_indexing <= 100\n");
  if (c->working_memory_usage_in_volume_copy < 0 || c->working_memory_usage_in_volume_copy > 100)
    return sy_msg(msg, "0 <= working_memory_usage_in_volume_copy <= 100\n");
  // Comes last because it is the one step that writes to the record; a failure above leaves the
  // record as it was.
  return conf_check_compound_levels(c, msg);
}
