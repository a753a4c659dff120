// The record image (C_RECORD_IMAGE): the working form of one record of one
// table. It holds the values of the record's fields as pointers and
// lengths, the stored form built from them or loaded from the table
// (ts-trec1.h), the primary key text, and the binding: which fields a
// caller gives values for, in the caller's order.
//
// Invariants:
// - an image belongs to one schema (not owned) and one session at a time;
//   it takes no lock;
// - every per-field array has schema->field_count entries and lives in one
//   block of the kernel heap with the bound positions (field count + 2);
// - the block list holds the stored form and nothing else, so the stored
//   form is the list's only allocation and grows in place past the list's
//   block size;
// - value pointers point into the stored form, a decompression buffer, an
//   evaluation state, a caller's memory or a constant empty text: none of
//   them is owned by the slot itself. Decompression buffers and the key
//   buffer are owned by the image and only grow; evaluation states are
//   released by trec_free_eval_state;
// - a field's value slot null means "not made yet" (see ts-trec1.h); a null
//   field reads as the empty text with length 0.
//
// Derived fields: a field whose value format or reference kind (run-time
// descriptor bytes) has bit 7 set (PRELOAD) is evaluated when its value is
// set and stored as evaluated; every other field stores the value it is
// given and is evaluated when it is first read.
#ifndef SRC_TS_TS_TREC0_H
#define SRC_TS_TS_TREC0_H

#include <stdint.h>

#include "src-ts/ts-ftbl0.h"
#include "sys/sy-buf-grow.h"
#include "sys/sy-buf-mbl.h"
#include "sys/sy-heap.h"

struct C_ZIP_MODULE;

#define TREC_MBL_BLOCK_SIZE 65536
// Extra bound positions beyond the field count.
#define TREC_SPARE_BOUND 2

// What the value evaluation keeps for a field until it is freed.
struct T_EVAL_STATE {
  void* memory;  // to give back, or null
  int32_t kind;  // which adapter made it (ts-trec0-eval.h)
};

struct C_RECORD_IMAGE {
  int32_t* bound;  // field numbers in the caller's order
  int32_t bound_count;
  C_PAGE_HEAP* heap;
  int32_t language;
  int32_t charset;
  const C_TABLE_SCHEMA* schema;
  char* key;  // primary key text (kernel heap)
  int32_t key_capacity;
  int32_t key_length;
  C_MBL mbl;
  C_GROW_BUFFER stored;  // the stored form
  int32_t stored_length;
  // Per field (ts-trec1.h gives the rules that fill them).
  const char** values;
  int32_t* lengths;
  char** unzip;  // decompression buffers
  int32_t* unzip_size;
  const uint8_t** zipped;  // compressed value inside the stored form
  int32_t* zipped_length;
  const char** stored_values;  // bytes as stored, for fields evaluated on access
  int32_t* stored_lengths;
  T_EVAL_STATE* eval;
  void* slot_block;
  // The zip codec of compressed values: the workspace's adapter, unless the
  // owner sets another before use.
  C_ZIP_MODULE* zip;
};

// ---- life ----------------------------------------------------------------

// Zeroes the image and sets it up for the schema: the block list, the slot
// block, every field bound in field order. "insufficient working memory
// (C380)." / "(C383)." and -1 (the image is then freed).
int trec_init_record_image(C_RECORD_IMAGE* img, char* msg, const C_TABLE_SCHEMA* schema, C_PAGE_HEAP* heap);
// Frees everything the image owns; an image without a schema is left as it
// is. 0.
int trec_free_record_image(C_RECORD_IMAGE* img);
// From an image of the same schema: the binding, language and charset, and
// per field the value, its length, the stored slot and the evaluation
// state. Memory is shared, not copied: only one of the two images may free
// the evaluation states afterwards.
void trec_copy_image_slots(C_RECORD_IMAGE* img, const C_RECORD_IMAGE* other);

// ---- binding -------------------------------------------------------------

// "*" binds the declared fields; else the words of the list (cut at blanks,
// tabs, CR, LF) name fields exactly, "PRIMARY" included, repeats allowed.
// "unknown field name '%s'.", "too many fields (%d)."; a failure keeps the
// previous binding.
int trec_bind_fields_text(C_RECORD_IMAGE* img, char* msg, const char* list, int* count);
// "too many fields to bind (%d, %d).", "unknown field name '%s'.".
int trec_bind_fields(C_RECORD_IMAGE* img, char* msg, const char* const* names, int count);

// ---- values --------------------------------------------------------------

// values[i] and lengths[i] belong to bound position i. Derived fields are
// evaluated, the composite key is built when a member is given, and the
// stored form is encoded. The insert form also refuses an empty value of a
// field without NULL ("null value not allowed for field %s (C9192).").
int trec_set_insert_values(C_RECORD_IMAGE* img, char* msg, const char* const* values, const int32_t* lengths,
                           int language, int charset);
int trec_set_update_values(C_RECORD_IMAGE* img, char* msg, const char* const* values, const int32_t* lengths,
                           int language, int charset);
// On the image that holds the loaded old record: the bound fields of
// new_img replace the old values, the others keep theirs, and the stored
// form is encoded again. The hidden key field keeps its old value unless a
// key member is given ("cannot allocate %d byte (C392).").
int trec_merge_update(C_RECORD_IMAGE* img, char* msg, C_RECORD_IMAGE* new_img);
// The value of each bound position's field in bound order; out arrays hold
// bound_count entries.
int trec_get_bound_values(C_RECORD_IMAGE* img, char* msg, const char** values, int32_t* lengths, int* language,
                          int* charset);
int trec_get_values_of_fields(C_RECORD_IMAGE* img, char* msg, const int32_t* fields, int count,
                              const char** values, int32_t* lengths);

// ---- primary key ---------------------------------------------------------

// The index keys of the members' first words end to end, into the image's
// key buffer (NUL after the text). lengths may be null (strlen). 1 when a
// member's value is to be skipped (DATA_VALIDATION_LEVEL 1).
int trec_build_primary_key(C_RECORD_IMAGE* img, char* msg, const char* const* values, const int32_t* lengths,
                           int count, const char** key, int32_t* key_length);
// The same from per-field value tables.
int trec_build_key_from_values(C_RECORD_IMAGE* img, char* msg, const char* const* values, const int32_t* lengths,
                               const char** key, int32_t* key_length);
int trec_get_primary_key(C_RECORD_IMAGE* img, char* msg, const char** key, int32_t* key_length);
int trec_is_key_member(const C_RECORD_IMAGE* img, int field_no);
// 1 for a composite key with a bound member.
int trec_key_member_bound(const C_RECORD_IMAGE* img);

// ---- evaluation ----------------------------------------------------------

// A derived field's value from the value given (value, length) and the full
// per-field tables. On an adapter failure the value is a single blank and
// the failure is returned.
int trec_eval_field(C_RECORD_IMAGE* img, char* msg, int field_no, const char* const* values, const int32_t* lengths,
                    const char* value, int32_t length, const char** out, int32_t* out_length);
void trec_free_eval_state(C_RECORD_IMAGE* img, int field_no);
// 1 when the field is evaluated when set (bit 7 of its value format or
// reference kind).
int trec_is_derived(const C_RECORD_IMAGE* img, int field_no);
// 1 when the field's stored bytes are the text its values were indexed
// from: a field of its own (not read through a reference field), not
// COMPRESS, and either stored as evaluated or plain (no conversion, no
// document named).
int trec_field_stores_text(const C_TABLE_SCHEMA* schema, int field_no);

#endif
