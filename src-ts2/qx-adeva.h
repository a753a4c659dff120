// C_AUDIO_EVA: a condition on an index of AUDIO fields, searched by sound.
// The value is audio as hexadecimal text, four digits to a 16-bit sample
// (the first digit the most significant); the audio indexing module turns
// the samples into query keys (ts-mod-audio.h), each key is looked up in
// every field of the index under its "%08X" text, and the audio ranking
// module scores at most AUDIO_FIELD_RECORDS records of each field from the
// (record id, location) pairs of the keys. The fields' results are united,
// a record in several keeping its largest rank.
//
// Invariants:
// - the accumulated result is ascending and unique by record id, whatever
//   order the ranking module gives its records in (a record it names twice
//   keeps its larger rank), and it is empty after every failure and
//   between conditions once taken;
// - a key that was never indexed is an empty pair list, not an error;
// - every array of one field lives in that field's work pool and ends
//   with it; only the result arrays (search-layer heap) outlive a
//   condition, owned by whoever takes them;
// - nothing of the value or of the samples is written anywhere.
#ifndef SRC_TS2_QX_ADEVA_H
#define SRC_TS2_QX_ADEVA_H

#include <stdint.h>

struct C_TABLE_HANDLE;

// The most records the ranking module gives for one field.
#define AUDIO_FIELD_RECORDS 100

struct C_AUDIO_EVA {
  C_TABLE_HANDLE* table;
  int32_t count;
  int32_t* ids;     // ascending
  uint32_t* ranks;
};

void adeva_init(C_AUDIO_EVA* e, C_TABLE_HANDLE* table);
// Frees a result not taken.
void adeva_free(C_AUDIO_EVA* e);

// The samples of a hexadecimal audio value into *samples (search-layer
// heap, null for none) and *count. 0, or -1 with "invalid audio hexa
// string query (C84891)" for a character that is no hexadecimal digit or a
// last group of fewer than four.
int adeva_decode_value(char* msg, const char* value, int16_t** samples, int32_t* count);

// Evaluates one audio condition into the accumulated result. 0, or -1 (or
// a module's negative result) with the message and the result empty.
int adeva_eval_audio_condition(C_AUDIO_EVA* e, char* msg, const char* index, const char* value);
// Hands the accumulated result over (the caller frees both arrays with
// srch_heap_free) and empties it.
void adeva_take_result(C_AUDIO_EVA* e, int32_t** ids, uint32_t** ranks, int32_t* count);
// The ranked records of the keys over one field: *ids ascending and
// *ranks (search-layer heap, null with *count 0). 0 or negative.
int adeva_eval_audio_field(C_AUDIO_EVA* e, char* msg, int32_t** ids, uint32_t** ranks, int32_t* count,
                           int field_no, const uint32_t* keys, int32_t key_count);

// The table evaluator's hand-over: one audio condition on the handle's
// table, its ids and ranks handed out as adeva_take_result does.
int adeva_audio_condition_list(C_TABLE_HANDLE* table, char* msg, const char* index, const char* value,
                               int32_t** ids, uint32_t** ranks, int32_t* count);

#endif
