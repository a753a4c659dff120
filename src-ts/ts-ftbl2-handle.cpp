// Binding a table handle to an open table and unbinding it.
#include <string.h>

#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-wsp.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "sys/sy-msg.h"

namespace {

// Gives a table handle its working state and takes it away again. The attach builds a zeroed state
// step by step: the record image, one selection per schema field, the relevance tables and the
// search context. It stores the state in the handle only once all of these have succeeded, so a
// failed attach leaves the handle's fields as they were. Binding fields works on the stored
// state's record image and is refused when there is none.
const char kFtbl2HandleTag[] = "src-ts/ts-ftbl2";

// Also takes a state that is only partly built: the attach zeroes the block first, so a missing
// selection array is seen as null.
void free_state(C_HANDLE_STATE* st) {
  C_PAGE_HEAP* heap = wsp_heap();
  ts2ftbl_free_search_context(st);
  trec_free_record_image(&st->image);
  if (st->selections != nullptr) {
    // selection_count, not the schema's field count, bounds the loop; the entries are finalized
    // before the array that holds them is freed.
    for (int i = st->selection_count - 1; i >= 0; i--) fpst_selection_finalize(&st->selections[i]);
    sfile_mem_free(heap, st->selections);
  }
  sfile_mem_free(heap, st->cond_buf);
  sfile_mem_free(heap, st->term_buf);
  sfile_mem_free(heap, st);
}

}  // namespace

int ftbl_attach_handle(C_TABLE_HANDLE* h, C_STORAGE_FILE* table) {
  char* msg = session_message_buffer(h->owner_session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table schema not loaded.");
  C_PAGE_HEAP* heap = wsp_heap();
  C_HANDLE_STATE* st = (C_HANDLE_STATE*)sfile_mem_alloc(heap, kFtbl2HandleTag, __LINE__, sizeof(C_HANDLE_STATE));
  if (st == nullptr) return sy_msg(msg, "insufficient working memory (C310).");
  memset(st, 0, sizeof *st);
  st->current_field = -1;
  st->current_key = -1;
  if (trec_init_record_image(&st->image, msg, s, heap) < 0) {
    sfile_mem_free(heap, st);
    return -1;
  }
  // A schema without fields still asks for one entry, so the request is never for zero bytes.
  size_t bytes = sizeof(C_SELECTION) * (size_t)(s->field_count > 0 ? s->field_count : 1);
  st->selections = (C_SELECTION*)sfile_mem_alloc(heap, kFtbl2HandleTag, __LINE__, bytes);
  if (st->selections == nullptr) {
    free_state(st);
    return -1;
  }
  memset((void*)st->selections, 0, bytes);
  for (int i = 0; i < s->field_count; i++) {
    C_SELECTION* sel = &st->selections[i];
    sel->generation = h->generation;
    sel->session = h->owner_session;
    if (s->index_files != nullptr && s->index_files[i] != nullptr) fpst_selection_init(sel, s->index_files[i]);
    st->selection_count = i + 1;
  }
  // Row 0 gets the constant 1 and row 1 the entry's position from 1: entry 4 holds 1 and 5.
  for (int i = 0; i < RELEVANT_KEYWORD_ENTRIES; i++) {
    st->relevant[0][i] = 1;
    st->relevant[1][i] = i + 1;
  }
  st->relevant_count[0] = st->relevant_count[1] = RELEVANT_KEYWORD_ENTRIES;
  if (ts2ftbl_init_search_context(st, msg) < 0) {
    free_state(st);
    return -1;
  }
  h->state = st;
  h->table = table;
  hnd_store_shared(&h->file_no, table->entry.file_no);
  return 0;
}

int ftbl_detach_handle(C_TABLE_HANDLE* h) {
  if (h->state != nullptr) free_state(h->state);
  h->state = nullptr;
  h->table = nullptr;
  hnd_store_shared(&h->file_no, -1);
  return 0;
}

int ftbl_bind_field(C_TABLE_HANDLE* h, const char* list, int* count) {
  char* msg = session_message_buffer(h->owner_session);
  if (h->state == nullptr) return sy_msg(msg, "table closed or not opened.");
  return trec_bind_fields_text(&h->state->image, msg, list ? list : "", count);
}
