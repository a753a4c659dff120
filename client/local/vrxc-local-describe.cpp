// In-process listing of a volume's tables and description of a table; the
// texts go into the caller's memory block list.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/local/vrxc-hm.h"
#include "client/local/vrxc-local-bracket.h"
#include "client/local/vrxc-local-msg.h"
#include "client/local/vrxc-local.h"
#include "src-ts/hwzl.h"

namespace {

// A pointer array of n entries from the list, 8-aligned (the list aligns to
// 4 bytes only).
char** pointer_array(C_MBL* pool, int n) {
  // A count of 0 still takes a one-entry block, so an empty volume gets a real array and null is
  // left to mean failure.
  if (n <= 0) n = 1;
  // The 8 spare bytes pay for the rounding below, which moves the start forward by 7 at most: 3
  // entries ask for 32 bytes and use 24 of them.
  size_t bytes = (size_t)n * sizeof(char*) + 8;
  // The list takes its size as int32_t, so a larger request would be cut by the cast.
  if (bytes > 0x7fffffff) return nullptr;
  char* p = (char*)sy_mbl_alloc(pool, (int32_t)bytes);
  if (p == nullptr) return nullptr;
  // Rounds up to the next multiple of 8: 0x1004 + 7 is 0x100b, and clearing the low three bits
  // gives 0x1008.
  uintptr_t a = ((uintptr_t)p + 7) & ~(uintptr_t)7;
  return (char**)a;
}

// How many entries of a list of n the caller's arrays take.
int fill_count(const VrxcTableDescription* d, int n, int capacity) {
  // Without the cap the caller's arrays must have room for all n entries. With it, capacity 5 of n
  // 8 gives 5, capacity 8 of n 3 gives 3, and a negative capacity gives 0.
  if (!d->capped) return n;
  return capacity < n ? (capacity < 0 ? 0 : capacity) : n;
}

// Copies the text with its terminator into the list, which owns the copy; null when the text is
// too long for an int32_t size or the list has no room.
char* copy_text(C_MBL* pool, const char* text) {
  size_t n = strlen(text) + 1;
  if (n > 0x7fffffff) return nullptr;
  char* p = (char*)sy_mbl_alloc(pool, (int32_t)n);
  if (p != nullptr) memcpy(p, text, n);
  return p;
}

// Copies text into out[i] from the list; -1 with the describe's message.
int put(char* msg, C_MBL* pool, char** out, int i, const char* text) {
  // A null array means the caller does not want this column: nothing is allocated, and that counts
  // as success.
  if (out == nullptr) return 0;
  char* p = copy_text(pool, text);
  if (p == nullptr) return vrxc_set_message(msg, "insufficient working memroy %d (C2625).", (int)strlen(text) + 1);
  out[i] = p;
  return 0;
}

// Fills the name, type and statistics columns, one entry per field, stopping at the first failure;
// entries already written stay in the caller's arrays.
int describe_fields(char* msg, int kt, C_MBL* pool, const VrxcTableDescription* d) {
  int n = 0;
  int rc = ts_table_get_field_count(msg, kt, &n);
  if (rc < 0) return rc;
  n = fill_count(d, n, d->field_capacity);
  for (int i = 0; i < n; i++) {
    char* name = nullptr;
    char* type = nullptr;
    int max_len = 0, max_stale = 0, min_len = 0, min_stale = 0;
    double mean = 0;
    rc = ts_table_get_field_schema(msg, kt, i, &name, &type, &max_len, &max_stale, &min_len, &min_stale, &mean);
    if (rc < 0) return rc;
    char stats[128];
    // Longest length, shortest length and mean, with a star before a length flagged stale: a stale
    // 120, a current 3 and a mean of 41.5 give "*120 3 41.50".
    snprintf(stats, sizeof stats, "%s%d %s%d %.2f", max_stale ? "*" : "", max_len, min_stale ? "*" : "", min_len,
             mean);
    // A null name or type becomes an empty text, because put measures its argument with strlen.
    if (put(msg, pool, d->field_names, i, name ? name : "") < 0 ||
        put(msg, pool, d->field_types, i, type ? type : "") < 0 || put(msg, pool, d->field_stats, i, stats) < 0)
      return -1;
  }
  return 0;
}

int describe_constraints(char* msg, int kt, C_MBL* pool, const VrxcTableDescription* d) {
  int n = 0;
  int rc = ts_table_get_constraint_count(msg, kt, &n);
  if (rc < 0) return rc;
  n = fill_count(d, n, d->constraint_capacity);
  std::vector<char> name(64), text(TS_GATEWAY_TEXT_SIZE);
  for (int i = 0; i < n; i++) {
    // Emptied on each turn, so a buffer the kernel leaves untouched cannot repeat the previous
    // constraint's text.
    name[0] = text[0] = 0;
    rc = ts_table_format_constraint(msg, kt, i, name.data(), text.data());
    if (rc < 0) return rc;
    if (put(msg, pool, d->constraint_names, i, name.data()) < 0 ||
        put(msg, pool, d->constraint_texts, i, text.data()) < 0)
      return -1;
  }
  return 0;
}

// An index may join up to 32 fields of long names: the text is sized from
// the names.
int describe_indexes(char* msg, int kt, C_MBL* pool, const VrxcTableDescription* d) {
  int n = 0;
  int rc = ts_table_get_index_count(msg, kt, &n);
  if (rc < 0) return rc;
  n = fill_count(d, n, d->index_capacity);
  for (int i = 0; i < n; i++) {
    char* name = nullptr;
    int members = 0;
    rc = ts_table_get_index_schema(msg, kt, i, &name, &members);
    if (rc < 0) return rc;
    int fields[32];
    int count = 0;
    // The index schema gives only the name; this second call, keyed by that name, gives the field
    // numbers, which the loop below turns into field names.
    rc = ts_table_get_index_field_schema(msg, kt, name, fields, &count);
    if (rc < 0) return rc;
    std::string joined;
    for (int f = 0; f < count && f < 32; f++) {
      char* field = nullptr;
      char* type = nullptr;
      int a = 0, b = 0, c = 0, e = 0;
      double mean = 0;
      rc = ts_table_get_field_schema(msg, kt, fields[f], &field, &type, &a, &b, &c, &e, &mean);
      if (rc < 0) return rc;
      // The blank goes between names only: fields title and body give "title body".
      if (!joined.empty()) joined += ' ';
      joined += field ? field : "";
    }
    if (put(msg, pool, d->index_names, i, name ? name : "") < 0 ||
        put(msg, pool, d->index_fields, i, joined.c_str()) < 0)
      return -1;
  }
  return 0;
}

int describe_gateways(char* msg, int kt, C_MBL* pool, const VrxcTableDescription* d) {
  int n = 0;
  int rc = ts_table_get_gateway_count(msg, kt, &n);
  if (rc < 0) return rc;
  n = fill_count(d, n, d->gateway_capacity);
  std::vector<char> name(TS_GATEWAY_NAME_SIZE), text(TS_GATEWAY_TEXT_SIZE);
  for (int i = 0; i < n; i++) {
    name[0] = text[0] = 0;
    rc = ts_table_format_gateway_record(msg, kt, i, name.data(), text.data());
    if (rc < 0) return rc;
    if (put(msg, pool, d->gateway_names, i, name.data()) < 0 || put(msg, pool, d->gateway_texts, i, text.data()) < 0)
      return -1;
  }
  return 0;
}

}  // namespace

