// What the gateway page's files share: a bounded reader and a bounded
// writer of entry pieces, the name comparison and the corruption text.
#ifndef SRC_TS_TS_FTBL0_GWAY_INT_H
#define SRC_TS_TS_FTBL0_GWAY_INT_H

#include <stdint.h>
#include <string.h>

#include "src-ts/ts-ftbl0-gway.h"
#include "sys/sy-bytes.h"

// Equal but for the case of a-z.
bool gway_same_name(const char* a, const char* b);
// "gateway page corrupt (%d)." with the offset; -1.
int gway_corrupt(char* msg, int32_t at);

// Reads the pieces of one entry between at and end; a piece that does not
// lie whole inside sets bad, and every later read gives 0 or null.
struct GwayIn {
  const uint8_t* p;
  int32_t at, end;
  bool bad = false;
  GwayIn(const uint8_t* page, int32_t from, int32_t to) : p(page), at(from), end(to) {}
  int32_t i32() {
    if (bad || end - at < 4) return bad = true, 0;
    int32_t v = (int32_t)sy_get_le32(p + at);
    at += 4;
    return v;
  }
  // A stored text, NUL-terminated in place; *n its characters.
  const char* text(int32_t* n) {
    *n = 0;
    if (bad || end - at < 2) return bad = true, nullptr;
    int32_t len = sy_get_le16(p + at);
    if (len < 1 || len > end - at - 2 || p[at + 2 + len - 1] != 0) return bad = true, nullptr;
    const char* t = (const char*)p + at + 2;
    // A NUL inside would make the text shorter than its stored length.
    if ((int32_t)strnlen(t, (size_t)len) != len - 1) return bad = true, nullptr;
    at += 2 + len;
    *n = len - 1;
    return t;
  }
  // A count of items of at least `least` bytes each that the rest can hold.
  int32_t count(int32_t least) {
    int32_t n = i32();
    if (!bad && (n < 0 || (int64_t)n * least > end - at)) bad = true;
    return bad ? 0 : n;
  }
};

// Appends pieces to a page copy from at; a piece that would take the used
// length past GWAY_USED_MAX sets full and is not written.
struct GwayOut {
  uint8_t* p;
  int64_t at;
  bool full = false;
  GwayOut(uint8_t* page, int32_t from) : p(page), at(from) {}
  uint8_t* reserve(int64_t n) {
    if (full || at + n > GWAY_USED_MAX) return full = true, nullptr;
    uint8_t* r = p + at;
    at += n;
    return r;
  }
  void i32(int32_t v) {
    if (uint8_t* q = reserve(4)) sy_put_le32(q, (uint32_t)v);
  }
  // A null text is stored empty; no stored length is ever cut to 16 bits.
  void text(const char* s) {
    size_t n = s != nullptr ? strnlen(s, GWAY_PAGE_SIZE) : 0;
    if (n >= GWAY_PAGE_SIZE) {
      full = true;
      return;
    }
    uint8_t* q = reserve(2 + (int64_t)n + 1);
    if (q == nullptr) return;
    sy_put_le16(q, (uint16_t)(n + 1));
    memcpy(q + 2, s != nullptr ? s : "", n);
    q[2 + n] = 0;
  }
};

#endif
