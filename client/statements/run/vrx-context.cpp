// The execution context of the statement executors (see vrx-context.h).
#include "client/statements/run/vrx-context.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/hwzm.h"
#include "client/local/vrxc-local-msg.h"
#include "client/local/vrxc-local.h"
#include "src-ts/hwzl.h"

namespace {

// The kernel writes up to SY_MSG_SIZE bytes; the statement's buffer holds
// VRXC_ERROR_BUFFER_SIZE. Each kernel call gets this room, and a failure's
// text is copied back cut.
struct Kernel {
  char text[1024];
  // Starts as an empty string, so reading it is defined even when a failing call has written no
  // text.
  Kernel() { text[0] = 0; }
};

// Passes a kernel result through and, for a negative one, first moves the text from k into the
// statement's buffer. The kernel call is evaluated as the rc argument, so k.text is already filled
// when the body reads it. A result of 0 or more leaves the statement's message as it was.
int call(T_TBLSESS* b, int rc, const Kernel& k) {
  if (rc < 0) vrxc_copy_message(b->error, k.text);
  return rc;
}

// Adds text on a line of its own behind a message that is already there; an empty buffer gets the
// text without a leading newline. The newline is added when it and the terminator still fit, and
// snprintf cuts the rest, so a full buffer stays unchanged.
void append_message(char* err, const char* text) {
  size_t n = strlen(err);
  if (n > 0 && n + 1 < (size_t)VRXC_ERROR_BUFFER_SIZE) {
    err[n++] = '\n';
    err[n] = 0;
  }
  snprintf(err + n, (size_t)VRXC_ERROR_BUFFER_SIZE - n, "%s", text);
}

// Kept per thread, so a compound on one thread is not seen by brackets opened on another. It
// points at an object owned by whoever entered the compound, which must put the earlier value back
// before that object goes away.
thread_local const VrxCompound* t_compound = nullptr;

}  // namespace

// Handing back the previous pointer lets nested compounds restore each other: the caller keeps the
// result and enters it again when its own compound is done.
const VrxCompound* vrx_compound_enter(const VrxCompound* c) {
  const VrxCompound* before = t_compound;
  t_compound = c;
  return before;
}

const VrxCompound* vrx_compound_current() { return t_compound; }

// Zeroes the whole bracket first, because close and abort decide from the handles and flags what
// there is to release. The strings are kept as pointers and must outlive the bracket.
void tblsess_init(T_TBLSESS* b, char* err, const char* volume, int mode, int use_transaction, const char* table) {
  memset(b, 0, sizeof *b);
  b->error = err;
  b->volume_name = volume;
  b->mode = mode;
  b->use_transaction = use_transaction;
  b->table_name = table;
}

// Acquires session, volume, transaction and table in that order and sets a flag after each
// success. A failure returns at once and releases nothing, so the caller must follow it with
// tblsess_abort, which reads those flags.
int tblsess_open(T_TBLSESS* b) {
  b->error[0] = 0;
  if (b->volume_name == nullptr || b->volume_name[0] == 0) return vrxc_set_message(b->error, "volume not selected.");
  b->volume = 0;
  b->in_transaction = 0;
  // Either write bit makes this an updating bracket. For example, DIRTY_WRITE with BULK is 4 + 16
  // = 20, which gives for_update 1, open mode 3 and, further down, the dirty flag 1 with the bulk
  // bit passed on.
  b->for_update = (b->mode & (VOLSESS_DIRTY_WRITE | VOLSESS_WRITE)) != 0;
  int open_mode = b->for_update ? 3 : 1;
  Kernel k;
  char* name = (char*)b->volume_name;
  int rc;
  const VrxCompound* c = t_compound;
  // A bracket that asks for its own transaction never borrows, even inside a compound on the same
  // volume; a different volume name also gets a session of its own.
  if (!b->use_transaction && c != nullptr && strcmp(c->volume_name, name) == 0) {
    b->session = c->session;
    b->volume = c->volume;
    // Set before the table is opened: if that open fails, the abort then merely forgets the
    // compound's handles instead of closing them.
    b->borrowed = 1;
    if (b->table_name != nullptr) {
      int fields = 0;
      if ((rc = call(b, ts_table_open(k.text, b->volume, (char*)b->table_name, &b->table, &fields), k)) < 0)
        return rc;
      b->table_opened = 1;
    }
    return 0;
  }
  if ((rc = call(b, ts_sys_volume_exists(k.text, name), k)) < 0) return rc;
  if ((rc = call(b, ts_session_connect(k.text, &b->session), k)) < 0) return rc;
  int link_id = 0;
  // The session takes over the link id of this thread when there is one. The result of setting it
  // is ignored, so a failure here does not stop the open.
  if (ts_get_thread_context2(&link_id) == 0) ts_session_set_link_id(k.text, b->session, link_id);
  if ((rc = call(b, ts_volume_open(k.text, b->session, name, open_mode, &b->volume), k)) < 0) return rc;
  b->volume_opened = 1;
  // Readers run in a transaction whatever the caller asked for. An updating bracket with
  // use_transaction 0 gets none from here.
  if (!b->for_update) b->use_transaction = 1;
  if (b->use_transaction) {
    int dirty = (b->mode & (VOLSESS_DIRTY_READ | VOLSESS_DIRTY_WRITE)) != 0;
    if ((rc = call(b, ts_volume_bot(k.text, b->volume, b->for_update, b->mode & VOLSESS_BULK, dirty), k)) < 0)
      return rc;
    b->in_transaction = 1;
  }
  if (b->table_name != nullptr) {
    int fields = 0;
    if ((rc = call(b, ts_table_open(k.text, b->volume, (char*)b->table_name, &b->table, &fields), k)) < 0) return rc;
    b->table_opened = 1;
  }
  return 0;
}

