// The monitors that read the kernel's state (see vrx-exec-monitor.h).
#include "client/statements/exec/vrx-exec-monitor.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>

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

namespace {

std::string cut_zeros(std::string s) {
  size_t at = s.find(".00");
  if (at != std::string::npos) s.erase(at, 3);
  return s;
}

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// A count kept as a double, with thousands separators.
std::string grouped(double v) {
  std::string digits = format("%.0f", v), out;
  size_t start = digits[0] == '-' ? 1 : 0;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > start && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string percent(double count, double base) {
  return format("%s (%6.2f %%)", grouped(count).c_str(), base != 0 ? count / base * 100 : 0.0);
}
std::string ratio(double count, double over) {
  return format("%s (%5.2f RF)", grouped(count).c_str(), count != 0 ? over / count : 0.0);
}

int volume_table(char* err, const char* name, VrxOutput* out) {
  VrxKernelText k(err);
  int count = 0;
  int rc = ts_volume_get_segment_count_by_name(k.text, (char*)name, &count);
  if (rc < 0) return k.done(rc);
  if (count < 0 || count > 1000000) return vrxc_set_message(err, "cannot allocate memory on reading volume info.");
  size_t n = (size_t)count + 1;
  std::vector<double> sizes(n), frees(n);
  std::vector<int> flags(n), spare(n), extents(n), pages(n);
  double *size_p = sizes.data(), *free_p = frees.data();
  int *flag_p = flags.data(), *spare_p = spare.data(), *extent_p = extents.data(), *page_p = pages.data();
  char state[16] = "", version[TS_VOLUME_VERSION_SIZE] = "", created[TS_VOLUME_TIME_SIZE] = "",
       updated[TS_VOLUME_TIME_SIZE] = "";
  unsigned int magic = 0, age = 0;
  int page_size = 0, segment_bytes = 0, last = 0, last_segment = 0, last_page = 0, segments = 0;
  double r1 = 0, r2 = 0;
  rc = ts_volume_monitor_by_name(k.text, (char*)name, state, version, created, updated, &magic, &age, &page_size,
                                 &segment_bytes, &r1, &r2, &last, &last_segment, &last_page, &segments, &size_p,
                                 &free_p, &flag_p, &spare_p, &extent_p, &page_p);
  if (rc < 0) return k.done(rc);
  if (segments > count + 1) segments = count + 1;
  state[sizeof state - 1] = 0;
  std::vector<VrxLabelled> rows = {
      {"NAME", format("%s %9s", name, "")},
      {"STATUS", format("%s %9s", state, "")},
      {"VERSION", format("%s %9s", version, "")},
      {"CREATION TIME", format("%s %9s", created, "")},
      {"LAST UPD TIME", format("%s %9s", updated, "")},
      {"VOLUME ID", format("%X %9s", magic, "")},
      {"VOLUME AGE", format("%u %9s", age, "")},
      {"PAGE SIZE", format("%s %9s", vrx_size_text(page_size).c_str(), "")},
      {"SEGMENT SIZE", format("%s %9s", vrx_size_text(segment_bytes).c_str(), "")},
      {"LAST PAGE", format("%s %9s", format("%d (%d, %d)", last, last_segment, last_page).c_str(), "")},
      {"SEGMENT COUNT", format("%d %9s", segments, "")},
  };
  int run = 0;
  for (int i = 0; i < segments; i++) {
    bool plain = frees[i] == 0 && extents[i] == 0 && pages[i] == 0 && flags[i] == 1;
    run = plain ? run + 1 : 0;
    if (i == 0 || i == segments - 1 || run == 0) {
      rows.push_back({format("SEGMENT %d", i),
                      format("%s/%s MB Free (%d, %d)%s", cut_zeros(format("%.2f", frees[i] / 1048576)).c_str(),
                             cut_zeros(format("%.2f", sizes[i] / 1048576)).c_str(), extents[i], pages[i],
                             flags[i] == 1 ? "*" : "")});
    } else if (run == 1) {
      rows.push_back({"...", "..."});
    }
  }
  if (vrx_out_labelled_table(out, rows, {}) < 0) return vrxc_set_message(err, "insufficient working memory."), -8;
  return 0;
}

// A segment's page usage or page ages, written by the kernel into room of
// the most it writes.
int segment_dump(char* err, const char* name, int segment, bool ages, VrxOutput* out) {
  std::vector<char> text(TS_VOLUME_DUMP_TEXT_MAX);
  int rc = vrx_in_bracket(err, name, nullptr, VOLSESS_DIRTY_READ, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(ages ? ts_volume_format_page_age(k.text, b.volume, segment, text.data())
                       : ts_volume_format_page_usage(k.text, b.volume, segment, text.data()));
  });
  if (rc < 0) return rc;
  text.back() = 0;
  if (vrx_out_append(out, text.data()) < 0)
    return vrxc_set_message(err, "insufficient working memory %d (%s).", TS_VOLUME_DUMP_TEXT_MAX,
                            ages ? "C9976" : "C9975"), -8;
  return 0;
}

}  // namespace

