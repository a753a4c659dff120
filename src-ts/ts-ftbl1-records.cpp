// STRING texts of a field that has no index, read from the records one
// field at a time.
#include "src-ts/ts-ftbl1-int.h"
#include "src-ts/ts-trec0.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

int meta_strings_from_records(int session, C_STORAGE_FILE* table, int field_no, T_META_VALUES* g, int32_t n) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  char* msg = session_message_buffer(session);
  C_RECORD_IMAGE img;
  if (trec_init_record_image(&img, msg, s, wsp_heap()) < 0) return -1;
  const char** slots = meta_text_slots(g);
  int r = 0;
  for (int32_t id = 0; id < n && r >= 0; id++) {
    const char* value = nullptr;
    int32_t length = 0;
    int language = 0, charset = 0;
    r = trio_read_kept_field(session, table, &img, id, field_no, &value, &length, &language, &charset);
    if (r == 1) {  // no record at this rowid, or one deleted for good
      slots[id] = META_EMPTY_TEXT;
      r = 0;
      continue;
    }
    if (r < 0) break;
    const char* text = meta_pool_text(g, value != nullptr ? value : "", value != nullptr ? length : 0);
    if (text == nullptr)
      r = sy_msg(msg, "insufficient working memory %d (C2428).", length + 1);
    else
      slots[id] = text;
  }
  trec_free_record_image(&img);
  return r;
}
