// The indexed marks of a table's fields, on its field page.
#include <stddef.h>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-tins.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

const char kSite[] = "src-ts/ts-tins1";

// The offset of the field's mark on the page, or -1 with a message.
int mark_offset(int session, const C_TABLE_SCHEMA* s, int field_no) {
  char* msg = session_message_buffer(session);
  if (s == nullptr) return sy_msg(msg, "table schema not loaded.");
  if (field_no < 0 || field_no >= s->field_count)
    return sy_msg(msg, "field number %d out of range (0..%d).", field_no, s->field_count - 1);
  return (int)(offsetof(T_FIELD_PAGE, fields) + sizeof(T_FIELD_DESC) * (size_t)field_no +
               offsetof(T_FIELD_DESC, indexed_mark));
}

}  // namespace

int tins_get_indexed_mark(int session, C_STORAGE_FILE* table, int field_no, int32_t* mark) {
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  int at = mark_offset(session, s, field_no);
  if (at < 0) return -1;
  FixedPage fx(session);
  int r = fx.fix(s->volume_id, s->table_file_no, s->field_page, 0);
  if (r < 0) {
    log_error_site(session_message_buffer(session), kSite, __LINE__);
    return r;
  }
  *mark = (int32_t)sy_get_le32(fx.page() + at);
  return 0;
}

int tins_set_indexed_mark(int session, C_STORAGE_FILE* table, int field_no, int32_t mark) {
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  int at = mark_offset(session, s, field_no);
  if (at < 0) return -1;
  FixedPage fx(session);
  int r = fx.fix(s->volume_id, s->table_file_no, s->field_page, 1);
  if (r < 0) {
    log_error_site(session_message_buffer(session), kSite, __LINE__);
    return r;
  }
  if ((int32_t)sy_get_le32(fx.page() + at) != mark) {
    sy_put_le32(fx.page() + at, (uint32_t)mark);
    fx.dirty();
  }
  return 0;
}
