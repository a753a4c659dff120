// The page builder's services of ordering and category keys; see
// ts2-gord-services.h.
#include "src-ts2/ts2-gord-services.h"

#include "src-ts2/ts2-gord-order.h"
#include "src-ts2/ts2-grst-category.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-pars-daemon.h"
#include "sys/sy-msg.h"

namespace {

const char kTs2GordServicesTag[] = "src-ts2/ts2-gord";

// On failure *order stays null, which close_order accepts. order_init zeroes the whole object, so
// the block needs no clearing first.
int open_order(char* msg, C_TABLE_HANDLE* h, void** order) {
  *order = nullptr;
  C_RESULT_ORDER* o = (C_RESULT_ORDER*)srch_heap_alloc(kTs2GordServicesTag, __LINE__, (int64_t)sizeof(C_RESULT_ORDER));
  if (o == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C714001)", (int)sizeof(C_RESULT_ORDER));
  order_init(o, msg, h);
  *order = o;
  return 0;
}

void close_order(void* order) {
  if (order == nullptr) return;
  // Held META generations, record images and work memory hang off the object, so they must go
  // before its own block does.
  order_free((C_RESULT_ORDER*)order);
  srch_heap_free(order);
}

int distinct(void* order, char* msg, T_PAGE_ENTRIES* e, int32_t key_count, const int32_t* keys, int32_t* out_count) {
  C_RESULT_ORDER* o = (C_RESULT_ORDER*)order;
  // Failures are reported through o->msg, so each call points it at its own caller's buffer.
  o->msg = msg;
  // e->count stays as it was; *out_count starts at the input count, so it means entries kept only
  // when 0 is returned.
  return order_distinct(o, out_count, e->count, e->ids, e->ranks, e->scaled, e->field_bytes, e->match_bytes,
                        e->masks, key_count, keys);
}

// desc is a single flag for the order of group sizes, not one per key: sizes 2, 5, 2 come out as
// 5, 2, 2 with desc 1.
int group(void* order, char* msg, T_PAGE_ENTRIES* e, int32_t key_count, const int32_t* keys, int32_t desc,
          int32_t* out_count) {
  C_RESULT_ORDER* o = (C_RESULT_ORDER*)order;
  o->msg = msg;
  return order_group(o, out_count, e->count, e->ids, e->ranks, e->scaled, e->field_bytes, e->match_bytes, e->masks,
                     key_count, keys, desc);
}

int page(void* order, char* msg, T_PAGE_ENTRIES* e, int32_t start, int32_t length, int32_t key_count,
         const int32_t* keys, const int32_t* desc) {
  C_RESULT_ORDER* o = (C_RESULT_ORDER*)order;
  o->msg = msg;
  // The page is clipped to the entries: count 25, start 20, length 10 orders positions 20 to 24.
  return order_page(o, e->ids, e->ranks, e->scaled, e->field_bytes, e->match_bytes, e->masks, e->count, start,
                    length, keys, desc, key_count);
}

int category_keys(char* msg, int32_t level, const char* text, char* key_buffer, int32_t size, int32_t* count,
                  char*** keys) {
  *count = 0;
  *keys = nullptr;
  T_CATEGORY_REQUEST request = {level, text, key_buffer, size};
  T_CATEGORY_RESULT result = {0, nullptr};
  const int r = ts2_daemon_category_call(msg, &result, &request);
  // A positive answer is a failure too and becomes -1, since callers are promised 0 or a negative
  // value.
  if (r != 0) return r < 0 ? r : -1;
  // No keys with a null list is a valid answer; 3 keys with a null list is not.
  if (result.count < 0 || (result.count > 0 && result.keys == nullptr))
    return sy_msg(msg, "category function answered %d keys without a list (C83564)", result.count);
  *count = result.count;
  *keys = result.keys;
  return 0;
}

// Initialised by position, so the order here must match the members of T_PAGE_SERVICES.
const T_PAGE_SERVICES kServices = {open_order, close_order, distinct, group, page, category_keys,
                                   grst_category_records_from_table};

}  // namespace

const T_PAGE_SERVICES* gord_page_services(void) { return &kServices; }
