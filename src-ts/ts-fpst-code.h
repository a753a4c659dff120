// Byte forms of posting lists: rowid parts, chain record headers, the
// encoded post T_POST_ENTRY with its location part, and the walkers that
// pack, decode and mark posts inside one data area. Everything here works on
// caller buffers, allocates nothing and takes no lock.
//
// Rowid part of a post on a posting page (big-endian):
//
//   full form, 4 bytes   1 D rrrrrr rrrrrrrr rrrrrrrr rrrrrrrr
//                        bit 31 set, bit 30 deleted mark, bits 0-29 rowid
//   delta form, 2 bytes  0 D dddddd dddddddd
//                        bit 15 clear, bit 14 deleted mark, bits 0-13 the
//                        rowid minus the previous post's rowid (0..16382)
//
// Post type 0 follows the rowid part with the location part: the count byte
// (bits 0-3 location count, bits 4-6 markup class) and the location deltas.
// Free room at the end of a data area is 0xFF; posts end where fewer than
// the smallest post's bytes remain or every remaining byte is 0xFF.
//
// Chain record header (16 bytes, little-endian):
//
//   0   4   NEXT      next full page of the ring / last full page (tail) /
//                     -1 (overflow record)
//   4   4   SKIP      first page of the next run, -1 elsewhere
//   8   4   OVERFLOW  page id of the record continuing this one's data
//   12  2             its slot; page and slot all 0xFF when none
//   14  2             written 0, never read
//   16      data area, up to 4048 bytes
//
// T_POST_ENTRY (the insert path's form of one post of type 0):
//
//   0   4   rowid | 0x80000000, little-endian
//   4   1   count byte: bits 0-3 locations, bits 4-6 markup class
//   5   n   location deltas: 0..127 one byte; 128..32767 two bytes
//           (delta >> 8 | 0x80, delta & 0xFF)
//   5+n     zero bytes up to offset 7 when n < 3
#ifndef SRC_TS_TS_FPST_CODE_H
#define SRC_TS_TS_FPST_CODE_H

#include <stddef.h>
#include <stdint.h>

#include "sys/sy-bytes.h"

#define FPST_AREA_SIZE 4048
#define FPST_CHAIN_HEADER 16
#define FPST_FULL_RECORD 4064
#define FPST_RUN_START (-100000)
#define FPST_DELTA_MAX 16382
#define FPST_ROWID_MASK 0x3FFFFFFF
#define FPST_FULL_BIT 0x80
#define FPST_DELETED_BIT 0x40
#define FPST_MAX_LOCATIONS 15
#define FPST_ENTRY_MAX 35
#define FPST_INLINE_BYTES 8
// Locations deltas above this do not fit the two-byte field.
#define FPST_LOC_DELTA_MAX 32767

// Post types of an index.
enum { FPST_TYPE_TEXT = 0, FPST_TYPE_ROWID = 1, FPST_TYPE_UNIQUE = 2 };

struct T_CHAIN_HEADER {
  int32_t next;
  int32_t skip;
  int32_t overflow_page;
  int16_t overflow_slot;
};

void fpst_put_chain_header(uint8_t* out, const T_CHAIN_HEADER* h);
void fpst_get_chain_header(const uint8_t* in, T_CHAIN_HEADER* h);

// The smallest post in a data area: 4 for post type 0, 2 otherwise.
int fpst_min_post_size(int post_type);

// Writes the rowid part of rowid after *prev (delta form when 0 <= delta <=
// 16382, else full form), sets *prev to rowid and returns the bytes written.
// Inline: every post a writer packs passes here.
static inline int fpst_put_rowid_part(uint8_t* out, int32_t rowid, int32_t* prev) {
  const int64_t delta = (int64_t)rowid - *prev;
  *prev = rowid;
  if (delta >= 0 && delta <= FPST_DELTA_MAX) {
    sy_put_be16(out, (uint16_t)delta);
    return 2;
  }
  sy_put_be32(out, ((uint32_t)rowid & FPST_ROWID_MASK) | 0x80000000u);
  return 4;
}
// Reads a rowid part of at most remain bytes; *rowid accumulates from *prev
// (deleted posts included), *deleted gets the mark. Bytes read, or -1 when
// the part runs past remain.
int fpst_get_rowid_part(const uint8_t* in, int remain, int32_t* prev, int32_t* rowid, int* deleted);
// 1 when no post starts at the position: fewer bytes remain than the
// shortest post takes (3 for type 0: a delta and an empty count byte; 2
// otherwise), or every remaining byte is 0xFF.
int fpst_area_ended(const uint8_t* p, int remain, int post_type);

// One decoded post of a data area. loc points at the deltas (type 0) and
// loc_len is their byte count.
struct T_AREA_POST {
  int32_t rowid;
  int deleted;
  int offset;  // of the post's first byte in the area
  int count;
  int klass;
  const uint8_t* loc;
  int loc_len;
};
// Steps to the next post from *pos: 0 with a post, 1 at the end of the
// posts, -1 with "post data corrupt at offset %d." when a post runs past the
// area. *prev carries the run's rowid (start it at FPST_RUN_START).
int fpst_next_area_post(char* msg, int post_type, const uint8_t* area, int length, int* pos, int32_t* prev,
                        T_AREA_POST* post);
