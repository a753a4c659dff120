// The data object's language data; see mk-data.h.
#include "keywords/mk-data.h"

#include <string.h>

#include "sys/sy-msg.h"

// Builds and frees a data object's language data and checks handles. Init clears the object,
// creates the heap, then loads the dictionaries and the model; a failure from the heap on goes
// through the free function. Init leaves magic at 0, so the handle check refuses the object until
// its creator sets the word.
int32_t mardok_heap_kbytes(const C_PAGE_HEAP* heap) {
  if (heap->n_block <= 0) return 0;
  // The division truncates per block: a 4 MiB block gives (4194304 - 24) / 1024 = 4095, two blocks
  // 8190.
  return (int32_t)((int64_t)(heap->block_size - 24) / 1024 * heap->n_block);
}

int mardok_dictionary_init(mardok_dictionary* d, char* msg, const char* data_path, int64_t size_hint) {
  memset(d, 0, sizeof *d);
  // Descriptor 0 is a valid one, so the cleared field must become -1 before a failure path frees
  // the dictionaries.
  d->lang.sysdic.fd = -1;
  if (msg) msg[0] = 0;
  if (data_path == nullptr) {
    sy_msg(msg, "data path not specified.");
    return -16;
  }
  const int64_t block = 4 << 20;
  // Rounds up to whole blocks: a hint of 5 MiB gives 2.
  int rc = sy_heap_init(msg, &d->heap, (int32_t)((size_hint + block - 1) / block), (int32_t)block, 1024, 0);
  if (rc < 0) {
    mardok_dictionary_free(d);
    return rc;
  }
  rc = mardok_load_dictionaries(&d->lang.sysdic, msg, data_path);
  if (rc == 0) rc = mardok_load_analysis_model(&d->lang.model, msg, data_path);
  if (rc < 0) {
    mardok_dictionary_free(d);
    return rc;
  }
  d->lang.classes = mardok_class_table();
  mardok_tag_table_init(&d->lang.tags);
  return 0;
}

int mardok_dictionary_free(mardok_dictionary* d) {
  mardok_free_dictionaries(&d->lang.sysdic);
  mardok_free_analysis_model(&d->lang.model);
  sy_heap_finalize(&d->heap);
  return 0;
}

int mardok_check_dictionary(char* msg, const mardok_dictionary* d) {
  if (d == nullptr) return sy_msg(msg, "null handle.");
  if (d->magic != MARDOK_DICTIONARY_MAGIC) return sy_msg(msg, "invalid handle.");
  return 0;
}

int mardok_check_extractor(char* msg, const mardok_extractor* x) {
  if (x == nullptr) return sy_msg(msg, "null handle.");
  if (x->magic != MARDOK_EXTRACTOR_MAGIC) return sy_msg(msg, "invalid handle.");
  return 0;
}
