// Category key record lists; see ts2-grst-category.h.
#include "src-ts2/ts2-grst-category.h"

#include <stdio.h>
#include <string.h>

#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

// Looks up one category key in a table's index and returns the record ids stored under it. An
// exact condition is set on the field, the first matching key is selected, its post count sizes an
// array, and the posts are read into that array. The calls must keep this order, since each works
// on what the one before left in the handle. The outputs are cleared first, so a return other than
// 0 leaves a null list.
#define CATEGORY_TAG "src-ts2/ts2-grst.cpp"

namespace {

// The table layer writes into the session's buffer; the caller reads its own.
int pass_failure(char* msg, C_TABLE_HANDLE* h, int rc) {
  const char* text = session_message_buffer(h->owner_session);
  if (msg != nullptr && text != msg) snprintf(msg, SY_MSG_SIZE, "%s", text);
  return rc;
}

}  // namespace

int grst_category_records_from_table(char* msg, C_TABLE_HANDLE* h, int32_t field_no, const char* key,
                                     int32_t** ids, int32_t* count) {
  *ids = nullptr;
  *count = 0;
  if (h == nullptr || h->state == nullptr) return sy_msg(msg, "table closed or not opened.");
  T_SELECT_VALUES v = {};
  v.key = key;
  v.key_length = (int)strlen(key);
  int rc = ftbl_set_select_condition(h, field_no, FIND_EXACT, &v, KCOND_BOUND_NONE, 0, 0, KCOND_BOUND_NONE);
  if (rc < 0) return pass_failure(msg, h, rc);
  int key_no = -1;
  if (ftbl_select_first(h, nullptr, 0, &key_no) != 0) return 1;
  key_no = h->state->current_key;
  int32_t posts = 0, occurrences = 0;
  if (ftbl_get_curr_record_set_size(h, key_no, &posts, &occurrences) != 0 || posts <= 0) return 1;
  // The array has room for every post of the key, while the reported count is what the read
  // delivered.
  int32_t* list = srch_alloc_int32(CATEGORY_TAG, __LINE__, posts);
  if (list == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C93562)", (long long)posts * 4);
  int read = 0;
  if (ftbl_read_post_data(h, key_no, 0, posts, list, nullptr, nullptr, nullptr, nullptr, 0, &read) < 0) {
    srch_heap_free(list);
    return 1;
  }
  *ids = list;
  *count = read;
  return 0;
}
