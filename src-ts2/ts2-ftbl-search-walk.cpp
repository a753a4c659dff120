// The walk of a table in key order: the keys of one field's index, first
// to last, each read back as the record whose primary key it is.
//
// The walk keeps its own place: the last key it gave, in the search
// context. Each step selects the first key after it afresh, so a search,
// a select or a key read on the same handle between two steps (which set
// the handle's selection of their own) cannot move the walk.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-trio.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "sys/sy-msg.h"

namespace {

// The record of the walk's current key into the caller's arrays; 1 when no
// live record has that primary key.
int read_current(C_TABLE_HANDLE* h, char* msg, C_SEARCH_CONTEXT* c, char** values, int32_t* lengths,
                 int32_t* count) {
  C_RECORD_IMAGE* img = &h->state->image;
  if (count) *count = img->bound_count;
  if (values == nullptr || lengths == nullptr) return sy_msg(msg, "no place for the values.");
  const char* key[1] = {c->walk_key};
  int language = 0, charset = 0;
  int32_t rowid = -1;
  int r = trio_read_row_by_primary_key(h->owner_session, h->table, img, key, 1, (const char**)values, lengths,
                                       &language, &charset, &rowid);
  return r;
}

// From the key just selected (r its selection's answer), the first key
// whose record is live: keys of records deleted or moved into the trash box
// stay in the index until their terms go, and the walk passes over them.
int read_live(C_TABLE_HANDLE* h, char* msg, C_SEARCH_CONTEXT* c, int r, char** values, int32_t* lengths,
              int32_t* count) {
  for (;;) {
    if (r != 0) return r;
    r = read_current(h, msg, c, values, lengths, count);
    if (r != 1) return r;
    int32_t key_no = -1;
    r = ftbl_select_next(h, c->walk_key, SCTX_WALK_KEY_SIZE, &key_no);
  }
}

}  // namespace

int ts2ftbl_get_first_record(C_TABLE_HANDLE* h, char* msg, const char* field_name, char** values, int32_t* lengths,
                             int32_t* count) {
  C_SEARCH_CONTEXT* c = ts2ftbl_context(h);
  C_TABLE_SCHEMA* s = c != nullptr ? ftbl_schema(h->table) : nullptr;
  if (s == nullptr) return sy_msg(msg, "table closed or not opened.");
  if (c->walk_key == nullptr && (c->walk_key = (char*)malloc(SCTX_WALK_KEY_SIZE)) == nullptr) return -1;
  c->walk_key[0] = 0;
  int field_no = schema_find_field(msg, s, field_name != nullptr ? field_name : "");
  if (field_no < 0) return -1;
  T_SELECT_VALUES none = {};
  int r = ftbl_set_select_condition(h, field_no, FIND_ALL, &none, KCOND_BOUND_NONE, -1, -1, KCOND_BOUND_NONE);
  if (r < 0) return r;
  c->walk_field = field_no;
  int32_t key_no = -1;
  r = ftbl_select_first(h, c->walk_key, SCTX_WALK_KEY_SIZE, &key_no);
  return read_live(h, msg, c, r, values, lengths, count);
}

int ts2ftbl_get_next_record(C_TABLE_HANDLE* h, char* msg, char** values, int32_t* lengths, int32_t* count) {
  C_SEARCH_CONTEXT* c = ts2ftbl_context(h);
  if (c == nullptr) return sy_msg(msg, "table closed or not opened.");
  if (c->walk_key == nullptr || c->walk_field < 0) return sy_msg(msg, "no walk begun (C5675)");
  char last[SCTX_WALK_KEY_SIZE];
  snprintf(last, sizeof last, "%s", c->walk_key);
  T_SELECT_VALUES after = {last, (int)strlen(last), nullptr, 0, nullptr, 0, nullptr, 0};
  int r = ftbl_set_select_condition(h, c->walk_field, FIND_ALL, &after, KCOND_BOUND_EXCLUSIVE, -1, -1,
                                    KCOND_BOUND_NONE);
  if (r < 0) return r;
  int32_t key_no = -1;
  r = ftbl_select_first(h, c->walk_key, SCTX_WALK_KEY_SIZE, &key_no);
  return read_live(h, msg, c, r, values, lengths, count);
}
