// The text reader; see mk-reader.h.
#include "keywords/mk-reader.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "keywords/mk-kind.h"

namespace {

const int32_t kBlockSize = 0x20000;

// The next byte of the source, -1 at the end.
int next_byte(mardok_reader* r) {
  if (r->stream >= r->length) return -1;
  if (r->fd < 0) return r->text[r->stream++];
  if (r->fidx >= r->fill) {
    ssize_t n = read(r->fd, r->fbuf, sizeof r->fbuf);
    if (n <= 0) {
      // The file is shorter than it was: its end is the input's end.
      r->length = r->stream;
      return -1;
    }
    r->fill = (int32_t)n;
    r->fidx = 0;
  }
  r->stream++;
  return r->fbuf[r->fidx++];
}

// Gives back the byte just taken (only ever one, right after taking it).
void unread_byte(mardok_reader* r) {
  r->stream--;
  if (r->fd >= 0) r->fidx--;
}

uint32_t decode_ksc(mardok_reader* r) {
  int b = next_byte(r);
  if (b < 0) return MARDOK_END;
  if (b < 0x80) return (uint32_t)b;
  int t = next_byte(r);
  if (t < 0) return (uint32_t)b;
  return (uint32_t)(b * 256 + t);
}

uint32_t decode_utf8(mardok_reader* r) {
  int b = next_byte(r);
  if (b < 0) return MARDOK_END;
  if (b < 0x80) return (uint32_t)b;
  int need;
  uint32_t cp;
  // The second byte's range rules out overlong forms, surrogates and code
  // points past U+10FFFF before anything more is taken.
  int lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2, cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3, cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0xFFFD;  // continuation byte, C0, C1 or F5-FF as a lead
  }
  for (int i = 0; i < need; i++) {
    int c = next_byte(r);
    if (c < 0) return 0xFFFD;
    if (c < (i == 0 ? lo : 0x80) || c > (i == 0 ? hi : 0xBF)) {
      unread_byte(r);
      return 0xFFFD;
    }
    cp = (cp << 6) | (uint32_t)(c & 0x3F);
  }
  return cp;
}

void push_back(mardok_reader* r, uint32_t code, int len) {
  if (code == MARDOK_END || r->n_pushed >= 5) return;
  r->pushed[r->n_pushed] = code;
  r->pushed_len[r->n_pushed] = (uint8_t)len;
  r->n_pushed++;
  r->pos -= len;
}

