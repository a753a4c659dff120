// The stored form by rowid and by record address: load, single-field read,
// store and replace through the table's ACLOB.
#include "src-ts/ts-aclb.h"
#include "src-ts/ts-rec.h"
#include "src-ts/ts-trec1-int.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// The address a rowid now names, for the callers that want it.
int address_of(C_STORAGE_FILE* table, int session, int32_t rowid, T_RECORD_ADDR* addr) {
  if (addr == nullptr) return 0;
  int state = 0;
  return aclb_get_state(table, session, rowid, addr, &state);
}

void clear_all_slots(C_RECORD_IMAGE* img) {
  for (int f = 0; f < img->schema->field_count; f++) {
    trec_free_eval_state(img, f);
    trec_clear_slots(img, f);
  }
  img->stored_length = 0;
}

}  // namespace

namespace {

int load(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, int32_t rowid, int live_only) {
  // The read reuses (and may move) the buffer the slots point into.
  clear_all_slots(img);
  int length = 0;
  int r = live_only ? aclb_read_live(table, session, rowid, &img->stored, &length)
                    : ReadACLOB(table, session, rowid, &img->stored, &length);
  if (r != 0) return r;
  img->stored_length = length;
  return trec_decode_record(img, session_message_buffer(session));
}

}  // namespace

int trec_load_record(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, int32_t rowid) {
  return load(img, session, table, rowid, 0);
}

int trec_load_live_record(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, int32_t rowid) {
  return load(img, session, table, rowid, 1);
}

namespace {

// The head block of the stored record at addr, read into the image's
// stored buffer: the field's own number f (through its reference field),
// the offset and the length its length table gives.
int read_head(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, const T_RECORD_ADDR* addr, int field_no,
              int* f, int32_t* offset, int32_t* n, int* language, int* charset) {
  char* msg = session_message_buffer(session);
  const C_TABLE_SCHEMA* s = img->schema;
  if (field_no < 0 || field_no >= s->field_count) return sy_msg(msg, "invalid field number %d.", field_no);
  // The buffer is reused below: no slot may keep pointing into it.
  clear_all_slots(img);
  if (sy_growbuf_reserve(&img->stored, TREC_HEAD_BLOCK) < 0) return sy_msg(msg, "insufficient working memory (C320).");
  int copied = 0;
  int r = clob_read_part(table, session, addr->page_id, addr->slot, 0, TREC_HEAD_BLOCK, img->stored.data, &copied);
  if (r < 0) return r;
  const uint8_t* head = (const uint8_t*)img->stored.data;
  if (copied < TREC_HEADER_SIZE) return sy_msg(msg, "record format error.");
  if (trec_check_record_header(head, msg) < 0) return -1;
  trec_get_language_charset(head, language, charset);
  *f = trec_map_field(s, field_no);
  if (trec_field_span(img, head, copied, *f, offset, n) < 0)
    return sy_msg(msg, "record format error (%d, %d, %d, %d).", *f, s->field_count,
                  TREC_HEADER_SIZE + head[0] * s->field_count, copied);
  return 0;
}

}  // namespace

int trec_read_stored_length(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, const T_RECORD_ADDR* addr,
                            int field_no, int32_t* length) {
  int f = 0, language = 0, charset = 0;
  int32_t offset = 0;
  *length = 0;
  return read_head(img, session, table, addr, field_no, &f, &offset, length, &language, &charset);
}

int trec_read_stored_field(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, const T_RECORD_ADDR* addr,
                           int field_no, const char** value, int32_t* length, int* language, int* charset) {
  char* msg = session_message_buffer(session);
  const C_TABLE_SCHEMA* s = img->schema;
  int f = 0;
  int32_t offset = 0, n = 0;
  int r = read_head(img, session, table, addr, field_no, &f, &offset, &n, language, charset);
  if (r < 0) return r;
  img->language = *language;
  img->charset = *charset;
  if (n == 0) {
    *value = "";
    *length = 0;
    return 0;
  }
  // Plain bytes come with their NUL; a compressed value has none, so the
  // one byte more may lie beyond a record that ends with it.
  bool zipped = trec_is_compressed(s, f);
  int64_t want = (int64_t)n + 1;
  int copied = 0;
  if (want > INT32_MAX || sy_growbuf_reserve(&img->stored, (int32_t)want) < 0)
    return sy_msg(msg, "insufficient working memory %lld (C7213).", (long long)want);
  r = clob_read_part(table, session, addr->page_id, addr->slot, offset, (int32_t)want, img->stored.data, &copied);
  if (r < 0) return r;
  const uint8_t* data = (const uint8_t*)img->stored.data;
  bool whole = zipped ? copied >= n && trec_check_zip_prefix(data, n) == 0 : copied == want && data[n] == 0;
  if (!whole) return sy_msg(msg, "record format error (%d, %d, %lld, %d).", f, s->field_count, (long long)offset + want,
                            offset + copied);
  img->stored_length = copied;
  trec_place_field(img, f, data, n);
  return trec_get_field_value(img, msg, f, value, length);
}

int trec_store_new(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, int32_t* rowid, T_RECORD_ADDR* addr) {
  int32_t stored = 0;
  int r = aclb_insert(table, session, img->stored.data, img->stored_length, nullptr, rowid, &stored);
  if (r < 0) return r;
  return address_of(table, session, *rowid, addr);
}

int trec_store_at(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, int32_t rowid, T_RECORD_ADDR* addr) {
  int r = aclb_insert_at(table, session, img->stored.data, img->stored_length, nullptr, rowid);
  if (r < 0) return r;
  return address_of(table, session, rowid, addr);
}

int trec_replace(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, int32_t rowid) {
  return aclb_update(table, session, rowid, img->stored.data, img->stored_length, nullptr);
}
