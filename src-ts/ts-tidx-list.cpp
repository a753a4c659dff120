// The in-memory index list of a loaded schema: built from the index page
// chain and published so that sessions reading it without a lock see a
// whole list (see ts-tidx.h).
#include <string.h>

#include <vector>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-tidx.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

const char kTidxListTag[] = "src-ts/ts-tidx";

// In front of every published array: the array it replaced (kept for
// readers still in it), its capacity and its count, fixed once published.
struct ListHead {
  ListHead* replaced;
  int32_t capacity;
  int32_t count;
};
static_assert(sizeof(ListHead) % alignof(T_INDEX_DESC) == 0, "list head keeps the descriptors aligned");

ListHead* head_of(T_INDEX_DESC* descs) { return descs != nullptr ? (ListHead*)descs - 1 : nullptr; }
T_INDEX_DESC* descs_of(ListHead* h) { return (T_INDEX_DESC*)(h + 1); }

// Copies every descriptor of the chain from first_page, growing the copy
// page by page.
int read_chain(C_TABLE_SCHEMA* s, int session, std::vector<T_INDEX_DESC>* out) {
  char* msg = session_message_buffer(session);
  FixedPage fx(session);
  int32_t page = s->index_page;
  for (int hops = 0; page != -1; hops++) {
    if (hops >= TIDX_MAX_PAGES) return sy_msg(msg, "index page %d corrupt (%s).", page, "chain");
    int r = fx.fix(s->volume_id, s->table_file_no, page, 0);
    if (r < 0) {
      log_error_site(msg, __FILE__, __LINE__);
      return r;
    }
    T_INDEX_PAGE p;
    schema_page_get(&p, fx.page());
    fx.release();
    if (tdef_check_index_page(msg, &p, page, s->field_count) < 0) return -1;
    out->insert(out->end(), p.descs, p.descs + p.count);
    page = p.next;
  }
  return 0;
}

}  // namespace

const T_INDEX_DESC* schema_indexes(const C_TABLE_SCHEMA* s, int* count) {
  T_INDEX_DESC* list = __atomic_load_n(&s->indexes, __ATOMIC_ACQUIRE);
  *count = list != nullptr ? head_of(list)->count : 0;
  return list;
}

int tidx_build_index_list(C_TABLE_SCHEMA* s, int session) {
  char* msg = session_message_buffer(session);
  std::vector<T_INDEX_DESC> all;
  int r = read_chain(s, session, &all);
  if (r < 0) return r;
  ListHead* old = head_of(s->indexes);
  int32_t count = (int32_t)all.size();
  int32_t capacity = count;
  if (old != nullptr && old->capacity > capacity) capacity = old->capacity;
  if (capacity < 1) capacity = 1;
  size_t bytes = sizeof(ListHead) + sizeof(T_INDEX_DESC) * (size_t)capacity;
  ListHead* h = (ListHead*)sfile_mem_alloc(wsp_heap(), kTidxListTag, __LINE__, bytes);
  if (h == nullptr) return sy_msg(msg, "insufficient working memory (C313).");
  memset(h, 0, bytes);
  h->replaced = old;
  h->capacity = capacity;
  h->count = count;
  if (count > 0) memcpy(descs_of(h), all.data(), sizeof(T_INDEX_DESC) * (size_t)count);
  // The array and its count are one publication; index_count follows for
  // readers of the plain words, which the capacity rule keeps in bounds.
  __atomic_store_n(&s->indexes, descs_of(h), __ATOMIC_RELEASE);
  __atomic_store_n(&s->index_count, count, __ATOMIC_RELEASE);
  return 0;
}

void tidx_free_schema_index_lists(C_TABLE_SCHEMA* s) {
  ListHead* h = head_of(s->indexes);
  s->index_count = 0;
  s->indexes = nullptr;
  while (h != nullptr) {
    ListHead* next = h->replaced;
    sfile_mem_free(wsp_heap(), h);
    h = next;
  }
}

int tidx_reload_index_list(C_STORAGE_FILE* table, int session) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return 0;
  return tidx_build_index_list(s, session);
}

void tidx_free_index_list(C_STORAGE_FILE* table) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s != nullptr) tidx_free_schema_index_lists(s);
}
