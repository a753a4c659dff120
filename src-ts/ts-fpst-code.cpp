// Byte forms of posting lists; see ts-fpst-code.h for the pictures.
#include "src-ts/ts-fpst-code.h"

#include <string.h>

#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

void fpst_put_chain_header(uint8_t* out, const T_CHAIN_HEADER* h) {
  sy_put_le32(out, (uint32_t)h->next);
  sy_put_le32(out + 4, (uint32_t)h->skip);
  sy_put_le32(out + 8, (uint32_t)h->overflow_page);
  sy_put_le16(out + 12, (uint16_t)h->overflow_slot);
  sy_put_le16(out + 14, 0);
}

void fpst_get_chain_header(const uint8_t* in, T_CHAIN_HEADER* h) {
  h->next = (int32_t)sy_get_le32(in);
  h->skip = (int32_t)sy_get_le32(in + 4);
  h->overflow_page = (int32_t)sy_get_le32(in + 8);
  // The cast to a signed 16-bit value turns a stored 0xFFFF back into -1, the mark for no overflow
  // record.
  h->overflow_slot = (int16_t)sy_get_le16(in + 12);
}

// Not the end test of a walk: fpst_area_ended lets a text post begin with 3 bytes left, one fewer
// than this 4.
int fpst_min_post_size(int post_type) { return post_type == FPST_TYPE_TEXT ? 4 : 2; }

// The forms are told apart by the first byte, which is the high byte of the big-endian value.
// *prev moves for deleted posts too, because the next delta was taken from them. With *prev 100,
// bytes 40 05 give rowid 105 with the mark set.
int fpst_get_rowid_part(const uint8_t* in, int remain, int32_t* prev, int32_t* rowid, int* deleted) {
  if (remain < 2) return -1;
  *deleted = (in[0] & FPST_DELETED_BIT) != 0;
  if (in[0] & FPST_FULL_BIT) {
    if (remain < 4) return -1;
    *rowid = (int32_t)(sy_get_be32(in) & FPST_ROWID_MASK);
    *prev = *rowid;
    return 4;
  }
  *rowid = *prev + (int32_t)(sy_get_be16(in) & 0x3FFF);
  *prev = *rowid;
  return 2;
}

int fpst_area_ended(const uint8_t* p, int remain, int post_type) {
  // A text post without locations in the delta form is 3 bytes: ending the
  // posts at fewer than 4 would drop such a post at the end of a record.
  if (remain < (post_type == FPST_TYPE_TEXT ? 3 : 2)) return 1;
  // A first byte of 0xFF proves nothing alone: a deleted full-form post with a rowid from
  // 0x3F000000 up starts with it as well, so the whole rest must be fill.
  for (int i = 0; i < remain; i++)
    if (p[i] != 0xFF) return 0;
  return 1;
}

int fpst_location_bytes(const uint8_t* p, int remain, int count) {
  int n = 0;
  for (int i = 0; i < count; i++) {
    // This test guards the read of p[n]; a two-byte delta cut after its first byte is caught by
    // the final comparison. Bytes 05 81 00 with count 2 take 3 bytes, and with remain 2 the result
    // is -1.
    if (n >= remain) return -1;
    n += (p[n] & 0x80) ? 2 : 1;
  }
  return n <= remain ? n : -1;
}