// The character at p of a UTF-8 string with four bytes or more left, when
// it is ASCII or a well-formed 2- or 3-byte sequence (its length in *len),
// else MARDOK_END: the decoders above then read it. The same codes as
// decode_utf8 gives for these sequences.
inline uint32_t utf8_at(const uint8_t* p, int* len) {
  uint32_t b = p[0];
  if (b < 0x80) {
    *len = 1;
    return b;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    if ((p[1] & 0xC0) != 0x80) return MARDOK_END;
    *len = 2;
    return (b & 0x1F) << 6 | (p[1] & 0x3F);
  }
  if (b >= 0xE0 && b <= 0xEF) {
    uint32_t lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    if (p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80) return MARDOK_END;
    *len = 3;
    return (b & 0x0F) << 12 | (uint32_t)(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
  }
  return MARDOK_END;
}

// The character at p of a code page 949 string with two bytes or more left
// (its length in *len): the same codes as decode_ksc gives.
inline uint32_t ksc_at(const uint8_t* p, int* len) {
  uint32_t b = p[0];
  *len = b < 0x80 ? 1 : 2;
  return b < 0x80 ? b : b * 256 + p[1];
}

// The bytes the two functions above need left in the text.
inline int64_t direct_tail(const mardok_reader* r) { return r->charset == 1 ? 2 : 4; }

// A string source's next character when the direct decoders above can take
// it (taken, with its length in *len), else MARDOK_END with nothing taken.
uint32_t decode_utf8_direct(mardok_reader* r, int* len) {
  if (r->fd >= 0 || r->length - r->stream < 4) return MARDOK_END;
  uint32_t c = utf8_at(r->text + r->stream, len);
  if (c != MARDOK_END) r->stream += *len;
  return c;
}

uint32_t decode_ksc_direct(mardok_reader* r, int* len) {
  if (r->fd >= 0 || r->length - r->stream < 2) return MARDOK_END;
  uint32_t c = ksc_at(r->text + r->stream, len);
  r->stream += *len;
  return c;
}

// The next code and its byte length; skips the codes that carry nothing.
__attribute__((noinline)) uint32_t read_code_loop(mardok_reader* r, int* len) {
  for (;;) {
    uint32_t c;
    if (r->n_pushed == 0 && r->charset == 2 && (c = decode_utf8_direct(r, len)) != MARDOK_END) {
      r->pos += *len;
    } else if (r->n_pushed > 0) {
      r->n_pushed--;
      c = r->pushed[r->n_pushed];
      *len = r->pushed_len[r->n_pushed];
      r->pos += *len;
    } else {
      int64_t before = r->stream;
      c = r->charset == 1 ? decode_ksc(r) : decode_utf8(r);
      *len = (int)(r->stream - before);
      r->pos += *len;
    }
    if (c == 0) continue;
    if (r->charset == 2 && (c == 0xFEFF || c == 0xFFFE)) continue;
    return c;
  }
}

// The same, with the commonest cases (a UTF-8 or code page 949 string,
// nothing pushed back, a character that carries something) inline in the
// token loop.
inline uint32_t read_code(mardok_reader* r, int* len) {
  if (r->n_pushed == 0 && r->charset == 2) {
    uint32_t c = decode_utf8_direct(r, len);
    if (c != MARDOK_END) {
      r->pos += *len;
      if (c != 0 && c != 0xFEFF && c != 0xFFFE) return c;
    }
  } else if (r->n_pushed == 0 && r->charset == 1) {
    uint32_t c = decode_ksc_direct(r, len);
    if (c != MARDOK_END) {
      r->pos += *len;
      if (c != 0) return c;
    }
  }
  return read_code_loop(r, len);
}

int kind_of(mardok_reader* r, uint32_t c) { return c < 0x10000 ? r->kind_table[c] : r->kind_of(c); }

bool is_space(mardok_reader* r, uint32_t c) {
  return c != MARDOK_END && (c == '\n' || kind_of(r, c) == MARDOK_KIND_SPACE);
}

// Inline: it takes every code of every token.
__attribute__((always_inline)) inline int append_code(mardok_array* a, uint32_t c) {
  int i = mardok_array_add(a);
  if (i < 0) return -8;
  *mardok_array_at<uint32_t>(a, i) = c;
  a->count++;
  return 0;
}

// Whether a code of kind k goes on a token whose first code has first_kind
// and whose last has prev: Hangul syllables and jamo together, letters and
// digits with their own kind, symbols each with the previous code's.
inline bool continues(int k, bool hangul, bool same_kind_only, uint32_t first_kind, int prev) {
  return hangul ? (k == 2 || k == 5) : same_kind_only ? k == (int)first_kind : k == prev;
}

// The rest of a token straight from a string source with nothing pushed
// back, as the loop in read_token would take it: codes are decoded in
// place while they fit, and the first that does not is left unread rather
// than taken and pushed back. 1 when it stopped there; 0 when the token's
// limit or the last bytes of the text (which the decoders read) leave the
// rest to the loop; -8.
int scan_direct(mardok_reader* r, mardok_array* a, int limit, bool hangul, bool same_kind_only,
                uint32_t first_kind, int* prev) {
  const uint8_t* text = r->text;
  const int64_t tail = direct_tail(r);
  const int64_t length = r->length;
  const bool utf8 = r->charset == 2;
  int64_t s = r->stream;
  int stopped = 0;
  // The codes go through locals, not the array and the reader: a store of
  // a code through the array's data may alias its count and the reader's
  // fields, which the compiler would then load again for every code. The
  // array grows just as append_code grows it.
  uint32_t* codes = (uint32_t*)a->data;
  int32_t count = a->count, room = a->capacity;
  int last = *prev;
  while (count < limit && length - s >= tail) {
    int len;
    uint32_t c = utf8 ? utf8_at(text + s, &len) : ksc_at(text + s, &len);
    if (c == MARDOK_END) break;
    if (c == 0 || (utf8 && (c == 0xFEFF || c == 0xFFFE))) {
      s += len;
      continue;
    }
    int k = kind_of(r, c);
    if (!continues(k, hangul, same_kind_only, first_kind, last)) {
      stopped = 1;
      break;
    }
    if (count == room) {
      a->count = count;
      if (mardok_array_reserve(a, count + 1) < 0) {
        stopped = -8;
        break;
      }
      codes = (uint32_t*)a->data;
      room = a->capacity;
    }
    codes[count++] = c;
    last = k;
    s += len;
  }
  a->count = count;
  *prev = last;
  r->pos += s - r->stream;
  r->stream = s;
  return stopped;
}

struct token {
  uint32_t* text;
  int32_t length;
  int32_t offset;
  int32_t end;  // as mardok_reader::ends
  int32_t line;
  uint32_t kind;
};

// One token; 0, 1 for a line end in line mode, -4 at the end, -8.
int read_token(mardok_reader* r, int index, token* out) {
  r->prev_kind = r->kind;
  if (index == 0) r->space_count = 0;
  uint32_t space_flag = 0;
  int feeds = 0;
  mardok_array a;
  mardok_array_attach(&a, &r->mbl, 4);
  uint32_t first_kind, first_code = 0;
  bool put_in = false;
  int len;
  for (;;) {
    int64_t at = r->pos;
    uint32_t c = read_code(r, &len);
    if (c == MARDOK_END) return -4;
    if (c == '\n') {
      if (r->flags & MARDOK_READER_LINES) return 1;
      r->line++;
      feeds++;
      if (feeds == 2 && index > 0) {
        if (append_code(&a, '.') < 0) return -8;
        out->offset = (int32_t)at;
        first_kind = MARDOK_KIND_SENTENCE_END;
        put_in = true;
        goto done;
      }
      continue;
    }
    int k = kind_of(r, c);
    if (k == MARDOK_KIND_SPACE) {
      space_flag = MARDOK_SPACE_BEFORE;
      if (index > 0) r->space_count++;
      continue;
    }
    // The token's first code is taken as it is, not pushed back and read
    // again: whatever the kind, it is the token's first code.
    out->offset = (int32_t)(r->pos - len);
    first_kind = (uint32_t)k;
    first_code = c;
    break;
  }
  {
    int limit = 32;
    bool same_kind_only = true;
    bool hangul = first_kind == 2 || first_kind == 5;
    if (hangul) {
      limit = 16;
    } else if (first_kind == 1 || (first_kind >= 3 && first_kind <= 11)) {
      limit = first_kind == 6 ? 64 : first_kind == 9 ? 16 : 32;
    } else if (first_kind >= 12 && first_kind <= 17) {
      // A number is one token up to the longest term (255 bytes): an
      // unbounded one (a run of 66,000 digits) outgrew the analyser's
      // blocks and failed the whole call.
      limit = MARDOK_NUMBER_TOKEN_MAX;
    } else if (first_kind == MARDOK_KIND_FULL_STOP) {
      if (append_code(&a, first_code) < 0) return -8;
      int nlen;
      uint32_t next = read_code(r, &nlen);
      push_back(r, next, nlen);
      bool stop_is_end = is_space(r, next) && r->space_count > 0 && !(index < 100 && r->bracket == 1);
      first_kind = stop_is_end ? MARDOK_KIND_SENTENCE_END : MARDOK_KIND_OTHER;
      goto done;
    } else {
      same_kind_only = false;  // symbols: each code of the previous code's kind
    }
    int prev = (int)first_kind;
    if (append_code(&a, first_code) < 0) return -8;
    int stopped = r->fd < 0 && r->n_pushed == 0 ? scan_direct(r, &a, limit, hangul, same_kind_only, first_kind, &prev)
                                                 : 0;
    if (stopped < 0) return -8;
    while (stopped == 0 && a.count < limit) {
      uint32_t c = read_code(r, &len);
      if (c == MARDOK_END) break;
      int k = kind_of(r, c);
      if (!continues(k, hangul, same_kind_only, first_kind, prev)) {
        push_back(r, c, len);
        break;
      }
      if (append_code(&a, c) < 0) return -8;
      prev = k;
    }
  }
done:
  if (a.count == 0) return -4;
  if (append_code(&a, 0) < 0 || append_code(&a, 0) < 0) return -8;
  if (first_kind == MARDOK_KIND_WIDE_OPEN && index > 0) r->bracket = 1;
  else if (r->bracket == 1 && first_kind == MARDOK_KIND_WIDE_CLOSE) r->bracket = 0;
  r->kind = first_kind | space_flag;
  out->text = mardok_array_at<uint32_t>(&a, 0);
  out->length = a.count - 2;
  out->end = put_in ? -1 : (int32_t)r->pos;
  out->line = r->line;
  out->kind = first_kind | space_flag;
  return 0;
}

}  // namespace

