// The gateway page's entries: walked, appended, removed and the Notes
// time rewritten in place (the format is in ts-ftbl0-gway.h).
#include <stdint.h>
#include <string.h>

#include "src-ts/ts-ftbl0-gway-int.h"
#include "src-ts/ts-ftbl0-gway.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

// Keeps a gateway page as a head followed by entries packed without gaps, each starting with its
// own length. Finding an entry means walking from the head by those lengths, so every step checks
// the bounds before it trusts the next offset. Appending builds the new entry on a copy and copies
// it back when it is complete; removing closes the gap; setting the time overwrites characters in
// place. Offsets returned by the find functions hold until an entry is removed. Names compare with
// A-Z folded to a-z, and other bytes must match exactly.
bool gway_same_name(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

int gway_corrupt(char* msg, int32_t at) { return sy_msg(msg, "gateway page corrupt (%d).", at); }

namespace {

// The used length counts from the start of the page, head included, so it is also the offset at
// which the next entry will go.
int32_t used_length(const uint8_t* page) { return (int32_t)sy_get_le32(page); }

// The bounds of the entry at `at` and the offset of its name text.
int entry_bounds(const uint8_t* page, char* msg, int32_t at, int32_t* end) {
  int32_t used = used_length(page);
  // This first test makes sure the four length bytes can be read. With exactly 10 bytes left it
  // passes, and the length test below then refuses the entry.
  if (at < GWAY_HEAD || at > used - 10) return gway_corrupt(msg, at);
  int32_t length = (int32_t)sy_get_le32(page + at);
  // The smallest entry has 11 bytes: 4 for the length, 4 for the type, 2 for the name's length and
  // 1 for the NUL of an empty name.
  if (length < 11 || length > used - at) return gway_corrupt(msg, at);
  *end = at + length;
  return 0;
}

// The name of the entry at `at` (inside the page, NUL-terminated).
int entry_name(const uint8_t* page, char* msg, int32_t at, const char** name) {
  int32_t end = 0;
  int r = entry_bounds(page, msg, at, &end);
  if (r < 0) return r;
  // Skips the length and the type. The name handed back points into the page itself and goes stale
  // when the page changes.
  GwayIn in(page, at + 8, end);
  int32_t n = 0;
  *name = in.text(&n);
  return in.bad ? gway_corrupt(msg, at) : 0;
}

// Appends the words of a definition to out, checking them as they go; the
// first missing or bad word fails with its message, a piece that does not
// fit sets out.full.
int put_body(GwayOut& out, char* msg, const char* name, int type, void* const* def) {
  // A definition is an array of pointer-sized words, some holding pointers and some plain
  // integers. These helpers pick the reading, and the type decides which one suits a position.
  auto number = [&](int i) { return (int64_t)(intptr_t)def[i]; };
  auto texts = [&](int i) { return (const char* const*)def[i]; };
  auto ints = [&](int i) { return (const int32_t*)def[i]; };
  auto count_of = [&](int i, int64_t* n) {
    *n = number(i);
    // The upper limit makes the later casts of the count to int32_t exact.
    if (*n < 0 || *n > INT32_MAX) return sy_msg(msg, "gateway '%s' count %lld invalid.", name, (long long)*n);
    return 0;
  };
  auto need = [&](int i, int64_t n) {
    // A null array is fine as long as its count is 0.
    return n > 0 && def[i] == nullptr ? sy_msg(msg, "gateway '%s' value %d missing.", name, i) : 0;
  };
  int64_t f = 0, m = 0, n = 0;
  if (type == GWAY_TYPE_FILE) {
    // Counts come before the arrays that depend on them, as the chain stops at the first failure
    // and need must see a checked count.
    if (count_of(4, &f) < 0 || count_of(8, &m) < 0 || need(3, f) < 0 || need(5, m) < 0 || need(6, m) < 0 ||
        need(7, m) < 0)
      return -1;
    out.text((const char*)def[2]);
    out.i32((int32_t)f);
    // Stopping at full bounds the loop by the page, however large the count is. With m = 2 the
    // marks 0 and 1 pass; with m = 0 a single mark is refused.
    for (int64_t i = 0; i < f && !out.full; i++) {
      int32_t mark = ints(3)[i];
      // The description and the document storing index the marks by it.
      if (mark < 0 || mark >= m)
        return sy_msg(msg, "gateway '%s' mark number %d out of range (%lld).", name, mark, (long long)m);
      out.i32(mark);
    }
    out.i32((int32_t)m);
    for (int64_t i = 0; i < m && !out.full; i++) {
      out.text(texts(5)[i]);
      out.text(texts(6)[i]);
      out.i32(ints(7)[i]);
    }
    out.i32((int32_t)number(9));
    return 0;
  }
  if (type == GWAY_TYPE_NOTES) {
    const char* time = (const char*)def[2];
    // The width is fixed at creation because gway_page_set_time later overwrites the text in place
    // and cannot make it longer.
    if (time == nullptr || strlen(time) != GWAY_TIME_WIDTH)
      return sy_msg(msg, "gateway '%s' last-update time must have %d characters.", name, GWAY_TIME_WIDTH);
    if (count_of(4, &n) < 0 || need(5, n) < 0 || need(6, n) < 0) return -1;
    out.text(time);
    out.text((const char*)def[3]);
    out.i32((int32_t)n);
    for (int64_t i = 0; i < n && !out.full; i++) {
      out.text(texts(5)[i]);
      out.text(texts(6)[i]);
    }
    return 0;
  }
  if (count_of(3, &n) < 0 || need(4, n) < 0 || need(5, n) < 0 || need(6, n) < 0) return -1;
  out.text((const char*)def[2]);
  out.i32((int32_t)n);
  // Each item is written as text, number, text, the order in which decode_body reads it back.
  for (int64_t i = 0; i < n && !out.full; i++) {
    out.text(texts(4)[i]);
    out.i32(ints(5)[i]);
    out.text(texts(6)[i]);
  }
  return 0;
}

}  // namespace

void gway_page_init(uint8_t* page) {
  memset(page, 0, GWAY_PAGE_SIZE);
  sy_put_le32(page, GWAY_HEAD);
  sy_put_le32(page + 8, (uint32_t)-1);
}

int gway_page_count(const uint8_t* page, char* msg, int32_t* count) {
  *count = 0;
  int32_t used = used_length(page), n = (int32_t)sy_get_le32(page + 4);
  // Dividing by the smallest entry size rejects impossible counts before a walk starts: 25 bytes
  // after the head can hold at most two entries.
  if (used < GWAY_HEAD || used > GWAY_USED_MAX || n < 0 || n > (used - GWAY_HEAD) / 11) return gway_corrupt(msg, 0);
  *count = n;
  return 0;
}

// Gives 0 with the offset, 1 when the name is absent, or a negative result for a damaged page; at
// is -1 unless the name is found.
int gway_page_find(const uint8_t* page, char* msg, const char* name, int32_t* at) {
  *at = -1;
  int32_t count = 0;
  int r = gway_page_count(page, msg, &count);
  if (r < 0) return r;
  int32_t p = GWAY_HEAD;
  for (int32_t i = 0; i < count; i++) {
    const char* stored = nullptr;
    if ((r = entry_name(page, msg, p, &stored)) < 0) return r;
    if (gway_same_name(stored, name)) {
      *at = p;
      return 0;
    }
    // entry_name has just checked this length as at least 11 and inside the used part, so the walk
    // moves forward.
    p += (int32_t)sy_get_le32(page + p);
  }
  return 1;
}

// Numbers start at 0 and follow the page order, so removing an entry lowers the number of those
// behind it.
int gway_page_find_no(const uint8_t* page, char* msg, int32_t number, int32_t* at) {
  *at = -1;
  int32_t count = 0;
  int r = gway_page_count(page, msg, &count);
  if (r < 0) return r;
  if (number < 0 || number >= count) return sy_msg(msg, "%d out of gateway range(%d).", number, count);
  int32_t p = GWAY_HEAD, end = 0;
  for (int32_t i = 0; i < number; i++) {
    if ((r = entry_bounds(page, msg, p, &end)) < 0) return r;
    p = end;
  }
  // The entry itself is checked too, not just those passed on the way, before its offset is handed
  // out.
  if ((r = entry_bounds(page, msg, p, &end)) < 0) return r;
  *at = p;
  return 0;
}

// Does not look for an entry of the same name; a caller that wants unique names has to run
// gway_page_find first.
int gway_page_append(uint8_t* page, char* msg, const char* name, int type, void* const* def, int words) {
  int32_t count = 0;
  int r = gway_page_count(page, msg, &count);
  if (r < 0) return r;
  if (name == nullptr || def == nullptr) return sy_msg(msg, "no gateway definition given.");
  if (type < 0 || type > GWAY_TYPE_LAST) return sy_msg(msg, "gateway '%s' type unknown.", name);
  if (words != (type == GWAY_TYPE_FILE ? GWAY_WORDS_FILE : GWAY_WORDS_DB))
    return sy_msg(msg, "gateway arg count not correct (%d).", words);
  if (strlen(name) > GWAY_NAME_MAX) return sy_msg(msg, "gateway name too long (%d, %d).", (int)strlen(name), GWAY_NAME_MAX);
  // The operation's name and type choose the duplicate test and the
  // layout; a definition whose own words say otherwise would be stored
  // under one layout and read back under another.
  const char* own = (const char*)def[1];
  if ((intptr_t)def[0] != type || own == nullptr || !gway_same_name(own, name))
    return sy_msg(msg, "gateway '%s' definition does not match its name and type (%d).", name, type);
  uint8_t copy[GWAY_PAGE_SIZE];
  // Everything is written to the copy, so a bad word or a full page halfway leaves the caller's
  // page unchanged.
  memcpy(copy, page, sizeof copy);
  int32_t start = used_length(page);
  GwayOut out(copy, start);
  out.i32(0);  // the entry length, written last
  out.i32(type);
  out.text(own);
  if ((r = put_body(out, msg, name, type, def)) < 0) return r;
  if (out.full) return sy_msg(msg, "too many gateways created");
  // The length is known once the body is written, so the 0 placed at start is replaced here.
  sy_put_le32(copy + start, (uint32_t)(out.at - start));
  sy_put_le32(copy, (uint32_t)out.at);
  sy_put_le32(copy + 4, (uint32_t)(count + 1));
  memcpy(page, copy, sizeof copy);
  return 0;
}

int gway_page_remove(uint8_t* page, char* msg, int32_t at) {
  int32_t count = 0, end = 0;
  int r = gway_page_count(page, msg, &count);
  if (r < 0 || (r = entry_bounds(page, msg, at, &end)) < 0) return r;
  int32_t used = used_length(page);
  // With 100 bytes used and an entry at 60..79, bytes 80..99 move down to 60, the freed 80..99 are
  // zeroed and the used length becomes 80.
  memmove(page + at, page + end, (size_t)(used - end));
  memset(page + used - (end - at), 0, (size_t)(end - at));
  sy_put_le32(page, (uint32_t)(used - (end - at)));
  sy_put_le32(page + 4, (uint32_t)(count - 1));
  return 0;
}

int gway_page_set_time(uint8_t* page, char* msg, int32_t at, const char* name, const char* time) {
  int32_t end = 0;
  int r = entry_bounds(page, msg, at, &end);
  if (r < 0) return r;
  // Starts at the type, just behind the length; reading the type and the name brings the reader to
  // the time text.
  GwayIn in(page, at + 4, end);
  int32_t type = in.i32(), n = 0;
  in.text(&n);
  if (in.bad) return gway_corrupt(msg, at);
  if (type != GWAY_TYPE_NOTES) return sy_msg(msg, "gateway '%s' doesn't support an update.", name);
  // Remembers where the time's 2-byte length stands, since reading the text moves the reader past
  // it.
  int32_t place = in.at, width = 0;
  in.text(&width);
  if (in.bad) return gway_corrupt(msg, at);
  // The time is rewritten in place, so it keeps the stored width.
  size_t given = time != nullptr ? strlen(time) : 0;
  if (given > (size_t)width)
    return sy_msg(msg, "gateway '%s' last-update time longer than %d characters.", name, width);
  uint8_t* p = page + place + 2;
  memcpy(p, time != nullptr ? time : "", given);
  // A shorter time is filled up with the character '0': "12" in a stored width of 4 becomes
  // "1200". The length bytes and the NUL stay untouched.
  memset(p + given, '0', (size_t)width - given);
  return 0;
}
