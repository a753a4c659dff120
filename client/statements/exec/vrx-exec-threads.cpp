// MONITOR THREADS (see vrx-exec-keyword.h): the accelerator's threads and
// the engine daemon's, read without a lock as snapshots.
#include <stdio.h>

#include <string>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-daemon.h"
#include "client/statements/exec/vrx-exec-format.h"
#include "client/statements/exec/vrx-exec-keyword.h"
#include "src-ts/hwzl.h"

namespace {

// A cell is formatted into 63 characters at most.
constexpr int kCellRoom = 64;

// Builds the MONITOR THREADS table from two sources. vrx_exec_monitor_threads asks for the
// daemon's thread heads first and prints a single line when there are none; otherwise it puts the
// accelerator rows ahead of the daemon rows and hands them to vrx_print_thread_table. Numbers
// become text while the rows are built, so printing only lays out finished cells. A stack of 8192
// bytes at 0x12345678 reads "12345678 (   8 KB)".
std::string stack_cell(unsigned long address, int size) {
  return vrx_format_cell(kCellRoom, "%08lX (%4d KB)", address, size / 1024);
}

const char* accelerator_state(int state) {
  return state == 0 ? "IDLE" : state == 1 ? "BUSY" : state == 2 ? "EXIT" : "UNKN";
}

// Not interchangeable with accelerator_state: 2 is IDLE here but EXIT there, and BUSY is 3 here
// but 1 there.
const char* daemon_state(int state) {
  return state == 1 || state == 2 ? "IDLE" : state == 3 ? "BUSY" : state == 4 ? "EXIT" : "UNKN";
}

const char* daemon_type(int kind) {
  switch (kind) {
    case VRX_DAEMON_RECLAIMER:
      return "Reclaimer";
    case VRX_DAEMON_SCHEDULER:
      return "Scheduler";
    case VRX_DAEMON_LISTENER:
      return "Listener";
    case VRX_DAEMON_HANDLER:
      return "Transaction Handler";
    default:
      return "Unknown";
  }
}

}  // namespace

std::vector<VrxThreadRow> vrx_accelerator_thread_rows() {
  std::vector<VrxThreadRow> rows;
  int count = 0;
  ts_mod_acc_get_thread_count(&count);
  for (int i = 0; i < count; i++) {
    // The presets are what a row shows for values the kernel call leaves alone; state -1 comes out
    // as UNKN.
    int pid = 0, state = -1, jobs = 0, size = 0;
    unsigned long base = 0;
    ts_mod_acc_get_thread_info(i, &pid, &state, &jobs, &base, &size);
    rows.push_back({"Accelerator", vrx_format_cell(kCellRoom, "%d", i), vrx_format_cell(kCellRoom, "%d", pid),
                    accelerator_state(state), vrx_format_cell(kCellRoom, "%d", jobs), stack_cell(base, size)});
  }
  return rows;
}

int vrx_print_thread_table(char* err, const std::vector<VrxThreadRow>& rows, VrxOutput* out) {
  const char* headers[] = {"TYPE", "ID", "PID", "STAT", "AGE", "STACK USAGE"};
  // Holds six pointers for each row, in the order of headers. They point into the strings of rows,
  // so rows must stay unchanged until the table is drawn.
  std::vector<const char*> cells;
  for (const VrxThreadRow& r : rows)
    for (const std::string* c : {&r.type, &r.id, &r.pid, &r.state, &r.age, &r.stack}) cells.push_back(c->c_str());
  // PID is the one column where the two arrays differ: its numbers are set to the right under a
  // heading set to the left.
  const bool right[] = {false, true, true, false, true, false};
  const bool header_right[] = {false, true, false, false, true, false};
  if (vrx_out_boxed_table(out, headers, 6, cells.data(), (int)rows.size(), right, header_right) < 0)
    return vrxc_set_message(err, "insufficient working memory (C1254)."), -8;
  return 0;
}

int vrx_exec_monitor_threads(char* err, VrxOutput* out) {
  err[0] = 0;
  out->length = 0;
  if (vrx_out_append(out, "") < 0) return vrxc_set_message(err, "insufficient working memory (C1254)."), -8;
  std::vector<VrxDaemonThreadHead> heads;
  // Asked before the accelerator is read, so without daemon threads no accelerator rows are shown
  // either.
  if (!daemon_thread_heads(&heads)) {
    if (vrx_out_append(out, "managing threads not created.\n") < 0)
      return vrxc_set_message(err, "insufficient working memory (C1254)."), -8;
    return 0;
  }
  std::vector<VrxThreadRow> rows = vrx_accelerator_thread_rows();
  // The fields must follow the order used for the accelerator rows, since both kinds share the
  // columns; work lands under AGE, as jobs does there.
  for (const VrxDaemonThreadHead& h : heads)
    rows.push_back({daemon_type(h.kind), vrx_format_cell(kCellRoom, "%d", h.number),
                    vrx_format_cell(kCellRoom, "%d", h.process_id), daemon_state(h.state),
                    vrx_format_cell(kCellRoom, "%d", h.work), stack_cell((unsigned long)h.block, h.block_size)});
  return vrx_print_thread_table(err, rows, out);
}