int mardok_reader_init(mardok_reader* r, C_PAGE_HEAP* heap) {
  memset(r, 0, sizeof *r);
  r->fd = -1;
  int rc = sy_mbl_init(&r->mbl, 2, kBlockSize, heap);
  if (rc < 0) {
    sy_mbl_finalize(&r->mbl);
    return rc;
  }
  r->flags = 9;
  return 0;
}

int mardok_reader_free(mardok_reader* r) {
  mardok_reader_close(r);
  sy_mbl_finalize(&r->mbl);
  return 0;
}

static int open_common(mardok_reader* r, int charset) {
  if (charset != 1 && charset != 2) return -1;
  r->charset = charset;
  r->kind_of = charset == 1 ? mardok_ksc_kind : mardok_unicode_kind;
  r->kind_table = charset == 1 ? mardok_ksc_kinds() : mardok_unicode_kinds();
  r->stream = 0;
  r->pos = 0;
  r->line = 1;
  r->n_pushed = 0;
  r->bracket = 0;
  r->kind = 0;
  r->prev_kind = 0;
  r->space_count = 0;
  r->count = 0;
  return 0;
}

int mardok_reader_open_string(mardok_reader* r, const char* text, int64_t length, int charset) {
  if (open_common(r, charset) < 0) return -1;
  mardok_reader_close(r);
  r->text = (const uint8_t*)text;
  r->length = length < 0 ? 0 : length;
  strcpy(r->name, "(string)");
  return 0;
}

