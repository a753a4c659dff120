// Life of a record image and the binding of its fields by name.
#include <string.h>

#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-trec0.h"
#include "sys/sy-msg.h"

namespace {

// Sets up and tears down the working memory of a record image, and translates field names into the
// field numbers kept in its bound array. trec_init_record_image must run first, since it takes the
// slot block that the binding functions write into and that trec_free_record_image walks. Both
// binding functions resolve names into a local array and copy it over only when every name was
// found, so a failed call changes nothing. The schema is referenced, not copied, and must outlive
// the image.
const char kTrec0ImageTag[] = "src-ts/ts-trec0";

size_t align8(size_t n) { return (n + 7) & ~(size_t)7; }

// Carves the per-field arrays out of one zeroed block.
int take_slot_block(C_RECORD_IMAGE* img, int n) {
  // Each part is rounded up to 8 so that the pointer arrays behind bound stay aligned. With 5
  // fields and 8-byte pointers, bound is 7 * 4 = 28, rounded to 32; ptrs is 40; ints is 20,
  // rounded to 24; evals is 80; the total is 32 + 160 + 96 + 80 = 368.
  size_t ptrs = align8(sizeof(void*) * (size_t)n);
  size_t ints = align8(sizeof(int32_t) * (size_t)n);
  size_t bound = align8(sizeof(int32_t) * (size_t)(n + TREC_SPARE_BOUND));
  size_t evals = align8(sizeof(T_EVAL_STATE) * (size_t)n);
  size_t total = bound + 4 * ptrs + 4 * ints + evals;
  uint8_t* p = (uint8_t*)sfile_mem_alloc(img->heap, kTrec0ImageTag, __LINE__, total);
  if (p == nullptr) return -1;
  // Null slots carry meaning: a value not made yet, no decompression buffer, no evaluation state
  // to free.
  memset(p, 0, total);
  img->slot_block = p;
  img->bound = (int32_t*)p, p += bound;
  img->values = (const char**)p, p += ptrs;
  img->unzip = (char**)p, p += ptrs;
  img->zipped = (const uint8_t**)p, p += ptrs;
  img->stored_values = (const char**)p, p += ptrs;
  img->lengths = (int32_t*)p, p += ints;
  img->unzip_size = (int32_t*)p, p += ints;
  img->zipped_length = (int32_t*)p, p += ints;
  img->stored_lengths = (int32_t*)p, p += ints;
  img->eval = (T_EVAL_STATE*)p;
  return 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Field number of a name compared exactly, or -1.
int exact_field(const C_TABLE_SCHEMA* s, const char* name, size_t length) {
  for (int f = 0; f < s->field_count; f++) {
    const char* fname = s->fields[f].name;
    if (strlen(fname) == length && memcmp(fname, name, length) == 0) return f;
  }
  return -1;
}

int unknown_name(char* msg, const char* name, size_t length) {
  char word[FIELD_NAME_SIZE * 2];
  size_t n = length < sizeof(word) - 1 ? length : sizeof(word) - 1;
  memcpy(word, name, n);
  word[n] = 0;
  return sy_msg(msg, "unknown field name '%s'.", word);
}

}  // namespace

int trec_init_record_image(C_RECORD_IMAGE* img, char* msg, const C_TABLE_SCHEMA* schema, C_PAGE_HEAP* heap) {
  memset(img, 0, sizeof(*img));
  img->heap = heap;
  img->schema = schema;
  C_MODULE_TABLE* modules = mod_table();
  img->zip = modules != nullptr ? &modules->zip : nullptr;
  if (sy_mbl_init(&img->mbl, 1, TREC_MBL_BLOCK_SIZE, heap) < 0) {
    // With no schema set, a later trec_free_record_image returns at once and does not touch a
    // block list whose setup failed.
    img->schema = nullptr;
    return sy_msg(msg, "insufficient working memory (C380).");
  }
  sy_growbuf_attach(&img->stored, &img->mbl);
  // Taken first, the stored form stays the list's only allocation, which
  // the list enlarges in place however long a record grows.
  if (sy_growbuf_reserve(&img->stored, TREC_MBL_BLOCK_SIZE / 16) < 0) {
    trec_free_record_image(img);
    return sy_msg(msg, "insufficient working memory (C380).");
  }
  if (take_slot_block(img, schema->field_count) < 0) {
    trec_free_record_image(img);
    return sy_msg(msg, "insufficient working memory (C383).");
  }
  for (int f = 0; f < schema->field_count; f++) img->bound[f] = f;
  img->bound_count = schema->field_count;
  return 0;
}

int trec_free_record_image(C_RECORD_IMAGE* img) {
  if (img->schema == nullptr) return 0;
  // Null when init failed before the block was taken. The per-field pointers live inside the
  // block, so what they own is released before it goes.
  if (img->slot_block != nullptr) {
    for (int f = 0; f < img->schema->field_count; f++) {
      trec_free_eval_state(img, f);
      sfile_mem_free(img->heap, img->unzip[f]);
    }
    sfile_mem_free(img->heap, img->slot_block);
  }
  // The buffer draws from the block list, so it is detached before the list is finalized.
  sy_growbuf_detach(&img->stored);
  sy_mbl_finalize(&img->mbl);
  sfile_mem_free(img->heap, img->key);
  C_PAGE_HEAP* heap = img->heap;
  memset(img, 0, sizeof(*img));
  img->heap = heap;
  return 0;
}

// Overwrites the evaluation states of img without releasing them, so img should hold none before
// the call.
void trec_copy_image_slots(C_RECORD_IMAGE* img, const C_RECORD_IMAGE* other) {
  int n = img->schema->field_count;
  memcpy(img->bound, other->bound, sizeof(int32_t) * (size_t)(n + TREC_SPARE_BOUND));
  img->bound_count = other->bound_count;
  img->language = other->language;
  img->charset = other->charset;
  for (int f = 0; f < n; f++) {
    img->values[f] = other->values[f];
    img->lengths[f] = other->lengths[f];
    img->stored_values[f] = other->stored_values[f];
    img->stored_lengths[f] = other->stored_lengths[f];
    img->eval[f] = other->eval[f];
  }
}

int trec_bind_fields_text(C_RECORD_IMAGE* img, char* msg, const char* list, int* count) {
  const C_TABLE_SCHEMA* s = img->schema;
  int32_t fields[MAX_N_FIELD + TREC_SPARE_BOUND];
  int n = 0;
  // Only a list that is exactly "*" qualifies. Fields past declared_count stay unbound, whereas
  // trec_init_record_image binds those too.
  if (strcmp(list, "*") == 0) {
    for (; n < s->declared_count; n++) fields[n] = n;
  } else {
    const char* p = list;
    for (;;) {
      while (is_blank(*p)) p++;
      if (*p == 0) break;
      const char* w = p;
      while (*p != 0 && !is_blank(*p)) p++;
      int f = exact_field(s, w, (size_t)(p - w));
      if (f < 0) return unknown_name(msg, w, (size_t)(p - w));
      // With 5 fields, 7 words fit and an eighth fails, which matches the room in img->bound. An
      // empty list binds no field.
      if (n >= s->field_count + TREC_SPARE_BOUND) return sy_msg(msg, "too many fields (%d).", n);
      fields[n++] = f;
    }
  }
  memcpy(img->bound, fields, sizeof(int32_t) * (size_t)n);
  img->bound_count = n;
  *count = n;
  return 0;
}

int trec_bind_fields(C_RECORD_IMAGE* img, char* msg, const char* const* names, int count) {
  const C_TABLE_SCHEMA* s = img->schema;
  if (count < 0) return sy_msg(msg, "invalid field count (%d).", count);
  // Stricter than the text form: the limit is the declared count, without spare positions, and a
  // repeated name uses up a place each time.
  if (count > s->declared_count) return sy_msg(msg, "too many fields to bind (%d, %d).", count, s->declared_count);
  int32_t fields[MAX_N_FIELD];
  for (int i = 0; i < count; i++) {
    int f = exact_field(s, names[i], strlen(names[i]));
    if (f < 0) return unknown_name(msg, names[i], strlen(names[i]));
    fields[i] = f;
  }
  memcpy(img->bound, fields, sizeof(int32_t) * (size_t)count);
  img->bound_count = count;
  return 0;
}