// Each flag is cleared after its release has succeeded. When a step fails, the flags still
// describe what is held, and tblsess_abort can take over from that point.
int tblsess_close(T_TBLSESS* b) {
  Kernel k;
  int rc;
  if (b->table_opened) {
    if ((rc = call(b, ts_table_close(k.text, b->table), k)) < 0) return rc;
    b->table_opened = 0;
    b->table = 0;
  }
  // The table was the bracket's own and is closed by now. Session, volume and transaction belong
  // to the compound, so they are dropped here without a kernel call.
  if (b->borrowed) {
    b->session = b->volume = 0;
    b->borrowed = 0;
    return 0;
  }
  if (b->in_transaction) {
    // This is where the changes are committed. If it fails, in_transaction stays 1 and a following
    // abort rolls back.
    if ((rc = call(b, ts_volume_eot(k.text, b->volume), k)) < 0) return rc;
    b->in_transaction = 0;
  }
  // Starts as 1 so that a bracket without an open volume gives no warning. The check needs the
  // volume handle, hence its place after the end of the transaction and before the close.
  int consistent = 1;
  if (b->volume_opened && (rc = call(b, ts_volume_check_consistency(k.text, b->volume, &consistent), k)) < 0) return rc;
  if (b->volume_opened) {
    if ((rc = call(b, ts_volume_close(k.text, b->volume), k)) < 0) return rc;
    b->volume_opened = 0;
    b->volume = 0;
  }
  if (b->session != 0) {
    if ((rc = call(b, ts_session_disconnect(k.text, b->session), k)) < 0) return rc;
    b->session = 0;
  }
  // Added last, once everything is released. The result is still 0, so a caller that looks at the
  // return value alone does not see the warning.
  if (!consistent) append_message(b->error, "Warning: volume not consistent.");
  return 0;
}

// Works through the same resources as tblsess_close but goes on after a failing call, and zeroes
// handles and flags as it goes, so a second abort finds nothing to do.
int tblsess_abort(T_TBLSESS* b) {
  if (b->table != 0) {
    // A handle whose open did not succeed has table_opened 0; it is forgotten without being
    // closed.
    if (b->table_opened) ts_table_close(VrxcScratchMessage().text, b->table);
    b->table = 0;
    b->table_opened = 0;
  }
  if (b->borrowed) {
    // The compound's own undo rolls its transaction back.
    b->session = b->volume = 0;
    b->borrowed = 0;
    return 0;
  }
  if (b->in_transaction) {
    // A failed rollback is the one failure reported from here. It is appended, so the message that
    // caused the abort stays in front.
    if (ts_volume_rbt(VrxcScratchMessage().text, b->volume) != 0) append_message(b->error, "volume inconsistent.");
    b->in_transaction = 0;
  }
  if (b->volume != 0) {
    if (b->volume_opened) ts_volume_close(VrxcScratchMessage().text, b->volume);
    b->volume = 0;
    b->volume_opened = 0;
  }
  if (b->session != 0) {
    ts_session_disconnect(VrxcScratchMessage().text, b->session);
    b->session = 0;
  }
  return 0;
}

