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

// Fixes the field page (mode 1 for writing) and gives the offset of the
// field's mark on it, or -1 with a message.
int fix_mark(int session, C_STORAGE_FILE* table, int field_no, int mode, FixedPage* fx) {
  char* msg = session_message_buffer(session);
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table schema not loaded.");
  if (field_no < 0 || field_no >= s->field_count)
    return sy_msg(msg, "field number %d out of range (0..%d).", field_no, s->field_count - 1);
  int r = fx->fix(s->volume_id, s->table_file_no, s->field_page, mode);
  if (r < 0) {
    log_error_site(msg, kSite, __LINE__);
    return r;
  }
  return (int)(offsetof(T_FIELD_PAGE, fields) + sizeof(T_FIELD_DESC) * (size_t)field_no +
               offsetof(T_FIELD_DESC, indexed_mark));
}

}  // namespace

int tins_get_indexed_mark(int session, C_STORAGE_FILE* table, int field_no, int32_t* mark) {
  FixedPage fx(session);
  int at = fix_mark(session, table, field_no, 0, &fx);
  if (at < 0) return at;
  *mark = (int32_t)sy_get_le32(fx.page() + at);
  return 0;
}

int tins_set_indexed_mark(int session, C_STORAGE_FILE* table, int field_no, int32_t mark) {
  FixedPage fx(session);
  int at = fix_mark(session, table, field_no, 1, &fx);
  if (at < 0) return at;
  if ((int32_t)sy_get_le32(fx.page() + at) != mark) {
    sy_put_le32(fx.page() + at, (uint32_t)mark);
    fx.dirty();
  }
  return 0;
}
