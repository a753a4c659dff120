// The exact-value read of EXACT and the list of every live record.
#include <ctype.h>
#include <string.h>

#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-sfile.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "sys/sy-msg.h"

int rdpt_read_exact(C_POSTING_READER* r, int field_no, const char* value, int32_t** ids, int* count) {
  *ids = nullptr;
  *count = 0;
  uint32_t flags = 0;
  if (rdpt_field_flags(r, field_no, &flags) < 0) return -1;
  if (value == nullptr || value[0] == 0) return 0;
  int length = (int)strlen(value);
  char* universal = nullptr;
  const char* key = value;
  if (flags & FT_UNIVERSAL) {
    // A UNIVERSAL index keeps a whole value under its long form: two 0xFF
    // bytes and the value in lower case.
    universal = (char*)wnode_alloc_array((size_t)length + 3, __LINE__);
    if (universal == nullptr) return sy_msg(r->msg, "cannot allocate %d bytes (C38153)", length + 3);
    universal[0] = (char)0xFF;
    universal[1] = (char)0xFF;
    for (int i = 0; i < length; i++) {
      unsigned char c = (unsigned char)value[i];
      universal[2 + i] = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : (char)c;
    }
    universal[length + 2] = 0;
    key = universal;
    length += 2;
  }
  int32_t key_no = -1;
  int st = rdpt_find_exact_key(r, field_no, key, length, &key_no);
  wnode_free_array(universal);
  if (st != 0) return st < 0 ? -1 : 0;
  int32_t n = 0, df = 0;
  if (rdpt_key_counters(r, key_no, &n, &df) < 0) return -1;
  if (n <= 0) return 0;
  // Every posting the key counts is read: a smaller array would hand out a
  // part of the key's records as if it were all of them.
  int32_t* out = (int32_t*)wnode_alloc_array(4 * (size_t)n, __LINE__);
  if (out == nullptr) return sy_msg(r->msg, "cannot allocate %lld bytes (C38154)", 4 * (long long)n);
  int32_t read = 0;
  if (rdpt_read_key(r, key_no, n, nullptr, out, nullptr, nullptr, nullptr, &read) < 0) {
    wnode_free_array(out);
    return -1;
  }
  if (read == 0) {
    wnode_free_array(out);
    return 0;
  }
  *ids = out;
  *count = read;
  return 0;
}

int rdpt_list_live_records(C_POSTING_READER* r, int32_t** ids, int* count) {
  *ids = nullptr;
  *count = 0;
  C_TABLE_HANDLE* h = r->handle;
  if (h == nullptr || h->table == nullptr) return sy_msg(r->msg, "table closed or not opened.");
  int32_t hwm = 0;
  if (sfile_rowid_count(h->table, h->owner_session, &hwm) < 0) return rdpt_pass_failure(r, -1);
  if (hwm <= 0) return 0;
  int32_t* out = (int32_t*)wnode_alloc_array(4 * (size_t)hwm, __LINE__);
  if (out == nullptr) return sy_msg(r->msg, "cannot allocate %lld bytes (C73567)", 4 * (long long)hwm);
  int n = 0;
  for (int32_t id = 0; id < hwm; id++) {
    int live = 0;
    if (ftbl_record_exists(h->owner_session, h->table, id, &live) < 0) {
      wnode_free_array(out);
      return rdpt_pass_failure(r, -1);
    }
    if (live) out[n++] = id;
  }
  if (n == 0) {
    wnode_free_array(out);
    return 0;
  }
  *ids = out;
  *count = n;
  return 0;
}