// Lists a plain volume in two passes over its directory: the first counts the names, the second
// copies them into an array of that size.
int vrxc_local_list_tables(char* err, int volume, C_MBL* pool, char*** names, int* count) {
  VrxcKernelMessage km(err);
  char* msg = km.text();
  T_VRXC_VOLUME_ENTRY* v = vrxc_hm_find_volume(vrxc_handle_manager(), msg, volume);
  if (v == nullptr) return km.done(-1);
  if (v->member_count > 0) {
    // The shared pointer keeps the record alive while this thread waits for its lock, even if
    // another thread drops the volume meanwhile.
    std::shared_ptr<T_VRXC_VVOL> a = vrxc_vvol_find(volume);
    if (a == nullptr) return km.done(vrxc_set_message(msg, "invalid volume handle"));
    std::lock_guard<std::mutex> g(a->lock);
    // Tested again under the lock, since the volume can be closed between the lookup and the lock.
    if (a->closed) return km.done(vrxc_set_message(msg, "invalid volume handle"));
    return km.done(vrxc_vvol_list_tables(msg, a.get(), pool, names, count));
  }
  long cursor = 0;
  char name[128];
  int n = 0;
  int rc = ts_dir_open(msg, v->kernel_volume, &cursor);
  if (rc < 0) return km.done(rc);
  while ((rc = ts_dir_read_curr_entry(msg, cursor, name)) == 0) n++;
  // Closed before rc is looked at, so a failed read releases the cursor too. The loop leaves rc
  // positive at the end of the directory and negative on a failure.
  ts_dir_close(VrxcScratchMessage().text, cursor);
  if (rc < 0) return km.done(rc);
  char** array = pointer_array(pool, n);
  if (array == nullptr)
    return km.done(vrxc_set_message(msg, "cannot allocate %d byte (C8081).", (int)((size_t)n * sizeof(char*))));
  // The second pass copies at most what the first counted: a table made in
  // between is left for the next listing.
  rc = ts_dir_open(msg, v->kernel_volume, &cursor);
  if (rc < 0) return km.done(rc);
  int copied = 0;
  // The bound is tested before the read, so the array cannot overrun. With 3 counted and 4 now
  // present, 3 are copied and rc stays 0; with 2 left, the read ends the loop and the count is 2.
  while (copied < n && (rc = ts_dir_read_curr_entry(msg, cursor, name)) == 0) {
    char* p = copy_text(pool, name);
    // The array and the names copied so far are not given back here; they stay in the caller's
    // list.
    if (p == nullptr) {
      ts_dir_close(VrxcScratchMessage().text, cursor);
      return km.done(vrxc_set_message(msg, "cannot allocate %d byte (C8082).", (int)strlen(name) + 1));
    }
    array[copied++] = p;
  }
  ts_dir_close(VrxcScratchMessage().text, cursor);
  // The plain path sets the two outputs only past this test, so a failed listing leaves them as
  // they were.
  if (rc < 0) return km.done(rc);
  *names = array;
  *count = copied;
  return km.done(0);
}

