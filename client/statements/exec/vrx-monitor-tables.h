// The tables of MONITOR VOLUME and MONITOR BUFFER CACHE, made from the
// figures the kernel gave: the executors read the figures, these print
// them.
//
// Invariants: nothing here calls the kernel, so any figures can be printed
// (a test gives them by hand); a table opens and closes with a border
// line, every line of it has the same width, labels and values are
// right-aligned; percentages and ratios over a base of 0 print 0.00.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_MONITOR_TABLES_H
#define CLIENT_STATEMENTS_EXEC_VRX_MONITOR_TABLES_H

#include <stddef.h>

#include <string>
#include <vector>

#include "client/statements/run/vrx-context.h"

// One label and value per row, both right-aligned between border lines,
// and a border line after each row whose index is in group_ends. The label
// column is at least label_width wide.
struct VrxLabelled {
  std::string label, value;
};
int vrx_out_labelled_table(VrxOutput* out, const std::vector<VrxLabelled>& rows, const std::vector<size_t>& group_ends,
                           size_t label_width = 1);
// A size in bytes as "%.2f GB" / "MB" / "KB" or plain bytes, the first
// ".00" taken out.
std::string vrx_size_text(double bytes);

// One segment as the volume monitor reports it.
struct VrxSegmentFigures {
  double size = 0, free = 0;  // bytes
  int flag = 0;               // 1: the segment is full
  int extents = 0, pages = 0; // free extents and free pages
};
struct VrxVolumeFigures {
  std::string name, state, version, created, updated;
  unsigned int magic = 0, age = 0;
  int page_size = 0, segment_bytes = 0;
  int last = 0, last_segment = 0, last_page = 0;
  std::vector<VrxSegmentFigures> segments;
};
// The volume table: the eleven properties, then the segments, where a run
// of plain segments (nothing free, full) between the first and the last
// shows as one "..." row.
int vrx_print_volume_table(VrxOutput* out, const VrxVolumeFigures& f);

// The buffer cache's statistics in the kernel's order: counters c[1..8]
// and counts k[1..7] (index 0 unused).
struct VrxCacheFigures {
  int bins = 0, per_bin = 0, page_size = 0;
  double c[9] = {};
  int k[8] = {};
};
// The buffer cache table in its seven groups, its label column 18 wide.
int vrx_print_buffer_cache_table(VrxOutput* out, const VrxCacheFigures& f);

#endif
