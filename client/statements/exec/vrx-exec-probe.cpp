// The probes of the current volume (see vrx-exec-probe.h).
#include "client/statements/exec/vrx-exec-probe.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/parse/vrx-statement.h"
#include "src-ts/hwzl.h"

namespace {

// Shows stored data in raw or kernel-formatted form, each probe in a dirty-read bracket. The page
// probe copies one page image and prints the wanted bytes as hex and text. The other probes share
// one path: a code selects a Formatter, whose call runs once to count and once to write. Ageing a
// table is a single kernel call without output. Arguments come as an array of intptr_t whose slots
// hold a number or a pointer, so each reader must take a slot as the kind its statement put there.
char* text(intptr_t v) { return (char*)v; }

// The parameter is unsigned so that bytes from 128 up do not compare as negative and count as
// below 32. Blanking the control bytes keeps a newline or zero byte in the page from breaking the
// dump line.
bool shown_blank(unsigned char c) { return c < 32 || c == 127 || c == 255; }

// The dump lines of bytes [offset, offset + length) of the page.
std::string dump(const unsigned char* page, int offset, int length) {
  std::string s;
  char cell[16];
  // Lines are numbered by page offset, not by position in the range: offset 100 and length 20 give
  // "00100: " with 16 bytes and "00116: " with 4. The range must already lie inside the page, as
  // nothing is checked here.
  for (int p = offset; p - offset < length;) {
    int n = length - (p - offset) < 16 ? length - (p - offset) : 16;
    snprintf(cell, sizeof cell, "%05d: ", p);
    s += cell;
    for (int i = 0; i < n; i++) {
      snprintf(cell, sizeof cell, "%02X ", page[p + i]);
      s += cell;
    }
    s += '[';
    for (int i = 0; i < n; i++) s += shown_blank(page[p + i]) ? ' ' : (char)page[p + i];
    s += "]\n";
    p += n;
  }
  return s;
}

// The kernel's formatter of one probe on the bracket: with a null text it
// counts, with one it writes.
struct Formatter {
  // True when call needs the table's handle; the bracket then opens the table named in a[0]. False
  // passes the volume's handle.
  bool on_table;
  const char* memory_site;
  int (*call)(char* msg, int handle, const intptr_t* a, char* text, int* length);
};

// Volume probes have no table name, so their own arguments start at a[0]; the table probes keep
// the name there and start at a[1].
int format_record(char* msg, int h, const intptr_t* a, char* t, int* n) {
  return ts_volume_format_record(msg, h, (int)a[0], (int)a[1], t, n);
}
// The argument after the handle picks the log: 0 here for undo, 1 in format_redo.
int format_undo(char* msg, int h, const intptr_t* a, char* t, int* n) {
  return ts_volume_format_log_file(msg, h, 0, (int)a[0], t, n);
}
int format_redo(char* msg, int h, const intptr_t* a, char* t, int* n) {
  return ts_volume_format_log_file(msg, h, 1, (int)a[0], t, n);
}
int format_post_chain(char* msg, int h, const intptr_t* a, char* t, int* n) {
  return ts_table_format_post_chain(msg, h, text(a[1]), (int)a[2], t, n);
}
int format_free_pages(char* msg, int h, const intptr_t* a, char* t, int* n) {
  return ts_table_format_free_pages(msg, h, text(a[1]), t, n);
}
// Both arguments are numbers here, while the other two table probes read a[1] as text.
int format_clob(char* msg, int h, const intptr_t* a, char* t, int* n) {
  return ts_table_format_clob(msg, h, (int)a[1], (int)a[2], t, n);
}

// On false, f is left unset, so the caller must return before reading it.
bool formatter_of(int code, Formatter* f) {
  switch (code) {
    case VRX_PROBE_RECORD:
      *f = {false, "C9978", format_record};
      return true;
    case VRX_PROBE_UNDO_LOG:
      *f = {false, "C9978", format_undo};
      return true;
    case VRX_PROBE_REDO_LOG:
      *f = {false, "C9978", format_redo};
      return true;
    case VRX_PROBE_POST_CHAIN:
      *f = {true, "C9974", format_post_chain};
      return true;
    case VRX_PROBE_FREE_PAGES:
      *f = {true, "C9976", format_free_pages};
      return true;
    case VRX_PROBE_CLOB:
      *f = {true, "C9976", format_clob};
      return true;
    default:
      return false;
  }
}

}  // namespace