// *pos moves only when a post is returned. After -1 it still names the bad post while *prev may
// already have advanced, so the walk cannot be resumed from there.
int fpst_next_area_post(char* msg, int post_type, const uint8_t* area, int length, int* pos, int32_t* prev,
                        T_AREA_POST* post) {
  int at = *pos;
  // A text post that starts FPST_ENTRY_MAX bytes or more before the end
  // cannot run past it, and one whose first byte is not fill cannot be the
  // fill: the usual post is decoded without the checks below (every merge
  // and every deletion mark steps over a page's posts here).
  if (post_type == FPST_TYPE_TEXT && at <= length - FPST_ENTRY_MAX && area[at] != 0xFF) {
    // The bound of 35 bytes is a 4-byte rowid part, the count byte and 15 deltas of two bytes
    // each.
    const uint8_t* p = area + at;
    const uint8_t b0 = p[0];
    int n = 2;
    if (b0 & FPST_FULL_BIT) {
      *prev = (int32_t)(sy_get_be32(p) & FPST_ROWID_MASK);
      n = 4;
    } else {
      *prev += (int32_t)(((b0 << 8) | p[1]) & 0x3FFF);
    }
    post->offset = at;
    post->rowid = *prev;
    post->deleted = (b0 & FPST_DELETED_BIT) != 0;
    const uint8_t cb = p[n];
    post->count = cb & 15;
    post->klass = (cb >> 4) & 7;
    const uint8_t* loc = p + n + 1;
    int lb = 0;
    // The top bit of a delta's first byte is its extra length, so each step adds 1 or 2.
    for (int i = 0; i < post->count; i++) lb += 1 + (loc[lb] >> 7);
    post->loc = loc;
    post->loc_len = lb;
    *pos = at + n + 1 + lb;
    return 0;
  }
  if (at >= length || fpst_area_ended(area + at, length - at, post_type)) return 1;
  post->offset = at;
  int n = fpst_get_rowid_part(area + at, length - at, prev, &post->rowid, &post->deleted);
  if (n < 0) return sy_msg(msg, "post data corrupt at offset %d.", at);
  at += n;
  post->count = 0;
  post->klass = 0;
  post->loc = nullptr;
  post->loc_len = 0;
  if (post_type == FPST_TYPE_TEXT) {
    // A full-form rowid in the last 4 bytes passes the end test but leaves no count byte to read.
    if (at >= length) return sy_msg(msg, "post data corrupt at offset %d.", post->offset);
    post->count = area[at] & 15;
    post->klass = (area[at] >> 4) & 7;
    at++;
    int lb = fpst_location_bytes(area + at, length - at, post->count);
    if (lb < 0) return sy_msg(msg, "post data corrupt at offset %d.", post->offset);
    post->loc = area + at;
    post->loc_len = lb;
    at += lb;
  }
  *pos = at;
  return 0;
}

int fpst_pack_rowid_posts(const int32_t* rowids, const uint8_t* const* locs, const int* lens, int count,
                          uint8_t* area, int room, int* used, int* packed) {
  // The start value lies so far below 0 that even rowid 0 has a delta of 100000, beyond the delta
  // form, so every area can be decoded without its predecessor.
  int32_t prev = FPST_RUN_START;
  int at = 0, i = 0;
  for (; i < count; i++) {
    int loc_len = locs ? lens[i] : 0;
    int64_t delta = (int64_t)(rowids[i] & FPST_ROWID_MASK) - prev;
    // Must choose the same form as fpst_put_rowid_part, since room is tested before anything is
    // written or prev moves. After rowid 5, rowid 16387 (delta 16382) takes 2 bytes, while 16388
    // or a smaller rowid takes 4.
    int need = (delta >= 0 && delta <= FPST_DELTA_MAX) ? 2 : 4;
    if (loc_len < 0 || at + need + loc_len > room) break;
    at += fpst_put_rowid_part(area + at, rowids[i] & FPST_ROWID_MASK, &prev);
    if (loc_len > 0) memcpy(area + at, locs[i], (size_t)loc_len);
    at += loc_len;
  }
  *used = at;
  if (packed) *packed = i;
  return i;
}

