// The pieces the insert, the batch build and the incremental run share:
// one field's value posted, the rowids that hold a record to index, and
// the record-by-record indexing of a range of rowids.
#include "src-ts/ts-aclb.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-tins-int.h"
#include "src-ts/ts-tins.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp-env.h"

const char kTinsSite[] = "src-ts/ts-tins";

int tins_field_indexed(const C_TABLE_SCHEMA* s, int field_no) { return s->fields[field_no].indexed != 0; }

int tins_info_enabled(void) { return (conf_live(ts_conf()->sys_log_message) & LOG_INFO) != 0; }

int tins_post_value(int session, C_STORAGE_FILE* table, int field_no, const char* value, int32_t length,
                    int language, int charset, int32_t rowid) {
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  // The indexer parses a TEXT value's markup in place and, with the
  // restore flag, puts it back: the value is the image's and stays as it
  // was for the fields read after it.
  int r = ftix_insert_terms(session, s->index_files[field_no], &s->fields[field_no], const_cast<char*>(value),
                            length, 1, language, charset, rowid);
  if (r < 0) log_error_site(session_message_buffer(session), kTinsSite, __LINE__);
  return r < 0 ? r : 0;
}

int tins_post_image_field(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int field_no, int32_t rowid) {
  const char* value = nullptr;
  int32_t length = 0;
  int r = trec_get_field_value(img, session_message_buffer(session), field_no, &value, &length);
  if (r < 0) {
    log_error_site(session_message_buffer(session), kTinsSite, __LINE__);
    return r;
  }
  return tins_post_value(session, table, field_no, value, length, img->language, img->charset, rowid);
}

int tins_rowid_indexable(int session, C_STORAGE_FILE* table, int32_t rowid) {
  T_RECORD_ADDR addr;
  int state = 0;
  int r = aclb_get_state(table, session, rowid, &addr, &state);
  if (r < 0) {
    log_error_site(session_message_buffer(session), kTinsSite, __LINE__);
    return r;
  }
  return state == ACLB_LIVE || state == ACLB_TRASHED ? 1 : 0;
}

int tins_index_record_fields(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid,
                             const int32_t* marks) {
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  char* msg = session_message_buffer(session);
  // A rowid wiped for good (or never written) has no terms to post; reading
  // it would fail the run at that rowid on every later try.
  int r = tins_rowid_indexable(session, table, rowid);
  if (r <= 0) return r < 0 ? r : 1;
  if ((r = trio_load_record(session, table, img, rowid)) < 0) {
    log_error_site(msg, kTinsSite, __LINE__);
    return r;
  }
  for (int f = 0; f < s->field_count; f++) {
    if (!tins_field_indexed(s, f) || marks[f] > rowid) continue;
    if ((r = tins_post_image_field(session, table, img, f, rowid)) < 0) return r;
  }
  return 0;
}

int tins_index_range(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const int32_t* marks, int32_t from,
                     int32_t to, tins_range_progress progress, void* ctx) {
  for (int32_t r = from; r < to; r++) {
    int rc = tins_index_record_fields(session, table, img, r, marks);
    if (rc < 0) return rc;
    if (progress != nullptr) progress(ctx, r);
  }
  return 0;
}