std::string vrx_size_text(double bytes) {
  std::string s;
  if (bytes >= 1073741824) s = format("%.2f GB", bytes / 1073741824);
  else if (bytes >= 1048576) s = format("%.2f MB", bytes / 1048576);
  else if (bytes >= 1024) s = format("%.2f KB", bytes / 1024);
  else s = format("%d", (int)bytes);
  return cut_zeros(s);
}

int vrx_out_labelled_table(VrxOutput* out, const std::vector<VrxLabelled>& rows, const std::vector<size_t>& group_ends) {
  size_t w1 = 1, w2 = 1;
  for (const VrxLabelled& r : rows) {
    w1 = std::max(w1, r.label.size());
    w2 = std::max(w2, r.value.size());
  }
  std::string border = "+" + std::string(w1 + 2, '-') + "+" + std::string(w2 + 2, '-') + "+\n";
  std::string s = border;
  for (size_t i = 0; i < rows.size(); i++) {
    s += "| " + std::string(w1 - rows[i].label.size(), ' ') + rows[i].label + " | " +
         std::string(w2 - rows[i].value.size(), ' ') + rows[i].value + " |\n";
    if (std::find(group_ends.begin(), group_ends.end(), i) != group_ends.end() && i + 1 < rows.size()) s += border;
  }
  s += border;
  return vrx_out_append(out, s.c_str());
}

int vrx_exec_monitor_volume(char* err, const intptr_t* a, VrxOutput* out) {
  const char* name = (const char*)a[0];
  if (vrx_volume_aggregated(name)) return vrxc_set_message(err, "volume '%s' virtual.", name);
  err[0] = 0;
  out->length = 0;
  if (vrx_out_append(out, "") < 0) return vrxc_set_message(err, "insufficient working memory."), -8;
  VrxKernelText k(err);
  int created = 0;
  int rc = ts_sys_volume_created(k.text, name, &created);
  if (rc < 0) return k.done(rc);
  if (!created) return vrxc_set_message(err, "volume '%s' not created.", name);
  int segment = (int)a[1];
  if (segment == -1) return volume_table(err, name, out);
  const char* view = (const char*)a[2];
  if (view != nullptr && strcasecmp(view, "PAGEMAP") == 0) return segment_dump(err, name, segment, false, out);
  if (view != nullptr && strcasecmp(view, "PAGEAGE") == 0) return segment_dump(err, name, segment, true, out);
  return 0;
}

int vrx_exec_monitor_buffer_cache(char* err, VrxOutput* out) {
  int bins = 0, per_bin = 0, page_size = 0;
  double c[9] = {};
  int kk[8] = {};
  ts_sys_monitor_buffer_cache(&bins, &per_bin, &page_size, &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8],
                              &kk[1], &kk[2], &kk[3], &kk[4], &kk[5], &kk[6], &kk[7]);
  err[0] = 0;
  out->length = 0;
  if (vrx_out_date_line(out) < 0) return vrxc_set_message(err, "insufficient working memory."), -8;
  double P = (double)bins * per_bin, R = c[2] + c[3], A = R + c[1];
  std::vector<VrxLabelled> rows = {
      {"Page Size", format("%s KB %10s", grouped(page_size / 1024).c_str(), "")},
      {"Bin Count", format("%s %10s", grouped(bins).c_str(), "")},
      {"Page Count", format("%s %10s", grouped(P).c_str(), "")},
      {"Effective Size", format("%s MB %10s", grouped(P * page_size / 1048576).c_str(), "")},
      {"Status Empty", percent(kk[5], P)},
      {"Status Free", percent(kk[6], P)},
      {"Status Busy", percent(kk[7], P)},
      {"Total Page Alloc", format("%s %10s", grouped(c[1]).c_str(), "")},
      {"Total Page Read", format("%s %10s", grouped(R).c_str(), "")},
      {"Read-Only", percent(c[2], R)},
      {"Read-Write", percent(c[3], R)},
      {"Page Hit", percent(c[4] + c[5], R)},
      {"Page Miss", percent(c[7], R)},
      {"Total Page Free", percent(c[6], A)},
      {"Page Access", format("%s %10s", grouped(A).c_str(), "")},
      {"Disk Page I/O", percent(c[7] + c[8], A)},
      {"Page Flush", percent(c[8], A)},
      {"Read Buffer", ratio(kk[1], kk[2])},
      {"Write Buffer", ratio(kk[3], kk[4])},
  };
  if (vrx_out_labelled_table(out, rows, {3, 6, 7, 12, 13, 16}) < 0)
    return vrxc_set_message(err, "insufficient working memory."), -8;
  return 0;
}
