// The monitors that read the kernel's state (see vrx-exec-monitor.h).
#include "client/statements/exec/vrx-exec-monitor.h"

#include <stdio.h>
#include <time.h>

#include <string>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "src-ts/hwzl.h"

int vrx_out_date_line(VrxOutput* out) {
  time_t now = time(nullptr);
  struct tm local;
  char text[64] = "";
  if (localtime_r(&now, &local) != nullptr) strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  char line[80];
  snprintf(line, sizeof line, "[%s]\n", text);
  return vrx_out_append(out, line);
}

int vrx_exec_monitor_free_page(char* err, const char* volume, const intptr_t* a, VrxOutput* out) {
  err[0] = 0;
  out->length = 0;
  if (vrx_out_append(out, "") < 0) return vrxc_set_message(err, "insufficient working memory."), -8;
  const char* named = (const char*)a[0];
  const char* on = named != nullptr && named[0] != 0 ? named : volume;
  int first = 0, pages = 0, entries = 0;
  double bytes = 0;
  // The design printed sixteen classes of which the kernel fills four; the
  // other twelve showed memory never written.
  int classes[4] = {0, 0, 0, 0};
  int rc = vrx_in_bracket(err, on, (const char*)a[1], VOLSESS_DIRTY_READ, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(ts_table_monitor_free_page(k.text, b.table, (char*)a[2], &first, &pages, &entries, &bytes, classes));
  });
  if (rc < 0) return rc;
  char text[512];
  snprintf(text, sizeof text,
           "start page = %d\npage count = %d\nfree page count = %d\ntotal free size = %.2f MB\n"
           "under  1 KB = %4d\nunder  2 KB = %4d\nunder  3 KB = %4d\n3 KB and more = %4d\n",
           first, pages, entries, bytes / 1048576, classes[0], classes[1], classes[2], classes[3]);
  if (vrx_out_append(out, text) < 0) return vrxc_set_message(err, "insufficient working memory."), -8;
  return 0;
}

int vrx_exec_monitor_working_memory(char* err, VrxOutput* out) {
  err[0] = 0;
  out->length = 0;
  std::vector<char> status(VRX_HEAP_STATUS_SIZE);
  if (vrx_out_date_line(out) < 0)
    return vrxc_set_message(err, "insufficient working memory %d (C9963).", VRX_HEAP_STATUS_SIZE);
  ts_usr_heap_format_status(status.data(), (int)status.size());
  status.back() = 0;
  if (vrx_out_append(out, status.data()) < 0)
    return vrxc_set_message(err, "insufficient working memory %d (C9963).", VRX_HEAP_STATUS_SIZE);
  return 0;
}
