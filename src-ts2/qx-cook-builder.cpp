// The user-query builder; see qx-cook-builder.h.
#include "src-ts2/qx-cook-builder.h"

#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

// Collects the pieces of a user query in arrays of fixed size: search items, select items, one
// single query and a tail text. gneva_builder_create must come first, and gneva_builder_destroy
// releases the texts. In between, the add calls fill the next free slot through item_set and raise
// the count only on success, while keeping conditions on the same field are joined into one select
// item. gneva_builder_reset starts a new query but keeps the slots' buffers for reuse. The qitem
// functions work on one item and write failures to the message buffer that item last received.
const char* or_empty(const char* s) { return s != nullptr ? s : ""; }

void item_init(T_QUERY_ITEM* it, char* msg) {
  memset(it, 0, sizeof *it);
  it->msg = msg;
  wmbuf_init(&it->index, msg);
  wmbuf_init(&it->value, msg);
}

void item_free(T_QUERY_ITEM* it) {
  wmbuf_free(&it->index);
  wmbuf_free(&it->value);
}

// Failures of this call go to msg (when given).
void item_use_msg(T_QUERY_ITEM* it, char* msg) {
  // A null msg keeps the buffer of an earlier call. The pointer stays in the item, so the buffer
  // must live as long as later calls may report through it.
  if (msg == nullptr) return;
  it->msg = msg;
  it->index.msg = msg;
  it->value.msg = msg;
}

void item_empty(T_QUERY_ITEM* it) {
  // The buffers keep their memory; method, kind and the two integers are not touched.
  it->index.length = 0;
  if (it->index.data != nullptr) it->index.data[0] = '\0';
  it->value.length = 0;
  if (it->value.data != nullptr) it->value.data[0] = '\0';
}

// A failed set leaves the item as it was: both texts get their room
// before either changes.
int item_set(T_QUERY_ITEM* it, char* msg, const char* index, const char* value, int method, int kind, int int1,
             int int2) {
  item_use_msg(it, msg);
  index = or_empty(index);
  value = or_empty(value);
  const size_t ni = strlen(index), nv = strlen(value);
  // The limit leaves room for the NUL: the longest text, 0x7FFFFFFE bytes, still gives a size that
  // fits 32 bits.
  if (ni >= 0x7FFFFFFF || nv >= 0x7FFFFFFF) return sy_msg(it->msg, "query text too long.");
  if (wmbuf_reserve(&it->index, (int64_t)ni + 1) != 0 || wmbuf_reserve(&it->value, (int64_t)nv + 1) != 0) return -1;
  if (wmbuf_set(&it->index, index, (int32_t)ni) != 0 || wmbuf_set(&it->value, value, (int32_t)nv) != 0) return -1;
  it->method = method;
  it->kind = kind;
  it->int1 = int1;
  it->int2 = int2;
  return 0;
}

// 1 when the n bytes of word stand in text as a whole word.
int has_whole_word(const char* text, const char* word, size_t n) {
  // The word is not NUL-terminated, and n must be at least 1. Searching "concat cat" for "cat"
  // passes over both letters c of "concat" and succeeds at the last word.
  for (const char* hit = strchr(text, word[0]); hit != nullptr; hit = strchr(hit + 1, word[0]))
    if ((hit == text || hit[-1] == ' ') && strncmp(hit, word, n) == 0 && (hit[n] == ' ' || hit[n] == '\0')) return 1;
  return 0;
}

const char* text_of(const C_WORK_BUFFER* b) { return b->data != nullptr ? b->data : ""; }

// The three letters of NOT in "field NOT LIKE ...", or null.
char* find_not_like(char* condition) {
  char* s = condition;
  while (*s == ' ') s++;
  while (*s != '\0' && *s != ' ') s++;
  while (*s == ' ') s++;
  // The field name has been skipped, so a field that is itself called "not" is not taken for the
  // operator.
  if (strncasecmp(s, "not", 3) != 0) return nullptr;
  const char* t = s + 3;
  while (*t == ' ') t++;
  return strncasecmp(t, "like", 4) == 0 ? s : nullptr;
}