int mardok_reader_open_file(mardok_reader* r, const char* path, int charset) {
  if (charset != 1 && charset != 2) return -1;
  mardok_reader_close(r);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -5;
  open_common(r, charset);
  r->fd = fd;
  r->length = lseek(fd, 0, SEEK_END);
  lseek(fd, 0, SEEK_SET);
  r->fill = 0;
  r->fidx = 0;
  r->flags = (r->flags & ~(uint32_t)(MARDOK_READER_DOCUMENT | MARDOK_READER_LINES)) | MARDOK_READER_DOCUMENT;
  snprintf(r->name, sizeof r->name, "%s", path);
  return 0;
}

void mardok_reader_close(mardok_reader* r) {
  if (r->fd >= 0) close(r->fd);
  r->fd = -1;
}

void mardok_reader_set_mode(mardok_reader* r, uint32_t mode) {
  r->flags = (r->flags & ~(uint32_t)(MARDOK_READER_DOCUMENT | MARDOK_READER_LINES)) | mode;
}

int mardok_reader_line_mode(const mardok_reader* r) { return (r->flags & MARDOK_READER_LINES) != 0; }
int64_t mardok_reader_length(const mardok_reader* r) { return r->length; }

void mardok_reader_dump(const mardok_reader* r, FILE* out) {
  fprintf(out, "--------- input stream '%s'\n", r->name);
  sy_mbl_dump(&r->mbl, out);
}

uint32_t mardok_reader_next_code(mardok_reader* r) {
  int len;
  return read_code(r, &len);
}