int fpst_unpack_posts(char* msg, int with_locations, const uint8_t* area, int length, int32_t* rowids,
                      const uint8_t** locs, int* lens, int capacity, int* posts) {
  int type = with_locations ? FPST_TYPE_TEXT : FPST_TYPE_ROWID;
  int pos = 0, n = 0;
  int32_t prev = FPST_RUN_START;
  T_AREA_POST p{};
  *posts = 0;
  // A full output ends the loop without looking further, so *posts equal to capacity does not tell
  // whether posts remain. On failure *posts stays 0, although the arrays may be partly filled.
  while (n < capacity) {
    int rc = fpst_next_area_post(msg, type, area, length, &pos, &prev, &p);
    if (rc < 0) return -1;
    if (rc == 1) break;
    if (p.deleted) continue;
    rowids[n] = p.rowid;
    // The count byte sits directly before the deltas; stepping back over it gives the form that
    // fpst_pack_rowid_posts takes.
    if (locs) locs[n] = with_locations ? p.loc - 1 : nullptr;
    if (lens) lens[n] = with_locations ? p.loc_len + 1 : 0;
    n++;
  }
  *posts = n;
  return 0;
}

// Merges two ascending sequences in one pass, so the area's posts must ascend as well. k stays on
// a matched rowid, so a repeated post of it is marked too. On failure the posts before the corrupt
// one remain marked and counted.
int fpst_mark_rowids_in_area(char* msg, int post_type, uint8_t* area, int length, const int32_t* rowids,
                             int count, int* marked) {
  int pos = 0, k = 0;
  int32_t prev = FPST_RUN_START;
  T_AREA_POST p{};
  *marked = 0;
  while (k < count) {
    int rc = fpst_next_area_post(msg, post_type, area, length, &pos, &prev, &p);
    if (rc < 0) return -1;
    if (rc == 1) break;
    while (k < count && rowids[k] < p.rowid) k++;
    if (k < count && rowids[k] == p.rowid && !(area[p.offset] & FPST_DELETED_BIT)) {
      // Both forms keep the mark in bit 6 of their first byte, and setting it changes neither
      // length nor rowid, so the walk goes on undisturbed.
      area[p.offset] |= FPST_DELETED_BIT;
      (*marked)++;
    }
  }
  return 0;
}

// ---- T_POST_ENTRY ------------------------------------------------------

static int put_location_delta(uint8_t* out, uint32_t delta) {
  if (delta <= 127) {
    out[0] = (uint8_t)delta;
    return 1;
  }
  // The flag takes the top bit, which leaves 15 bits for the delta: 300 (0x012C) becomes 81 2C.
  out[0] = (uint8_t)((delta >> 8) | 0x80);
  out[1] = (uint8_t)(delta & 0xFF);
  return 2;
}

int fpst_encode_post(char* msg, int32_t rowid, int count, int klass, const uint16_t* locations, uint8_t* out,
                     int* length) {
  if (count > FPST_MAX_LOCATIONS) count = FPST_MAX_LOCATIONS;
  if (count < 0) count = 0;
  sy_put_le32(out, (uint32_t)rowid | 0x80000000u);
  int n = 0, kept = 0;
  for (int i = 0; i < count; i++) {
    uint32_t delta = locations[i];
    if (i > 0) {
      if (locations[i - 1] > locations[i])
        return sy_msg(msg, "location number sequence error (%d, %d)", locations[i - 1], locations[i]);
      delta = (uint32_t)(locations[i] - locations[i - 1]);
    }
    // A delta past the field would decode as another position; the post
    // keeps only the locations that can be told exactly. The order check
    // still covers the locations after it.
    if (kept < i || delta > FPST_LOC_DELTA_MAX) continue;
    n += put_location_delta(out + 5 + n, delta);
    kept++;
  }
  // Written after the loop because kept may be below count: locations 10, 20, 40000 keep two, as
  // the last delta of 39980 does not fit.
  out[4] = (uint8_t)((klass << 4) | kept);
  for (int i = 5 + n; i < FPST_INLINE_BYTES; i++) out[i] = 0;
  *length = 5 + n;
  return 0;
}

// Has no bound of its own, so p must hold the complete location part.
int fpst_decode_locations(const uint8_t* p, int count, uint16_t* locations) {
  int n = 0;
  uint16_t prev = 0;
  for (int i = 0; i < count; i++) {
    uint16_t delta;
    if (p[n] & 0x80) {
      delta = (uint16_t)(((p[n] << 8) & 0x7FFF) | p[n + 1]);
      n += 2;
    } else {
      delta = p[n];
      n += 1;
    }
    prev = (uint16_t)(i == 0 ? delta : prev + delta);
    if (locations) locations[i] = prev;
  }
  return n;
}

