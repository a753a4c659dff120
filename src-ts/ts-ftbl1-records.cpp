// STRING texts of a field that has no index, read from the records.
#include "src-ts/ts-ftbl1-int.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

int meta_strings_from_records(int session, C_STORAGE_FILE* table, int field_no, T_META_VALUES* g, int32_t n) {
  (void)g;
  (void)n;
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  return sy_msg(session_message_buffer(session), "texts of field '%s' cannot be read without its index.",
                s->fields[field_no].name);
}