T_QUERY_ITEM* alloc_items(int n) {
  T_QUERY_ITEM* items = (T_QUERY_ITEM*)srch_heap_alloc(__FILE__, __LINE__, (int64_t)n * (int64_t)sizeof(T_QUERY_ITEM));
  return items;
}

}  // namespace

int gneva_builder_create(C_USER_QUERY_BUILDER* b, char* msg) {
  // Earlier contents are overwritten without being freed, so a builder in use must be destroyed
  // before it is created again.
  memset(b, 0, sizeof *b);
  b->search = alloc_items(USER_QUERY_MAX_SEARCH + 1);
  b->select = alloc_items(USER_QUERY_MAX_SELECT + 1);
  if (b->search == nullptr || b->select == nullptr) {
    srch_heap_free(b->search);
    srch_heap_free(b->select);
    b->search = b->select = nullptr;
    return sy_msg(msg, "Not enough memory");
  }
  // Both arrays hold one item more than their limit, hence the <= here and in
  // gneva_builder_destroy.
  for (int i = 0; i <= USER_QUERY_MAX_SEARCH; i++) item_init(&b->search[i], msg);
  for (int i = 0; i <= USER_QUERY_MAX_SELECT; i++) item_init(&b->select[i], msg);
  item_init(&b->single, msg);
  item_init(&b->tail, msg);
  return gneva_builder_reset(b);
}

int gneva_builder_destroy(C_USER_QUERY_BUILDER* b) {
  // The texts must be freed before the arrays that hold their items. A null array, as a failed
  // create leaves it, is skipped.
  if (b->search != nullptr)
    for (int i = 0; i <= USER_QUERY_MAX_SEARCH; i++) item_free(&b->search[i]);
  if (b->select != nullptr)
    for (int i = 0; i <= USER_QUERY_MAX_SELECT; i++) item_free(&b->select[i]);
  srch_heap_free(b->search);
  srch_heap_free(b->select);
  b->search = b->select = nullptr;
  item_free(&b->single);
  item_free(&b->tail);
  b->search_count = b->select_count = 0;
  return 0;
}

int gneva_builder_reset(C_USER_QUERY_BUILDER* b) {
  // Texts in the slots stay until item_set overwrites them, so the counts alone say which items
  // are valid. The single query survives a reset.
  b->search_count = 0;
  b->select_count = 0;
  item_empty(&b->tail);
  return 0;
}

int gneva_set_single_query(C_USER_QUERY_BUILDER* b, char* msg, const char* index, const char* value, int method,
                           int kind, int int1, int int2) {
  return item_set(&b->single, msg, index, value, method, kind, int1, int2);
}

int gneva_add_search_query(C_USER_QUERY_BUILDER* b, char* msg, const char* index, const char* words, int method,
                           int kind, int int1, int int2) {
  if (b->search == nullptr) return sy_msg(msg, "Not enough memory");
  if (b->search_count >= USER_QUERY_MAX_SEARCH) return sy_msg(msg, "Too many search queries");
  // The slot beyond the last counted item is filled first; if that fails, the count stays and the
  // item remains out of the query.
  if (item_set(&b->search[b->search_count], msg, index, words, method, kind, int1, int2) != 0) return -1;
  b->search_count++;
  return 0;
}

