// The handle monitor (see vrx-exec-handles.h).
#include "client/statements/exec/vrx-exec-handles.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "src-ts/hwzl.h"

// Prints the handles in use as tables, one per handle kind, each followed by a total line.
// vrx_exec_monitor_handles empties the output, reads the time once and calls vrx_print_handles for
// each kind asked for, so the ages in all tables are measured from the same moment. There the
// copied rows become four text cells each: owners_of looks up the owners' numbers, and time_text
// adds the age made by vrx_elapsed_text.
std::string vrx_elapsed_text(int s) {
  // A handle touched after now was read has a negative age, which shows as 00:00.
  if (s < 0) s = 0;
  int days = 0, hours = 0, minutes = 0;
  // Each step passes its remainder on: 90061 seconds leave 3661, then 61, then 1, and print as "1
  // 01:01:01".
  if (s > 86399) days = s / 86400, s %= 86400;
  if (s > 3599) hours = s / 3600, s %= 3600;
  if (s > 59) minutes = s / 60, s %= 60;
  char text[48];
  if (days != 0 || hours != 0)
    snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, s);
  else
    snprintf(text, sizeof text, "%02d:%02d", minutes, s);
  return days != 0 ? std::to_string(days) + " " + text : text;
}

namespace {

std::string time_text(int stamp, int now) {
  time_t t = stamp;
  struct tm local = {};
  localtime_r(&t, &local);
  char text[96];
  snprintf(text, sizeof text, "%02d-%02d %02d:%02d (%s)", local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
           vrx_elapsed_text(now - stamp).c_str());
  return text;
}

struct Owner {
  int link_id = -1, session_slot = -1, volume_slot = -1;
};

// The owners' numbers without refreshing them; -1 for one that is gone.
Owner owners_of(char* err, const T_VRXC_HANDLE_ROW& r, VrxcHandleKind kind) {
  T_VRXC_HANDLE_MANAGER* m = vrxc_handle_manager();
  Owner o;
  if (const T_VRXC_SESSION_ENTRY* s = vrxc_hm_peek_session(m, err, r.session)) {
    // The load is relaxed because only the number itself is shown; nothing else read here depends
    // on its order.
    o.link_id = s->link_id.load(std::memory_order_relaxed);
    o.session_slot = s->head.slot;
  }
  if (kind == VRXC_HM_TABLES)
    if (const T_VRXC_VOLUME_ENTRY* v = vrxc_hm_peek_volume(m, err, r.volume)) o.volume_slot = v->head.slot;
  return o;
}

}  // namespace

int vrx_print_handles(char* err, VrxcHandleKind kind, int now, int* used, VrxOutput* out) {
  // Both arrays are indexed by kind, so their rows must stay in the order of the VrxcHandleKind
  // values.
  static const char* const heads[3][2] = {
      {"HS", "HL [hs id ab]"}, {"HV", "HL HS [hv hs v r l]"}, {"HT", "HL HS HV [ht hs hv f r]"}};
  static const char* const nouns[3] = {"session", "volume", "table"};
  std::vector<T_VRXC_HANDLE_ROW> rows;
  int slots = vrxc_hm_copy_rows(vrxc_handle_manager(), kind, &rows);
  std::vector<std::string> cells;
  for (const T_VRXC_HANDLE_ROW& r : rows) {
    char kernel[64] = "", second[160];
    if (kind == VRXC_HM_SESSIONS) {
      ts_format_session_handle(kernel, r.kernel);
      // Ends the text within the array, so the snprintf below cannot read past it.
      kernel[sizeof kernel - 1] = 0;
      snprintf(second, sizeof second, "%d [%s]", r.link_id, kernel);
    } else {
      Owner o = owners_of(err, r, kind);
      if (kind == VRXC_HM_VOLUMES) {
        ts_format_volume_handle(kernel, r.kernel);
        kernel[sizeof kernel - 1] = 0;
        snprintf(second, sizeof second, "%d %d [%s]", o.link_id, o.session_slot, kernel);
      } else {
        ts_format_table_handle(kernel, r.kernel);
        kernel[sizeof kernel - 1] = 0;
        snprintf(second, sizeof second, "%d %d %d [%s]", o.link_id, o.session_slot, o.volume_slot, kernel);
      }
    }
    cells.insert(cells.end(), {std::to_string(r.slot), second, time_text(r.created, now), time_text(r.touched, now)});
  }
  // The pointers are taken only once cells is complete: a vector that grows moves its strings, and
  // earlier c_str pointers would dangle. Row i owns the entries 4 * i to 4 * i + 3.
  std::vector<const char*> texts;
  for (const std::string& c : cells) texts.push_back(c.c_str());
  const char* const headers[4] = {heads[kind][0], heads[kind][1], "CREATED AT", "TOUCHED AT"};
  static const bool right[4] = {true, true, false, false};
  *used = (int)rows.size();
  if (vrx_out_boxed_table(out, headers, 4, texts.data(), (int)rows.size(), right, right) < 0)
    return vrxc_set_message(err, "insufficient working memory."), -8;
  char total[128];
  // The plural follows the number of slots, not of rows: 1 row in 64 slots reads "1 of total 64
  // session handles used."
  snprintf(total, sizeof total, "%d of total %d %s handle%s used.\n", (int)rows.size(), slots, nouns[kind],
           slots > 1 ? "s" : "");
  if (vrx_out_append(out, total) < 0) return vrxc_set_message(err, "insufficient working memory."), -8;
  return 0;
}

int vrx_exec_monitor_handles(char* err, const intptr_t* a, VrxOutput* out) {
  err[0] = 0;
  out->length = 0;
  if (vrx_out_append(out, "") < 0) return vrxc_set_message(err, "insufficient working memory."), -8;
  const char* kind = a[0] != 0 ? (const char*)a[0] : "ALL";
  bool all = strcasecmp(kind, "ALL") == 0;
  ts_set_standard_time();
  int now = ts_get_standard_time(), used = 0;
  const struct {
    const char* name;
    VrxcHandleKind kind;
  } tables[] = {{"SESSION", VRXC_HM_SESSIONS}, {"VOLUME", VRXC_HM_VOLUMES}, {"TABLE", VRXC_HM_TABLES}};
  // A failure ends the loop at once; tables printed before it remain in the output.
  for (const auto& t : tables) {
    if (!all && strcasecmp(kind, t.name) != 0) continue;
    int rc = vrx_print_handles(err, t.kind, now, &used, out);
    if (rc < 0) return rc;
  }
  return 0;
}