// Byte length of a location part that starts at p with count deltas, or -1
// when it runs past remain.
int fpst_location_bytes(const uint8_t* p, int remain, int count);

// Packs posts into area from a fresh run (the previous rowid starts at
// FPST_RUN_START, so the first post takes the full form). Post i is rowids[i]
// (bits 30 and 31 cleared) followed, when locs is given (post type 0), by
// its location part: lens[i] bytes at locs[i], the count byte first. A post
// is packed while its rowid part in the form it takes (2 or 4 bytes) and
// its location bytes still fit in room: a full area of delta posts keeps
// its last one rather than two spare bytes. *used gets the bytes
// written and *packed (may be null) the posts packed, which is also the
// result. The fill of the area's rest is the caller's.
int fpst_pack_rowid_posts(const int32_t* rowids, const uint8_t* const* locs, const int* lens, int count,
                          uint8_t* area, int room, int* used, int* packed);
// Decodes the posts of one data area of `length` bytes (the end rule of
// fpst_area_ended; with_locations for post type 0) into rowids and, when
// locs/lens are given, each post's location part (count byte and deltas,
// pointing into area). Posts with the deleted mark are passed over (their
// delta still counts). Stops at capacity posts. *posts gets the posts
// kept. 0, or -1 with "post data corrupt at offset %d." for a post that
// runs past the area.
int fpst_unpack_posts(char* msg, int with_locations, const uint8_t* area, int length, int32_t* rowids,
                      const uint8_t** locs, int* lens, int capacity, int* posts);

// Sets the deleted mark of each post whose rowid is in the ascending list;
// *marked counts posts newly marked (a post already marked is not counted).
// 0, or -1 when the area is corrupt.
int fpst_mark_rowids_in_area(char* msg, int post_type, uint8_t* area, int length, const int32_t* rowids,
                             int count, int* marked);

// ---- T_POST_ENTRY ------------------------------------------------------
// Builds an entry of rowid and up to 15 locations (more are dropped) in out
// (at least FPST_ENTRY_MAX bytes); *length gets 5 + n. Locations must not
// descend: "location number sequence error (%d, %d)" and -1. A delta that
// does not fit the two-byte field ends the location part there: the post
// keeps the locations before it rather than a wrong position.
int fpst_encode_post(char* msg, int32_t rowid, int count, int klass, const uint16_t* locations, uint8_t* out,
                     int* length);
// Decodes an entry; every out argument may be null. locations must hold the
// entry's count of values.
void fpst_decode_post(const uint8_t* entry, int32_t* rowid, int* count, int* klass, uint16_t* locations);
// Decodes count location deltas from p into locations (16-bit sums);
// returns the bytes used.
int fpst_decode_locations(const uint8_t* p, int count, uint16_t* locations);
// Encodes count locations as deltas (no order check, no cap) into out;
// returns the bytes written.
int fpst_encode_locations(const uint16_t* locations, int count, uint8_t* out);
// 5 plus the location bytes of the entry.
int post_entry_length(const uint8_t* entry);
// Entry length minus the four rowid bytes.
int post_entry_tail_length(const uint8_t* entry);
void post_entry_count_class(const uint8_t* entry, int* count, int* klass);
// Takes an entry apart without decoding the locations; rowid bytes copied as
// they stand.
void fpst_entry_parts(const uint8_t* entry, uint32_t* rowid_bytes, int* count, int* klass, const uint8_t** loc,
                      int* loc_len, int* length);
// Reverses the four rowid bytes in place (little-endian entry <-> the
// big-endian full form of a single record).
void fpst_swap_rowid(uint8_t* entry);
// Packs consecutive entries into on-page posts after *prev; stops before an
// entry whose 5 + n bytes would pass room. *consumed/*produced get the
// bytes; the result is the number of posts packed.
int fpst_pack_entries(const uint8_t* entries, int length, int* consumed, uint8_t* area, int room, int* produced,
                      int32_t* prev);

// Inline heads: the rowid of an inline post-entry head (word 0 & 0x7fffffff)
// and of an inline rowid head (& 0x3fffffff).
static inline int32_t fpst_inline_entry_rowid(int32_t w0) { return w0 & 0x7fffffff; }
static inline int32_t fpst_inline_rowid(int32_t w0) { return w0 & FPST_ROWID_MASK; }
// The 4-byte post of a rowid: rowid | 0x80000000, little-endian.
void fpst_post_of_rowid(uint8_t* out, int32_t rowid);
// Bytes of a type 1 or 2 post before it is encoded (fpst_post_of_rowid).
static inline int fpst_rowid_post_size(void) { return 4; }

#endif