int mardok_reader_next_run(mardok_reader* r) {
  sy_mbl_reset(&r->mbl);
  r->count = 0;
  mardok_array texts, kinds, offsets, ends, lines;
  mardok_array_attach(&texts, &r->mbl, sizeof(uint32_t*));
  mardok_array_attach(&kinds, &r->mbl, 4);
  mardok_array_attach(&offsets, &r->mbl, 4);
  mardok_array_attach(&ends, &r->mbl, 4);
  mardok_array_attach(&lines, &r->mbl, 4);
  r->kind = 0;
  int max = (r->flags & MARDOK_READER_LINES) ? MARDOK_LINE_TOKENS : MARDOK_RUN_TOKENS;
  // Room for a whole run at once, so that the loop need not make room for
  // every token in each array. Without it no token is read, as when a
  // token's own room cannot be had.
  if (mardok_array_reserve(&texts, max) < 0 || mardok_array_reserve(&kinds, max) < 0 ||
      mardok_array_reserve(&offsets, max) < 0 || mardok_array_reserve(&ends, max) < 0 ||
      mardok_array_reserve(&lines, max) < 0)
    return -4;
  while (texts.count < max) {
    token t;
    int rc = read_token(r, texts.count, &t);
    if (rc < 0) break;
    if (rc == 1) {
      if (texts.count > 0) break;
      continue;
    }
    int i = texts.count;
    *mardok_array_at<uint32_t*>(&texts, i) = t.text;
    *mardok_array_at<uint32_t>(&kinds, i) = t.kind;
    *mardok_array_at<int32_t>(&offsets, i) = t.offset;
    *mardok_array_at<int32_t>(&ends, i) = t.end;
    *mardok_array_at<int32_t>(&lines, i) = t.line;
    texts.count = kinds.count = offsets.count = ends.count = lines.count = i + 1;
    if ((r->flags & MARDOK_READER_DOCUMENT) && (t.kind & 0xFF) == MARDOK_KIND_SENTENCE_END) break;
  }
  int32_t n = texts.count;
  uint32_t** tx = mardok_array_at<uint32_t*>(&texts, 0);
  uint32_t* kd = mardok_array_at<uint32_t>(&kinds, 0);
  int32_t* of = mardok_array_at<int32_t>(&offsets, 0);
  int32_t* en = mardok_array_at<int32_t>(&ends, 0);
  int32_t* ln = mardok_array_at<int32_t>(&lines, 0);
  int32_t** co = (int32_t**)mardok_alloc(&r->mbl, (int64_t)sizeof(int32_t*) * (n > 0 ? n : 1));
  for (int32_t i = 0; co != nullptr && i < n; i++) co[i] = nullptr;
  // Hangul written with a blank between every syllable is one word again.
  for (int32_t j = 0; j < n;) {
    int32_t m = 0;
    while (j + m < n && m < 17 && ln[j + m] == ln[j] && (kd[j + m] & 0xFF) == MARDOK_KIND_HANGUL &&
           tx[j + m][0] != 0 && tx[j + m][1] == 0)
      m++;
    if (m < 3) {
      j += m + 1;
      continue;
    }
    mardok_array joined;
    mardok_array_attach(&joined, &r->mbl, 4);
    if (mardok_array_reserve(&joined, m + 2) < 0) break;
    int32_t* places = (int32_t*)mardok_alloc(&r->mbl, (int64_t)sizeof(int32_t) * m);
    if (places == nullptr || co == nullptr) break;
    uint32_t* codes = mardok_array_at<uint32_t>(&joined, 0);
    for (int32_t i = 0; i < m; i++) {
      codes[i] = tx[j + i][0];
      places[i] = of[j + i];
    }
    codes[m] = 0;
    codes[m + 1] = 0;
    tx[j] = codes;
    co[j] = places;
    en[j] = -1;
    for (int32_t i = j + 1; i + m - 1 < n; i++) {
      tx[i] = tx[i + m - 1];
      kd[i] = kd[i + m - 1];
      of[i] = of[i + m - 1];
      en[i] = en[i + m - 1];
      ln[i] = ln[i + m - 1];
      co[i] = co[i + m - 1];
    }
    n -= m - 1;
    j++;
  }
  if (n == 0) return -4;
  kd[0] |= MARDOK_SPACE_BEFORE;
  r->texts = tx;
  r->kinds = kd;
  r->offsets = of;
  r->ends = en;
  r->char_offsets = co;
  r->count = n;
  return 0;
}
