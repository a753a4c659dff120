// The gateway operations of an open table: each fixes the gateway page
// once (shared to read, exclusive to change), works on it and releases it
// on every path; a change is marked dirty only when it succeeded.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-ftbl0-gway.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

// Fixes the table's gateway page; 1 (with "no gateway created.") when the
// table has none.
int fix_page(int session, C_STORAGE_FILE* table, FixedPage& fx, int mode) {
  char* msg = session_message_buffer(session);
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table schema not loaded.");
  if (s->gateway_page == -1) {
    sy_msg(msg, "no gateway created.");
    return 1;
  }
  return fx.fix(s->volume_id, s->table_file_no, s->gateway_page, mode);
}

int fixed_or_fail(int r) { return r == 1 ? -1 : r; }

// Where the gateway of this name lies on the page: 0, or negative with
// "gateway '<name>' not exists." when no name is given or no gateway has it.
int find_named(const uint8_t* page, char* msg, const char* name, int32_t* at) {
  int r = 1;
  if (name == nullptr || (r = gway_page_find(page, msg, name, at)) == 1)
    return sy_msg(msg, "gateway '%s' not exists.", name != nullptr ? name : "");
  return r;
}

}  // namespace

int ftbl_create_gateway(int session, C_STORAGE_FILE* table, const char* name, int type, void* const* def, int words) {
  char* msg = session_message_buffer(session);
  FixedPage fx(session);
  int r = fix_page(session, table, fx, 1);
  if (r != 0) return fixed_or_fail(r);
  if (name == nullptr) return sy_msg(msg, "no gateway name given.");
  int32_t at = -1;
  if ((r = gway_page_find(fx.page(), msg, name, &at)) < 0) return r;
  if (r == 0) return sy_msg(msg, "gateway '%s' already exists.", name);
  if (type < 0 || type > GWAY_TYPE_LAST) return sy_msg(msg, "gateway '%s' type unknown.", name);
  if (words != (type == GWAY_TYPE_FILE ? GWAY_WORDS_FILE : GWAY_WORDS_DB))
    return sy_msg(msg, "gateway arg count not correct (%d).", words);
  uint8_t copy[GWAY_PAGE_SIZE];
  memcpy(copy, fx.page(), sizeof copy);
  int32_t start = (int32_t)sy_get_le32(copy);
  if ((r = gway_page_append(copy, msg, name, type, def, words)) < 0) return r;
  // The format call answers into fixed buffers: what it could not
  // describe is refused now rather than when it is read.
  std::vector<uint64_t> work(GWAY_WORK_SIZE / 8);
  std::vector<char> text(GWAY_TEXT_SIZE);
  void* back[GWAY_WORDS_FILE];
  int n = 0, used = 0;
  if ((r = gway_page_decode(copy, msg, start, name, (char*)work.data(), GWAY_WORK_SIZE, back, &n, &used)) < 0 ||
      (r = gway_describe(msg, back, n, nullptr, text.data())) < 0)
    return r;
  memcpy(fx.page(), copy, sizeof copy);
  fx.dirty();
  return 0;
}

int ftbl_drop_gateway(int session, C_STORAGE_FILE* table, const char* name) {
  char* msg = session_message_buffer(session);
  FixedPage fx(session);
  int r = fix_page(session, table, fx, 1);
  if (r != 0) return fixed_or_fail(r);
  int32_t at = -1;
  if ((r = find_named(fx.page(), msg, name, &at)) < 0 || (r = gway_page_remove(fx.page(), msg, at)) < 0) return r;
  fx.dirty();
  return 0;
}

namespace {

// A gateway's definition decoded from the page where find (name or number)
// places it.
template <typename Find>
int read_gateway(int session, C_STORAGE_FILE* table, const char* name, Find find, char* buffer, int size,
                 void** def, int* words, int* used) {
  char* msg = session_message_buffer(session);
  *words = 0;
  *used = 0;
  FixedPage fx(session);
  int r = fix_page(session, table, fx, 0);
  if (r != 0) return fixed_or_fail(r);
  int32_t at = -1;
  if ((r = find(fx.page(), msg, &at)) < 0) return r;
  return gway_page_decode(fx.page(), msg, at, name, buffer, size, def, words, used);
}

}  // namespace

int ftbl_read_gateway_record_by_name(int session, C_STORAGE_FILE* table, const char* name, char* buffer, int size,
                                     void** def, int* words, int* used) {
  return read_gateway(
      session, table, name, [&](const uint8_t* page, char* msg, int32_t* at) { return find_named(page, msg, name, at); },
      buffer, size, def, words, used);
}

int ftbl_read_gateway_record_by_no(int session, C_STORAGE_FILE* table, int number, char* buffer, int size,
                                   void** def, int* words, int* used) {
  return read_gateway(
      session, table, nullptr,
      [&](const uint8_t* page, char* msg, int32_t* at) { return gway_page_find_no(page, msg, number, at); }, buffer,
      size, def, words, used);
}

int ftbl_get_gateway_count(int session, C_STORAGE_FILE* table, int32_t* count) {
  *count = 0;
  FixedPage fx(session);
  int r = fix_page(session, table, fx, 0);
  if (r == 1) {
    session_message_buffer(session)[0] = 0;
    return 0;
  }
  if (r < 0) return r;
  return gway_page_count(fx.page(), session_message_buffer(session), count);
}

int ftbl_format_gateway_record(int session, C_STORAGE_FILE* table, int number, char* name, char* text) {
  char* msg = session_message_buffer(session);
  if (name != nullptr) name[0] = 0;
  if (text != nullptr) text[0] = 0;
  int32_t count = 0;
  int r = ftbl_get_gateway_count(session, table, &count);
  if (r < 0) return r;
  if (number >= count) return sy_msg(msg, "gateway %d out of range(%d).", number, count);
  std::vector<uint64_t> work(GWAY_WORK_SIZE / 8);
  void* def[GWAY_WORDS_FILE];
  int words = 0, used = 0;
  if ((r = ftbl_read_gateway_record_by_no(session, table, number, (char*)work.data(), GWAY_WORK_SIZE, def, &words,
                                          &used)) < 0)
    return r;
  return gway_describe(msg, def, words, name, text);
}

int ftbl_update_gateway_last_upd_time(int session, C_STORAGE_FILE* table, const char* name, const char* time) {
  char* msg = session_message_buffer(session);
  FixedPage fx(session);
  int r = fix_page(session, table, fx, 1);
  if (r != 0) return fixed_or_fail(r);
  int32_t at = -1;
  if ((r = find_named(fx.page(), msg, name, &at)) < 0) return r;
  uint8_t copy[GWAY_PAGE_SIZE];
  memcpy(copy, fx.page(), sizeof copy);
  if ((r = gway_page_set_time(copy, msg, at, name, time)) < 0) return r;
  memcpy(fx.page(), copy, sizeof copy);
  fx.dirty();
  return 0;
}