void clitblsess_init(T_CLIENT_TBLSESS* b, char* err, const char* volume, int mode, const char* table) {
  memset(b, 0, sizeof *b);
  b->error = err;
  b->volume_name = volume;
  b->mode = mode;
  b->table_name = table;
}

// Builds session, volume and table through the client operations, which write their messages
// straight into the statement's buffer. No transaction is begun, whatever the mode.
int clitblsess_open(T_CLIENT_TBLSESS* b) {
  b->error[0] = 0;
  if (b->volume_name == nullptr || b->volume_name[0] == 0) return vrxc_set_message(b->error, "volume not selected.");
  // Zeroed before the first call, because the abort takes a nonzero handle as one to be released.
  b->session = b->volume = b->table = 0;
  int open_mode = (b->mode & (VOLSESS_DIRTY_WRITE | VOLSESS_WRITE)) != 0 ? 3 : 1;
  int rc;
  if ((rc = vrxc_local_connect(b->error, -1, &b->session)) < 0) return rc;
  if ((rc = vrxc_local_open_volume(b->error, b->session, b->volume_name, open_mode, &b->volume)) < 0) return rc;
  b->volume_opened = 1;
  if (b->table_name != nullptr) {
    int fields = 0;
    if ((rc = vrxc_local_open_table(b->error, b->volume, b->table_name, &b->table, &fields)) < 0) return rc;
    b->table_opened = 1;
  }
  return 0;
}

int clitblsess_close(T_CLIENT_TBLSESS* b) {
  int rc;
  if (b->table_opened) {
    if ((rc = vrxc_local_close_table(b->error, b->table)) < 0) return rc;
    b->table_opened = 0;
    b->table = 0;
  }
  if (b->volume_opened) {
    if ((rc = vrxc_local_close_volume(b->error, b->volume)) < 0) return rc;
    b->volume_opened = 0;
    b->volume = 0;
  }
  if (b->session != 0) {
    if ((rc = vrxc_local_disconnect(b->error, b->session)) < 0) return rc;
    b->session = 0;
  }
  return 0;
}

// Goes by the handles rather than the opened flags and ignores the results, so one failing release
// does not keep the others from being tried.
int clitblsess_abort(T_CLIENT_TBLSESS* b) {
  char scratch[VRXC_ERROR_BUFFER_SIZE];
  if (b->table != 0) vrxc_local_close_table(scratch, b->table);
  if (b->volume != 0) vrxc_local_close_volume(scratch, b->volume);
  if (b->session != 0) vrxc_local_disconnect(scratch, b->session);
  b->table = b->volume = b->session = 0;
  b->table_opened = b->volume_opened = 0;
  return 0;
}

int vrx_volume_usable(char* err, const char* volume, int* usable) {
  *usable = 0;
  // A virtual volume is found by its name in the configuration and accepted without opening a
  // kernel session. Null and empty names skip the lookup and get their message from volsess_open.
  if (volume != nullptr && volume[0] != 0 && ts_sys_conf_find_virtual_volume((char*)volume) >= 0) {
    *usable = 1;
    return 0;
  }
  T_VOLSESS b;
  volsess_init(&b, err, volume, VOLSESS_DIRTY_READ, 1);
  int rc = volsess_open(&b);
  if (rc < 0) {
    volsess_abort(&b);
    return rc;
  }
  *usable = 1;
  rc = volsess_close(&b);
  if (rc < 0) volsess_abort(&b);
  return rc;
}

int vrx_out_append(VrxOutput* out, const char* text) { return vrx_out_append_bytes(out, text, strlen(text)); }

