// The record check of an open table and the dump of its records' storage
// chains.
#include <string.h>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-int.h"
#include "src-ts/ts-lock.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-rec.h"
#include "src-ts/ts-trec0.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"
#include "sys/sy-text-out.h"

int (*ftbl_check_load_seam)(int session, int32_t rowid) = nullptr;

int ftbl_check_clobs_with(int session, C_STORAGE_FILE* table, C_ZIP_MODULE* zip, int32_t* deleted) {
  char* msg = session_message_buffer(session);
  if (deleted != nullptr) *deleted = 0;
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table not opened.");
  C_RECORD_IMAGE img;
  if (trec_init_record_image(&img, msg, s, nullptr) < 0) return -1;
  if (zip != nullptr) img.zip = zip;
  int r = ftbl_clob_hold_shared(session, s);
  if (r < 0) {
    trec_free_record_image(&img);
    return r;
  }
  int32_t h = 0, gone = 0;
  r = sfile_rowid_count(table, session, &h);
  for (int32_t i = 0; r >= 0 && i < h; i++) {
    // A rowid without a record (deleted for good, or passed over by a
    // stored rowid) is counted by its state; a record that is there must
    // load, and a load failure is the check's failure, whatever its text.
    T_RECORD_ADDR addr;
    int state = ACLB_BEYOND;
    if ((r = aclb_get_state(table, session, i, &addr, &state)) < 0) break;
    if (state != ACLB_LIVE && state != ACLB_TRASHED) {
      gone++;
      continue;
    }
    r = ftbl_check_load_seam != nullptr ? ftbl_check_load_seam(session, i) : 0;
    if (r >= 0) r = trec_load_record(&img, session, table, i);
    if (r >= 0) {
      // Compressed values are only expanded on access; a damaged one must
      // fail here, not in a later reader.
      const char** values = nullptr;
      int32_t* lengths = nullptr;
      r = trec_get_all_values(&img, msg, &values, &lengths);
    }
    if (r >= 0 && (i + 1) % 100000 == 0) write_log_line(LOG_INFO, "CLOB %d/%d OK.\n", i, h);
  }
  lockset_release(&s->clob_lock, session);
  trec_free_record_image(&img);
  if (r < 0) return r;
  write_log_line(LOG_INFO, "Total %d OK (%d deleted).\n", h, gone);
  if (deleted != nullptr) *deleted = gone;
  return 0;
}

int ftbl_check_clobs(int session, C_STORAGE_FILE* table, int unused) {
  (void)unused;
  return ftbl_check_clobs_with(session, table, nullptr, nullptr);
}

int ftbl_format_clob(int session, C_STORAGE_FILE* table, int32_t first, int32_t limit, char* text, size_t cap,
                     int* length) {
  *length = 0;
  if (text != nullptr && cap > 0) text[0] = 0;
  int32_t h = 0;
  int r = sfile_rowid_count(table, session, &h);
  if (r < 0) return r;
  int32_t written = 0;
  for (int32_t j = first < 0 ? 0 : first; j < h && written < limit; j++, written++) {
    T_RECORD_ADDR a;
    int state = -1;
    if ((r = aclb_get_state(table, session, j, &a, &state)) < 0) return r;
    sy_text_append(text, cap, length, "%d/%d: ", j, h);
    if (state == 0 || state == 1) {
      if ((r = clob_format_chain(table, session, a.page_id, a.slot, text, cap, length)) < 0) return r;
      if (state == 1) sy_text_append(text, cap, length, "(trashed)");
    } else if (state == 2) {
      sy_text_append(text, cap, length, "deleted.");
    } else {
      sy_text_append(text, cap, length, "out-of-range (%d).", h - 1);
    }
    sy_text_append(text, cap, length, "\n");
  }
  return 0;
}
