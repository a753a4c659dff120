// C_RECORD_SET: the accumulator that combines the record sets of a search's
// query entries, each set four parallel arrays of one length.
//
// Invariants: ids ascending with no duplicates; every array that is not
// null has `count` elements; arrays belong to the set and come from the
// kernel heap (ts2-mem-heap.h), so the arrays an evaluator hands over are
// taken over or freed by the call they are given to. ranks, field_bytes and
// match_bytes may each be absent (null); ids is null exactly when count is 0.
// A set's arrays are never grown: intersections and removals compact them in
// place by one linear merge; only the union allocates.
#ifndef SRC_TS2_TS2_GRST_RSET_H
#define SRC_TS2_TS2_GRST_RSET_H

#include <stdint.h>

struct C_RECORD_SET {
  char* msg;
  int32_t count;
  int32_t* ids;          // ascending, unique
  uint32_t* ranks;       // compared unsigned; may be null
  uint8_t* field_bytes;  // table and query-expression evaluators; may be null
  uint8_t* match_bytes;  // index evaluator; may be null
};

// Empty set, count 0.
void rset_init(C_RECORD_SET* s, char* msg);
// Frees every array and empties the set.
void rset_free(C_RECORD_SET* s);

// Combines one entry's set into the accumulator, taking over or freeing the
// given arrays. The first set (is_later 0) becomes the accumulator when it
// includes and leaves it empty when it excludes; a later exclusion set is
// removed (rset_and_not); a later include set is intersected, by which
// sides carry ranks. Always 0.
int rset_accumulate(C_RECORD_SET* s, int is_later, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes,
                    uint8_t* match_bytes, int32_t count, int exclude);

// Hands every array to the caller and leaves the set empty; match-field
// bytes are freed when out_match_bytes is null (likewise the other
// optional outputs).
void rset_take(C_RECORD_SET* s, int32_t** out_ids, uint32_t** out_ranks, uint8_t** out_field_bytes,
               uint8_t** out_match_bytes, int32_t* out_count);
// The same values, the set keeping them.
void rset_peek(const C_RECORD_SET* s, int32_t** out_ids, uint32_t** out_ranks, uint8_t** out_field_bytes,
               uint8_t** out_match_bytes, int32_t* out_count);

// Intersections with a new set (its arrays taken over or freed): records in
// both are kept in the accumulator's order. Rank: the larger of the two
// (max_rank), the accumulator's (keep_rank), the new set's, whose array the
// accumulator adopts (take_rank), or none (ids_only). A kept record's
// match-field byte is the OR of both sides' when the accumulator has match
// bytes; its field byte is the accumulator's. The new set's byte arrays are
// never adopted.
void rset_and_max_rank(C_RECORD_SET* s, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes,
                       uint8_t* match_bytes, int32_t count);
void rset_and_keep_rank(C_RECORD_SET* s, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes,
                        uint8_t* match_bytes, int32_t count);
void rset_and_take_rank(C_RECORD_SET* s, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes,
                        uint8_t* match_bytes, int32_t count);
void rset_and_ids_only(C_RECORD_SET* s, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes,
                       uint8_t* match_bytes, int32_t count);
// Removes the new set's records from the accumulator; the new set's arrays
// are freed.
void rset_and_not(C_RECORD_SET* s, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes, uint8_t* match_bytes,
                  int32_t count);
// Union with a new set (its arrays freed): every record of either side, the
// larger rank where both have one (a side without ranks counts 0), the OR
// of the match-field bytes (0 where absent), the accumulator's field byte,
// else the new set's, else 255. An array present on neither side stays
// absent. 0, or -1 with "cannot allocate %d bytes (C83290)" and the
// accumulator unchanged (the new arrays are freed either way).
int rset_or(C_RECORD_SET* s, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes, uint8_t* match_bytes,
            int32_t count);

#endif
