// The monitors that read the kernel's state (see vrx-exec-monitor.h).
#include "client/statements/exec/vrx-exec-monitor.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "src-ts/hwzl.h"

// Appends the local time in brackets and hands back the append's result, so callers test for a
// negative value. If the time cannot be converted, text stays empty and the line reads "[]".
int vrx_out_date_line(VrxOutput* out) {
  time_t now = time(nullptr);
  struct tm local;
  char text[64] = "";
  if (localtime_r(&now, &local) != nullptr) strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  char line[80];
  snprintf(line, sizeof line, "[%s]\n", text);
  return vrx_out_append(out, line);
}

// Reads the free-page figures of one table inside a read bracket and prints them after the bracket
// has ended, so a failure there returns before any figure is printed.
int vrx_exec_monitor_free_page(char* err, const char* volume, const intptr_t* a, VrxOutput* out) {
  err[0] = 0;
  out->length = 0;
  if (vrx_out_append(out, "") < 0) return vrxc_set_message(err, "insufficient working memory."), -8;
  const char* named = (const char*)a[0];
  // A volume named in the statement wins; a null or empty name falls back to the current volume.
  const char* on = named != nullptr && named[0] != 0 ? named : volume;
  int first = 0, pages = 0, entries = 0;
  double bytes = 0;
  // The design printed sixteen classes of which the kernel fills four; the
  // other twelve showed memory never written.
  int classes[4] = {0, 0, 0, 0};
  // The lambda captures by reference, so the figures the kernel writes land in the locals above
  // and outlive the bracket. The kernel text lives inside it, and done() turns the kernel's code
  // into the bracket's result.
  int rc = vrx_in_bracket(err, on, (const char*)a[1], VOLSESS_DIRTY_READ, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(ts_table_monitor_free_page(k.text, b.table, (char*)a[2], &first, &pages, &entries, &bytes, classes));
  });
  if (rc < 0) return rc;
  char text[512];
  // The byte total is divided by 1048576, so 1572864 free bytes print as 1.50 MB.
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
  // Ends the text at the last byte of its room, so the append stops there even if the status fills
  // the buffer.
  status.back() = 0;
  if (vrx_out_append(out, status.data()) < 0)
    return vrxc_set_message(err, "insufficient working memory %d (C9963).", VRX_HEAP_STATUS_SIZE);
  return 0;
}

namespace {

// Works in two kernel calls: the first gives the segment count that sizes the arrays, the second
// fills them together with the volume's own figures. The result is gathered in one
// VrxVolumeFigures for the printer.
int volume_table(char* err, const char* name, VrxOutput* out) {
  VrxKernelText k(err);
  int count = 0;
  int rc = ts_volume_get_segment_count_by_name(k.text, (char*)name, &count);
  if (rc < 0) return k.done(rc);
  // Checked before the count becomes a size_t, where a negative number would turn into an enormous
  // allocation; the upper bound limits the seven arrays below.
  if (count < 0 || count > 1000000) return vrxc_set_message(err, "cannot allocate memory on reading volume info.");
  // The extra element means that even a count of 0 gives arrays with room for one entry.
  size_t n = (size_t)count + 1;
  std::vector<double> sizes(n), frees(n);
  std::vector<int> flags(n), spare(n), extents(n), pages(n);
  // The monitor call takes the address of each array pointer, which the result of data() does not
  // have, hence these named pointers. The vectors still own the memory, so nothing is freed by
  // hand.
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
  // The second call reports its own segment number, which need not equal the first count. With a
  // count of 3 the arrays hold 4 entries, so a report of 5 is cut to 4 and the copy loop stays
  // inside them.
  if (segments > count + 1) segments = count + 1;
  if (segments < 0) segments = 0;
  state[sizeof state - 1] = 0;
  VrxVolumeFigures f;
  f.name = name;
  f.state = state;
  f.version = version;
  f.created = created;
  f.updated = updated;
  f.magic = magic;
  f.age = age;
  f.page_size = page_size;
  f.segment_bytes = segment_bytes;
  f.last = last;
  f.last_segment = last_segment;
  f.last_page = last_page;
  // Gathers the parallel arrays into one record per segment. The values in spare are taken from
  // the kernel but not passed on, and neither are r1 and r2.
  for (int i = 0; i < segments; i++) f.segments.push_back({sizes[i], frees[i], flags[i], extents[i], pages[i]});
  if (vrx_print_volume_table(out, f) < 0) return vrxc_set_message(err, "insufficient working memory."), -8;
  return 0;
}

// A segment's page usage or page ages, written by the kernel into room of
// the most it writes.
int segment_dump(char* err, const char* name, int segment, bool ages, VrxOutput* out) {
  // Neither formatting call is told the size of this buffer, so it must hold the longest text the
  // kernel can write; a smaller one would be overrun.
  std::vector<char> text(TS_VOLUME_DUMP_TEXT_MAX);
  // No table is named here: the dump needs only the volume handle of the bracket's session.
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

// Checks the volume first and then picks the listing: segment -1 gives the table of the whole
// volume, another number a dump of that segment as the view word selects.
int vrx_exec_monitor_volume(char* err, const intptr_t* a, VrxOutput* out) {
  const char* name = (const char*)a[0];
  // Comes before the output is emptied, so refusing an aggregated volume leaves the output as it
  // was.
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
  // This path opens no bracket, since volume_table asks the kernel by volume name; the dumps below
  // open one of their own.
  if (segment == -1) return volume_table(err, name, out);
  const char* view = (const char*)a[2];
  if (view != nullptr && strcasecmp(view, "PAGEMAP") == 0) return segment_dump(err, name, segment, false, out);
  if (view != nullptr && strcasecmp(view, "PAGEAGE") == 0) return segment_dump(err, name, segment, true, out);
  return 0;
}

int vrx_exec_monitor_buffer_cache(char* err, VrxOutput* out) {
  VrxCacheFigures f;
  double* c = f.c;
  int* k = f.k;
  // The figures are numbered from 1: the call fills c[1] to c[8] and k[1] to k[7], and element 0
  // of both arrays is not passed.
  ts_sys_monitor_buffer_cache(&f.bins, &f.per_bin, &f.page_size, &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7],
                              &c[8], &k[1], &k[2], &k[3], &k[4], &k[5], &k[6], &k[7]);
  err[0] = 0;
  out->length = 0;
  // The order of the operands is the order of the output, and the table is not attempted when the
  // date line fails.
  if (vrx_out_date_line(out) < 0 || vrx_print_buffer_cache_table(out, f) < 0)
    return vrxc_set_message(err, "insufficient working memory."), -8;
  return 0;
}