int vrx_exec_probe_page(char* err, const char* volume, const intptr_t* a, VrxOutput* out) {
  out->length = 0;
  // The empty append brings out a failure of the output before the volume is opened. The comma
  // makes the result -8 whatever the message call returns.
  if (vrx_out_append(out, "") < 0) return vrxc_set_message(err, "insufficient working memory %d (C9973).", 32768), -8;
  int page_size = ts_sys_conf_get_page_size();
  // A configured size that is not positive or exceeds the image falls back to the image size, so
  // the bounds below stay inside the buffer.
  if (page_size <= 0 || page_size > VRX_PAGE_IMAGE_SIZE) page_size = VRX_PAGE_IMAGE_SIZE;
  int offset = (int)a[3], length = (int)a[4];
  // The design took the offset as it came, so a dump could run past the
  // page image into memory beyond it.
  if (offset < 0 || offset >= page_size)
    return vrxc_set_message(err, "page offset %d out of range (0..%d).", offset, page_size - 1);
  if (length < 0) return vrxc_set_message(err, "page length %d not valid.", length);
  // The offset is already below page_size, so the difference is at least 1. With a page size of
  // 16384, offset 16380 and length 100 leave 4 bytes.
  if (length > page_size - offset) length = page_size - offset;
  std::vector<unsigned char> page(VRX_PAGE_IMAGE_SIZE);
  int number = 0;
  int rc = vrx_in_bracket(err, volume, nullptr, VOLSESS_DIRTY_READ, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    // With 2 in a[0], both a[1] and a[2] go to the segment call; any other value uses a[1] alone.
    if (a[0] == 2)
      return k.done(ts_volume_copy_page_data_in_segment(k.text, b.volume, (int)a[1], (int)a[2], (char*)page.data(),
                                                        &number));
    return k.done(ts_volume_copy_page_data(k.text, b.volume, (int)a[1], (char*)page.data(), &number));
  });
  if (rc < 0) return rc;
  char head[32];
  snprintf(head, sizeof head, "page %d\n", number);
  std::string s = head + dump(page.data(), offset, length);
  if (vrx_out_append(out, s.c_str()) < 0)
    return vrxc_set_message(err, "insufficient working memory %d (C9973).", (int)s.size()), -8;
  return 0;
}

int vrx_exec_probe_text(char* err, const char* volume, int code, const intptr_t* a, VrxOutput* out) {
  Formatter f;
  if (!formatter_of(code, &f)) return vrxc_set_message(err, "unknown VRX query %d.", code);
  err[0] = 0;
  out->length = 0;
  if (vrx_out_append(out, "") < 0) return vrxc_set_message(err, "insufficient working memory %d (%s).", 1, f.memory_site), -8;
  return vrx_in_bracket(err, volume, f.on_table ? text(a[0]) : nullptr, VOLSESS_DIRTY_READ, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    int handle = f.on_table ? b.table : b.volume;
    int length = 0;
    // The counting call passes a null text. Both calls stay in one bracket and use the same handle
    // and arguments.
    int rc = f.call(k.text, handle, a, nullptr, &length);
    if (rc < 0) return k.done(rc);
    if (length < 0) length = 0;
    // The spare 1024 bytes also keep the buffer from being empty when the count is 0.
    std::vector<char> room((size_t)length + 1024);
    int written = length;
    if ((rc = f.call(k.text, handle, a, room.data(), &written)) < 0) return k.done(rc);
    // A written length outside 0 to length is replaced by the counted one, so the append cannot
    // read past the room.
    if (written < 0 || written > length) written = length;
    if (vrx_out_append_bytes(out, room.data(), (size_t)written) < 0)
      return vrxc_set_message(err, "insufficient working memory %d (%s).", length + 1024, f.memory_site), -8;
    return 0;
  });
}

int vrx_exec_age_table(char* err, const char* volume, const intptr_t* a) {
  err[0] = 0;
  return vrx_in_bracket(err, volume, text(a[0]), VOLSESS_DIRTY_READ, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(ts_table_age(k.text, b.table, (char**)a[1], (int)a[2], (int)a[3]));
  });
}