int vrxc_local_describe_table(char* err, int table, C_MBL* pool, const VrxcTableDescription* d) {
  return vrxc_table_bracket_or_members(
      err, table, VRXC_READ, [&](char* msg, T_VRXC_VVOL_TABLE* a) { return vrxc_vvol_describe(msg, a, pool, d); },
      [&](char* msg, int kt) {
    // The counts are gathered in locals first, so a failure among them leaves the caller's counts
    // untouched.
    int records = 0, hwm = 0, fields = 0, constraints = 0, indexes = 0, gateways = 0;
    int rc;
    if ((rc = ts_table_get_record_count(msg, kt, &records)) < 0 ||
        (rc = ts_table_get_record_count_hwm(msg, kt, &hwm)) < 0 ||
        (rc = ts_table_get_field_count(msg, kt, &fields)) < 0 ||
        (rc = ts_table_get_constraint_count(msg, kt, &constraints)) < 0 ||
        (rc = ts_table_get_index_count(msg, kt, &indexes)) < 0)
      return rc;
    // A table without a gateway page answers "no gateway created." with a
    // count of 0: not a failure of the description.
    if (ts_table_get_gateway_count(msg, kt, &gateways) < 0) {
      // The text must go as well as the count: done() copies any text left in the buffer to the
      // caller, even after a success.
      gateways = 0;
      msg[0] = 0;
    }
    // These are the table's full counts, not cut to the capacities: a capped caller with room for
    // 5 of 8 fields reads 8 here and gets 5 entries. They stay set if a text below fails.
    if (d->record_count) *d->record_count = records;
    if (d->record_count_hwm) *d->record_count_hwm = hwm;
    if (d->field_count) *d->field_count = fields;
    if (d->constraint_count) *d->constraint_count = constraints;
    if (d->index_count) *d->index_count = indexes;
    if (d->gateway_count) *d->gateway_count = gateways;
    if ((rc = describe_fields(msg, kt, pool, d)) < 0 || (rc = describe_constraints(msg, kt, pool, d)) < 0 ||
        (rc = describe_indexes(msg, kt, pool, d)) < 0)
      return rc;
    // Skipped at 0 because describe_gateways asks for the count again and would pass the "no
    // gateway" answer on as a failure.
    if (gateways > 0 && (rc = describe_gateways(msg, kt, pool, d)) < 0) return rc;
    return 0;
  });
}
