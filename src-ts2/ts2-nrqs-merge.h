// The merge of the postings that several index keys gave for one query
// word into one posting per record carrying the union of its locations.
//
// A posting list is three parallel arrays of one length: record ids, handles
// of location arrays in a C_LOCATION_BUFFER (ts-fpst-locbuf.h) and location
// counts (0 .. 255). Locations are compared as plain 16-bit numbers.
//
// Invariants after a successful merge: the first *out_count slots hold
// record ids strictly ascending, each with a new location array of its
// distinct locations in ascending order (at most 255 of them); the input
// postings' location arrays stay in the buffer unchanged. A record's
// postings are taken in record order while the locations collected stay
// below 256; a posting that would reach 256 is dropped whole, so a record
// never carries a part of one key's locations.
#ifndef SRC_TS2_TS2_NRQS_MERGE_H
#define SRC_TS2_TS2_NRQS_MERGE_H

#include <stdint.h>

struct C_LOCATION_BUFFER;

// The most locations one merged posting carries.
#define NRQS_MERGE_MAX_LOCATIONS 255

// Merges the list in place. With fewer than 2 postings *out_count is the
// count and nothing changes. 0, or -1 with "cannot allocate %d bytes" (the
// scratch area) or the location buffer's failure; on failure the arrays
// hold a partly merged list and *out_count is not set.
int nrqs_merge_postings(char* msg, int32_t* record_ids, uint32_t* handles, uint8_t* counts,
                        C_LOCATION_BUFFER* locations, int32_t* out_count, int32_t count);

#endif