int fpst_encode_locations(const uint16_t* locations, int count, uint8_t* out) {
  int n = 0;
  for (int i = 0; i < count; i++) {
    uint32_t delta = i == 0 ? locations[0] : (uint16_t)(locations[i] - locations[i - 1]);
    n += put_location_delta(out + n, delta);
  }
  return n;
}

void fpst_decode_post(const uint8_t* entry, int32_t* rowid, int* count, int* klass, uint16_t* locations) {
  if (rowid) *rowid = (int32_t)(sy_get_le32(entry) & 0x7FFFFFFF);
  int c = entry[4] & 15;
  if (count) *count = c;
  if (klass) *klass = (entry[4] >> 4) & 7;
  if (locations) fpst_decode_locations(entry + 5, c, locations);
}

int post_entry_length(const uint8_t* entry) {
  // Fifteen deltas take at most 30 bytes, so the bound never yields -1 here. Zero padding is not
  // counted: an entry without locations has length 5, not 8.
  return 5 + fpst_location_bytes(entry + 5, 2 * FPST_MAX_LOCATIONS, entry[4] & 15);
}

int post_entry_tail_length(const uint8_t* entry) { return post_entry_length(entry) - 4; }

void post_entry_count_class(const uint8_t* entry, int* count, int* klass) {
  *count = entry[4] & 15;
  *klass = (entry[4] >> 4) & 7;
}

void fpst_entry_parts(const uint8_t* entry, uint32_t* rowid_bytes, int* count, int* klass, const uint8_t** loc,
                      int* loc_len, int* length) {
  uint32_t rb;
  // Copied in memory order without asking for alignment, so the value is not a decoded rowid.
  memcpy(&rb, entry, 4);
  if (rowid_bytes) *rowid_bytes = rb;
  int c = entry[4] & 15;
  if (count) *count = c;
  if (klass) *klass = (entry[4] >> 4) & 7;
  int n = fpst_location_bytes(entry + 5, 2 * FPST_MAX_LOCATIONS, c);
  if (loc) *loc = entry + 5;
  if (loc_len) *loc_len = n;
  if (length) *length = 5 + n;
}

// Rowid 5 goes from 05 00 00 80 to 80 00 00 05, which brings the flag bit to the front; a second
// call restores the entry.
void fpst_swap_rowid(uint8_t* entry) {
  uint8_t t = entry[0];
  entry[0] = entry[3];
  entry[3] = t;
  t = entry[1];
  entry[1] = entry[2];
  entry[2] = t;
}

// Entries must follow each other at their exact lengths, without padding. *prev moves only for
// packed posts, and a caller goes on at entries + *consumed after a stop.
int fpst_pack_entries(const uint8_t* entries, int length, int* consumed, uint8_t* area, int room, int* produced,
                      int32_t* prev) {
  int in = 0, out = 0, posts = 0;
  while (in + 5 <= length) {
    const uint8_t* e = entries + in;
    int elen = post_entry_length(e);
    // Room for the four-byte form is kept even when two bytes will do, so a
    // packed run never depends on its predecessor to fit.
    if (elen < 5 || in + elen > length || out + elen > room) break;
    int32_t rowid = (int32_t)(sy_get_le32(e) & FPST_ROWID_MASK);
    out += fpst_put_rowid_part(area + out, rowid, prev);
    // The count byte and deltas have the same form in an entry and on a page, so only the rowid
    // part is encoded anew.
    memcpy(area + out, e + 4, (size_t)(elen - 4));
    out += elen - 4;
    in += elen;
    posts++;
  }
  *consumed = in;
  *produced = out;
  return posts;
}

void fpst_post_of_rowid(uint8_t* out, int32_t rowid) { sy_put_le32(out, (uint32_t)rowid | 0x80000000u); }