int vrx_out_append_bytes(VrxOutput* out, const char* text, size_t n) {
  // Counts the terminator too. The sum is made in size_t and checked against the largest int
  // before length grows, since length is an int.
  size_t need = (size_t)out->length + n + 1;
  if (need > 0x7fffffff) return -8;
  // The room starts at 256 and doubles until the text fits: with 250 bytes held, 10 more need 261,
  // so the room becomes 512. Doubling keeps the number of reallocations low over many small
  // appends.
  if (out->text == nullptr || need > (size_t)out->room) {
    size_t room = out->room > 0 ? (size_t)out->room : 256;
    while (room < need) room *= 2;
    char* t = (char*)realloc(out->text, room);
    // The old block is still valid and still owned by out when realloc fails, so the text gathered
    // so far is kept.
    if (t == nullptr) return -8;
    out->text = t;
    out->room = (int)room;
  }
  memcpy(out->text + out->length, text, n);
  out->length += (int)n;
  out->text[out->length] = 0;
  return 0;
}

// Leaves the state from before the first append, so the same object can be filled again.
void vrx_out_free(VrxOutput* out) {
  free(out->text);
  out->text = nullptr;
  out->length = out->room = 0;
}

char* vrx_format_count(char* buf, int count) {
  char digits[16];
  snprintf(digits, sizeof digits, "%d", count);
  int n = (int)strlen(digits), w = 0;
  // The length of the shorter leading group, 0 when the digits divide evenly. For 1234567, n is 7
  // and head 1, so commas go before positions 1 and 4: 1,234,567. For 123456, head is 0 and i > 0
  // prevents a comma at the front.
  int head = n % 3;
  for (int i = 0; i < n; i++) {
    if (i > 0 && (i - head) % 3 == 0 && i >= head) buf[w++] = ',';
    buf[w++] = digits[i];
  }
  buf[w] = 0;
  return buf;
}

int vrx_out_boxed_table(VrxOutput* out, const char* const* headers, int columns, const char* const* cells, int rows,
                        const bool* right, const bool* header_right, const bool* rule_after) {
  if (header_right == nullptr) header_right = right;
  if (rows <= 0 || columns <= 0) return 0;
  // The widths are taken over the header and all rows before anything is written. The cells lie
  // row after row, so row r, column c is cells[r * columns + c].
  std::vector<size_t> width((size_t)columns);
  for (int c = 0; c < columns; c++) {
    width[(size_t)c] = strlen(headers[c]);
    for (int r = 0; r < rows; r++) width[(size_t)c] = std::max(width[(size_t)c], strlen(cells[(size_t)r * columns + c]));
  }
  std::string rule = "+";
  // Two dashes more than the width cover the blanks on both sides of a cell. A column with header
  // "ID" and cell "7" has width 2, giving the rule "+----+" and, aligned right, the row "|  7 |".
  for (size_t w : width) rule += std::string(w + 2, '-') + "+";
  rule += "\n";
  auto row = [&](const char* const* texts, const bool* align) {
    std::string line;
    for (int c = 0; c < columns; c++) {
      std::string cell = texts[c];
      // Cannot go below zero, because the width is the maximum over these same texts.
      std::string pad(width[(size_t)c] - cell.size(), ' ');
      line += "| " + (align[c] ? pad + cell : cell + pad) + " ";
    }
    line += "|\n";
    return line;
  };
  int rc;
  if ((rc = vrx_out_append(out, rule.c_str())) < 0 ||
      (rc = vrx_out_append(out, row(headers, header_right).c_str())) < 0 ||
      (rc = vrx_out_append(out, rule.c_str())) < 0)
    return rc;
  for (int r = 0; r < rows; r++) {
    if ((rc = vrx_out_append(out, row(cells + (size_t)r * columns, right).c_str())) < 0) return rc;
    // Left out after the last row, where the closing rule follows anyway and would be doubled.
    if (rule_after != nullptr && rule_after[r] && r + 1 < rows && (rc = vrx_out_append(out, rule.c_str())) < 0)
      return rc;
  }
  return vrx_out_append(out, rule.c_str());
}

// With plural_es false, 1234 and "table" give "Total 1,234 tables."; a count of 0 or 1 keeps the
// noun as it is. The line is built in 256 bytes, so a very long noun is cut.
int vrx_out_total(VrxOutput* out, int count, const char* noun, bool plural_es) {
  char n[16];
  char line[256];
  snprintf(line, sizeof line, "Total %s %s%s.\n", vrx_format_count(n, count), noun,
           count > 1 ? (plural_es ? "es" : "s") : "");
  return vrx_out_append(out, line);
}
