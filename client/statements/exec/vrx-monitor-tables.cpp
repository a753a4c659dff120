// The monitors' tables (see vrx-monitor-tables.h).
#include "client/statements/exec/vrx-monitor-tables.h"

#include <stdarg.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Turns volume and buffer cache figures into boxed tables of two columns. Both print functions
// build rows of a label and a finished text, and vrx_out_labelled_table measures them, draws the
// borders and appends the whole as one string. The small formatters above it fix how numbers look,
// so a change there shows in both tables. cut_zeros drops the first ".00" it finds: "2.00 GB"
// becomes "2 GB", while "1.50 KB" stays.
std::string cut_zeros(std::string s) {
  size_t at = s.find(".00");
  if (at != std::string::npos) s.erase(at, 3);
  return s;
}

// Declared apart from its body to carry the attribute, with which the compiler checks the
// arguments against the format text.
std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  // Longer results are cut to 511 characters; vsnprintf ends the text with a zero byte in either
  // case.
  char buf[512];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// A count kept as a double, with thousands separators.
std::string grouped(double v) {
  // Rounds to a whole number and works on its digits, so counts beyond the range of int are fine.
  std::string digits = format("%.0f", v), out;
  size_t start = digits[0] == '-' ? 1 : 0;
  for (size_t i = 0; i < digits.size(); i++) {
    // A comma goes where a multiple of three digits is left: 1234567 has 6 left at i = 1 and 3 at
    // i = 4, giving 1,234,567. Comparing with start keeps -123 from becoming -,123.
    if (i > start && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string percent(double count, double base) {
  // A zero base shows 0.00 instead of dividing by it. A count of 50 on a base of 200 gives "50 (
  // 25.00 %)".
  return format("%s (%6.2f %%)", grouped(count).c_str(), base != 0 ? count / base * 100 : 0.0);
}
std::string ratio(double count, double over) {
  // Divides the other way round from percent: count 4 with over 10 gives "4 ( 2.50 RF)", so count
  // is the value guarded against zero.
  return format("%s (%5.2f RF)", grouped(count).c_str(), count != 0 ? over / count : 0.0);
}

// The label column of the buffer cache table is as wide as its widest
// label was ever meant to be, so that its width stays put.
constexpr size_t kCacheLabelWidth = sizeof "Buffer Page Access" - 1;

}  // namespace

std::string vrx_size_text(double bytes) {
  std::string s;
  // Each limit belongs to the larger unit: 1024 is "1 KB" and 1536 is "1.50 KB", while 1023 stays
  // a bare number without a unit.
  if (bytes >= 1073741824) s = format("%.2f GB", bytes / 1073741824);
  else if (bytes >= 1048576) s = format("%.2f MB", bytes / 1048576);
  else if (bytes >= 1024) s = format("%.2f KB", bytes / 1024);
  else s = format("%d", (int)bytes);
  return cut_zeros(s);
}

int vrx_out_labelled_table(VrxOutput* out, const std::vector<VrxLabelled>& rows, const std::vector<size_t>& group_ends,
                           size_t label_width) {
  // label_width is only a lower bound; a longer label still widens the column. As the widths are
  // maxima over all rows, the subtractions that pad the cells cannot go below zero.
  size_t w1 = std::max<size_t>(label_width, 1), w2 = 1;
  for (const VrxLabelled& r : rows) {
    w1 = std::max(w1, r.label.size());
    w2 = std::max(w2, r.value.size());
  }
  std::string border = "+" + std::string(w1 + 2, '-') + "+" + std::string(w2 + 2, '-') + "+\n";
  std::string s = border;
  for (size_t i = 0; i < rows.size(); i++) {
    s += "| " + std::string(w1 - rows[i].label.size(), ' ') + rows[i].label + " | " +
         std::string(w2 - rows[i].value.size(), ' ') + rows[i].value + " |\n";
    // group_ends holds the index of the last row of each group. The final row is left out because
    // the closing border follows it anyway.
    if (std::find(group_ends.begin(), group_ends.end(), i) != group_ends.end() && i + 1 < rows.size()) s += border;
  }
  s += border;
  return vrx_out_append(out, s.c_str());
}

int vrx_print_volume_table(VrxOutput* out, const VrxVolumeFigures& f) {
  // The empty %9s puts ten blanks behind a value (one plus nine), which keeps it away from the
  // right border in a column aligned to the right.
  std::vector<VrxLabelled> rows = {
      {"NAME", format("%s %9s", f.name.c_str(), "")},
      {"STATUS", format("%s %9s", f.state.c_str(), "")},
      {"VERSION", format("%s %9s", f.version.c_str(), "")},
      {"CREATION TIME", format("%s %9s", f.created.c_str(), "")},
      {"LAST UPD TIME", format("%s %9s", f.updated.c_str(), "")},
      {"VOLUME ID", format("%X %9s", f.magic, "")},
      {"VOLUME AGE", format("%u %9s", f.age, "")},
      {"PAGE SIZE", format("%s %9s", vrx_size_text(f.page_size).c_str(), "")},
      {"SEGMENT SIZE", format("%s %9s", vrx_size_text(f.segment_bytes).c_str(), "")},
      {"LAST PAGE", format("%s %9s", format("%d (%d, %d)", f.last, f.last_segment, f.last_page).c_str(), "")},
      {"SEGMENT COUNT", format("%d %9s", (int)f.segments.size(), "")},
  };
  int run = 0;
  int n = (int)f.segments.size();
  for (int i = 0; i < n; i++) {
    const VrxSegmentFigures& s = f.segments[(size_t)i];
    // A plain segment has nothing free and flag 1; run counts how many of them have come in a row
    // up to this one.
    bool plain = s.free == 0 && s.extents == 0 && s.pages == 0 && s.flag == 1;
    run = plain ? run + 1 : 0;
    if (i == 0 || i == n - 1 || run == 0) {
      // Free and total size in MB, with a star for flag 1: 524288 free of 1048576 bytes starts
      // "0.50/1 MB Free".
      rows.push_back({format("SEGMENT %d", i),
                      format("%s/%s MB Free (%d, %d)%s", cut_zeros(format("%.2f", s.free / 1048576)).c_str(),
                             cut_zeros(format("%.2f", s.size / 1048576)).c_str(), s.extents, s.pages,
                             s.flag == 1 ? "*" : "")});
    } else if (run == 1) {
      // Only the segment that starts a run adds the dots. With six segments of which just 1 to 3
      // are plain, the rows are 0, the dots, 4 and 5.
      rows.push_back({"...", "..."});
    }
  }
  return vrx_out_labelled_table(out, rows, {});
}

int vrx_print_buffer_cache_table(VrxOutput* out, const VrxCacheFigures& f) {
  const double* c = f.c;
  const int* k = f.k;
  // The cast makes the product a double, so large caches do not overflow int. R and A are the
  // bases of the percentages below: with c[1] = 20, c[2] = 50 and c[3] = 30, R is 80 and A is 100,
  // so a c[7] of 8 is 10 % of the reads.
  double P = (double)f.bins * f.per_bin, R = c[2] + c[3], A = R + c[1];
  // Plain counts end in eleven blanks, as wide as the bracketed part that percent and ratio add,
  // so the digits line up down the column.
  std::vector<VrxLabelled> rows = {
      {"Page Size", format("%s KB %10s", grouped(f.page_size / 1024).c_str(), "")},
      {"Bin Count", format("%s %10s", grouped(f.bins).c_str(), "")},
      {"Page Count", format("%s %10s", grouped(P).c_str(), "")},
      {"Effective Size", format("%s MB %10s", grouped(P * f.page_size / 1048576).c_str(), "")},
      {"Status Empty", percent(k[5], P)},
      {"Status Free", percent(k[6], P)},
      {"Status Busy", percent(k[7], P)},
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
      {"Read Buffer", ratio(k[1], k[2])},
      {"Write Buffer", ratio(k[3], k[4])},
  };
  // The numbers are row indexes counted from 0, such as 3 for Effective Size and 16 for Page
  // Flush; adding or moving a row above means changing them too.
  return vrx_out_labelled_table(out, rows, {3, 6, 7, 12, 13, 16}, kCacheLabelWidth);
}