int gneva_add_select_query(C_USER_QUERY_BUILDER* b, char* msg, const char* field, char* condition, int not_flag) {
  if (b->select == nullptr) return sy_msg(msg, "Not enough memory");
  if (condition == nullptr) return sy_msg(msg, "no select condition given.");
  field = or_empty(field);
  // The flag and a NOT in the text cancel out: not_flag 1 with "name NOT LIKE 'a%'" ends as 0, a
  // condition that keeps records.
  int removes = not_flag != 0 ? 1 : 0;
  char* letters = find_not_like(condition);
  if (letters != nullptr) {
    // Overwriting with blanks keeps the length, so nothing has to move. The condition must be
    // writable, and the caller's text stays changed after the call.
    memset(letters, ' ', 3);
    removes = !removes;
  }
  if (!removes) {
    // Only a condition that keeps records joins the others of its field;
    // joined into a removal it would change what that removal takes away.
    for (int i = 0; i < b->select_count; i++) {
      T_QUERY_ITEM* it = &b->select[i];
      // Here kind holds the removes value, so a nonzero one marks a removal. Field names are
      // compared with case, so "Name" and "name" get separate items.
      if (it->kind != 0 || strcmp(text_of(&it->index), field) != 0) continue;
      item_use_msg(it, msg);
      const int32_t before = it->value.length;
      // qitem_append puts a blank before each piece, so "x" and "y" become "x  AND  y" with two
      // blanks on either side.
      if (qitem_append(it, " AND ") != 0 || qitem_append(it, condition) != 0) {
        // Nothing half-joined stays behind.
        it->value.length = before;
        if (it->value.data != nullptr) it->value.data[before] = '\0';
        return -1;
      }
      return 0;
    }
  }
  // Tested after the joining loop, so a full array still accepts a condition that joins an
  // existing item.
  if (b->select_count >= USER_QUERY_MAX_SELECT) return sy_msg(msg, "Too many select queries");
  if (item_set(&b->select[b->select_count], msg, field, condition, USER_QUERY_METHOD_SELECT, removes, 0, 0) != 0)
    return -1;
  b->select_count++;
  return 0;
}

int gneva_append_tail(C_USER_QUERY_BUILDER* b, const char* text) { return qitem_append(&b->tail, text); }

int qitem_append(T_QUERY_ITEM* item, const char* text) {
  if (text == nullptr) return 0;
  // The separating blank goes in before the text, so a failure further down can leave it behind;
  // gneva_add_select_query cuts the value back for that reason.
  if (item->value.length > 0 && wmbuf_append(&item->value, " ", 1) != 0) return -1;
  const size_t n = strlen(text);
  if (n > 0x7FFFFFFF) return sy_msg(item->msg, "text too long to append.");
  return wmbuf_append(&item->value, text, (int32_t)n);
}

// Compacts the value in place: "red big cat" with text "big dog" becomes "red cat". Runs of blanks
// shrink to one, and the value may end up empty. The text must not point into this item's value,
// which changes while the text is still being searched.
int qitem_drop_words_found_in(T_QUERY_ITEM* item, const char* text) {
  if (item->value.length <= 0 || text == nullptr) return 0;
  char* v = item->value.data;
  int32_t out = 0;
  int32_t i = 0;
  while (i < item->value.length) {
    while (i < item->value.length && v[i] == ' ') i++;
    const int32_t start = i;
    while (i < item->value.length && v[i] != ' ') i++;
    const int32_t n = i - start;
    // Only trailing blanks were left.
    if (n == 0) break;
    const bool found = has_whole_word(text, v + start, (size_t)n);
    if (found) continue;
    // The write position stays behind the word being read, because a kept word is followed by at
    // least one blank in the source; this blank therefore overwrites nothing unread.
    if (out > 0) v[out++] = ' ';
    memmove(v + out, v + start, (size_t)n);
    out += n;
  }
  item->value.length = out;
  v[out] = '\0';
  return 0;
}

void qitem_get(const T_QUERY_ITEM* item, const char** index, const char** value, int* method, int* kind, int* int1,
               int* int2) {
  // The texts are handed out as pointers into the item's buffers, so they hold only until the item
  // is next changed or freed. An output passed as null is skipped.
  if (index != nullptr) *index = text_of(&item->index);
  if (value != nullptr) *value = text_of(&item->value);
  if (method != nullptr) *method = item->method;
  if (kind != nullptr) *kind = item->kind;
  if (int1 != nullptr) *int1 = item->int1;
  if (int2 != nullptr) *int2 = item->int2;
}

int64_t file_size_of(const char* path) {
  struct stat st;
  // The result -1 stands for a null path or a failed stat, which keeps it apart from 0 for an
  // empty file.
  if (path == nullptr || stat(path, &st) != 0) return -1;
  return (int64_t)st.st_size;
}
