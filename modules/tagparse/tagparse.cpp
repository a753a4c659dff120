// The tagged-record parser module: a text file or string split into
// records, and each record into fields, by tags that mark where fields
// begin (and, in one mode, where they end).
//
// Invariants:
// - All memory comes from the caller's heap (laid out by sys/sy-heap.h):
//   the parser record with its line buffer and source names, and one block
//   for the per-tag and per-field arrays; each tag's value grows in a block
//   list of its own, emptied per record and kept between records.
// - The tag texts are the caller's, kept by reference; their lengths are
//   taken once, at creation. The field map is copied and checked.
// - A value is followed by a NUL; a text value of length 0 is handed out as
//   null. Values and the arrays stay valid until the next parse, open or
//   destroy.
// - Source positions are 64-bit, so reference values are right past 2 GB.
// - A failed call leaves the parser usable after the next open.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "src-ts/ts-mod-fml.h"
#include "sys/sy-buf-grow.h"
#include "sys/sy-file.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

#define FML_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

const char kApiTag[] = "src/fl-api";
const char kTopTag[] = "src/fl-top";

const int kLineSize = 4096;     // a line is at most 4095 bytes
static_assert(FML_MAX_TAG_LENGTH < kLineSize, "a tag fits a line");
const int kReadSize = 8192;     // file reads
const int kValueBlock = 16384;  // each tag's block list

struct T_FML_TAG {
  const char* start;
  const char* end;
  int32_t start_len;
  int32_t end_len;
  int32_t kind;
  C_MBL mbl;
  C_GROW_BUFFER text;  // the value's bytes and a NUL
  int32_t length;
  int64_t ref_pos;     // source position of a reference's first byte
  char* value;         // what the record hands out
  int32_t value_len;
};

struct C_FML_PARSER {
  C_PAGE_HEAP* heap;
  int32_t tag_count;
  int32_t field_count;
  int32_t value_limit;
  int32_t mode;
  T_FML_TAG* tags;
  int32_t* field_map;
  char** out_values;
  int32_t* out_lengths;
  // The line read last (line modes), or bytes to read again before the
  // source (stream mode 2).
  char line[kLineSize];
  int32_t line_len;
  int32_t pending_at;  // next pending byte in stream mode
  int64_t line_pos;    // source position of the line's first byte
  bool pending;        // the held line starts the next record
  bool has_value;
  // The source.
  int fd;
  const char* string;
  int64_t string_len;
  char buffer[kReadSize];
  int32_t held;
  int32_t read_at;
  int64_t consumed;  // bytes taken from the source so far
  bool exhausted;
  char* name;        // source name and short name, in one heap piece
  char* short_name;
};

// Room for a NUL-ended value of n bytes.
int reserve(T_FML_TAG* t, int64_t n) {
  if (n + 1 > 0x7fffffff) return -8;
  return sy_growbuf_reserve(&t->text, (int32_t)(n + 1));
}

char* text_of(T_FML_TAG* t) { return (char*)t->text.data; }

int append(T_FML_TAG* t, const char* bytes, int32_t n) {
  if (reserve(t, (int64_t)t->length + n) < 0) return -8;
  memcpy(text_of(t) + t->length, bytes, (size_t)n);
  t->length += n;
  text_of(t)[t->length] = 0;
  return 0;
}

// The next byte of the source, or -1 at its end.
int source_byte(C_FML_PARSER* p) {
  if (p->string) {
    if (p->consumed >= p->string_len) {
      p->exhausted = true;
      return -1;
    }
    return (unsigned char)p->string[p->consumed++];
  }
  if (p->read_at == p->held) {
    ssize_t n = p->fd < 0 ? 0 : read(p->fd, p->buffer, sizeof p->buffer);
    while (n < 0 && errno == EINTR) n = read(p->fd, p->buffer, sizeof p->buffer);
    if (n <= 0) {
      p->exhausted = true;
      return -1;
    }
    p->held = (int32_t)n;
    p->read_at = 0;
  }
  p->consumed++;
  return (unsigned char)p->buffer[p->read_at++];
}

// Reads a line of at most kLineSize - 1 bytes, its newline kept; false at
// the end of the source.
bool read_line(C_FML_PARSER* p) {
  p->line_pos = p->consumed;
  int32_t n = 0;
  while (n < kLineSize - 1) {
    int b = source_byte(p);
    if (b < 0) break;
    p->line[n++] = (char)b;
    if (b == '\n') break;
  }
  p->line_len = n;
  p->line[n] = 0;
  return n > 0;
}

bool ends_with(const char* text, int32_t n, const char* tail, int32_t tail_n) {
  return n >= tail_n && memcmp(text + n - tail_n, tail, (size_t)tail_n) == 0;
}

int make_reference_value(char* msg, C_FML_PARSER* p, T_FML_TAG* t) {
  const char* source = t->kind == FML_KIND_REFERENCE ? p->name : p->short_name;
  if (t->kind != FML_KIND_REFERENCE && t->kind != FML_KIND_REFERENCE_SHORT)
    return sy_msg(msg, "not reference value format.");
  if (!source) source = "";
  size_t source_len = strlen(source);
  if (reserve(t, (int64_t)source_len + 128) < 0)
    return sy_msg(msg, "insufficient working memory (C289).");
  int n = snprintf(text_of(t), 128, "%lld %d ", (long long)t->ref_pos, t->length);
  memcpy(text_of(t) + n, source, source_len + 1);
  t->value = text_of(t);
  t->value_len = n + (int32_t)source_len;
  return 0;
}

void cut_to_limit(C_FML_PARSER* p, T_FML_TAG* t) {
  if (t->value && t->value_len > p->value_limit) {
    t->value_len = p->value_limit;
    t->value[t->value_len] = 0;
  }
}

void empty_values(C_FML_PARSER* p) {
  for (int i = 0; i < p->tag_count; i++) {
    T_FML_TAG* t = &p->tags[i];
    sy_mbl_reset(&t->mbl);
    sy_growbuf_attach(&t->text, &t->mbl);
    t->length = 0;
    t->ref_pos = 0;
    t->value = nullptr;
    t->value_len = 0;
  }
  p->has_value = false;
}

void hand_out(C_FML_PARSER* p, char*** values, int32_t** lengths) {
  for (int i = 0; i < p->field_count; i++) {
    const T_FML_TAG* t = &p->tags[p->field_map[i]];
    p->out_values[i] = t->value;
    p->out_lengths[i] = t->value_len;
  }
  *values = p->out_values;
  *lengths = p->out_lengths;
}

// The first tag, in tag order, that the held line starts (mode 0) or ends
// (mode 1) with; -1 when none does.
int match_line(C_FML_PARSER* p) {
  for (int i = 0; i < p->tag_count; i++) {
    const T_FML_TAG* t = &p->tags[i];
    if (p->line_len < t->start_len) continue;
    const char* at = p->mode == FML_MODE_LINE_START ? p->line : p->line + p->line_len - t->start_len;
    if (memcmp(at, t->start, (size_t)t->start_len) == 0) return i;
  }
  return -1;
}

// A line that continues the current field.
int take_whole_line(char* msg, C_FML_PARSER* p, T_FML_TAG* t) {
  if (t->kind == FML_KIND_TEXT) {
    if (append(t, p->line, p->line_len) < 0) {
      sy_msg(msg, "insufficient working memory (C286).");
      return -8;
    }
  } else if (t->kind == FML_KIND_REFERENCE || t->kind == FML_KIND_REFERENCE_SHORT) {
    t->length += p->line_len;
  } else {
    return 0;
  }
  p->has_value = true;
  return 0;
}

// A line that opens its tag's field.
int take_tagged_line(char* msg, C_FML_PARSER* p, T_FML_TAG* t) {
  int32_t rest = p->line_len - t->start_len;
  if (t->kind == FML_KIND_TEXT) {
    const char* from = p->mode == FML_MODE_LINE_START ? p->line + t->start_len : p->line;
    if (append(t, from, rest) < 0) {
      sy_msg(msg, "insufficient working memory (C286).");
      return -8;
    }
  } else if (t->kind == FML_KIND_REFERENCE || t->kind == FML_KIND_REFERENCE_SHORT) {
    t->ref_pos = p->line_pos + (p->mode == FML_MODE_LINE_START ? t->start_len : 0);
    t->length += rest;
  } else {
    return 0;
  }
  p->has_value = true;
  return 0;
}

int parse_lines(char* msg, C_FML_PARSER* p, char*** values, int32_t** lengths) {
  empty_values(p);
  if (!p->pending && !read_line(p)) return 1;
  p->pending = false;
  int current = -1;
  do {
    int tag = match_line(p);
    int r = 0;
    if (tag < 0) {
      if (current >= 0) r = take_whole_line(msg, p, &p->tags[current]);
    } else if (current >= tag) {
      p->pending = true;
      break;
    } else {
      current = tag;
      r = take_tagged_line(msg, p, &p->tags[tag]);
    }
    if (r < 0) return r;
  } while (read_line(p));
  if (!p->has_value) return 1;
  for (int i = 0; i < p->tag_count; i++) {
    T_FML_TAG* t = &p->tags[i];
    if (t->kind == FML_KIND_TEXT) {
      if (t->length > 0) {
        t->value = text_of(t);
        t->value_len = t->length;
        cut_to_limit(p, t);
      }
    } else if (t->kind == FML_KIND_REFERENCE || t->kind == FML_KIND_REFERENCE_SHORT) {
      if (make_reference_value(msg, p, t) < 0) return -1;
      cut_to_limit(p, t);
    }
  }
  hand_out(p, values, lengths);
  return 0;
}

// The next byte of a field: the pending bytes first, then the source; its
// source position in *pos.
int field_byte(C_FML_PARSER* p, int64_t* pos) {
  if (p->pending_at < p->line_len) {
    *pos = p->consumed - (p->line_len - p->pending_at);
    return (unsigned char)p->line[p->pending_at++];
  }
  *pos = p->consumed;
  return source_byte(p);
}

int extract_field(char* msg, C_FML_PARSER* p, T_FML_TAG* t, const char* s, int32_t s_len,
                  const char* e, int32_t e_len) {
  if (reserve(t, 16) < 0) {
    sy_msg(msg, "insufficient working memory (C290).");
    return -8;
  }
  text_of(t)[0] = 0;
  bool found = s_len == 0;
  int64_t first = p->consumed;
  for (;;) {
    int64_t pos;
    int b = field_byte(p, &pos);
    if (b < 0) break;
    if (t->length == 0) first = pos;
    char c = (char)b;
    if (append(t, &c, 1) < 0) {
      sy_msg(msg, "insufficient working memory (C288).");
      return -8;
    }
    if (!found && ends_with(text_of(t), t->length, s, s_len)) {
      t->length = 0;
      text_of(t)[0] = 0;
      found = true;
      continue;
    }
    if (t->length > 0 && ends_with(text_of(t), t->length, e, e_len)) {
      t->length -= e_len;
      text_of(t)[t->length] = 0;
      break;
    }
  }
  if (!found) {
    t->length = 0;
    text_of(t)[0] = 0;
  }
  if (t->length > 0) p->has_value = true;
  // The next field's start tag was read as this one's end: read it again.
  p->line_len = 0;
  p->pending_at = 0;
  if (p->mode == FML_MODE_STREAM_NEXT && !p->exhausted && s_len > 0) {
    memcpy(p->line, e, (size_t)e_len);
    p->line_len = e_len;
  }
  if (t->kind == FML_KIND_TEXT) {
    t->value = text_of(t);
    t->value_len = t->length;
  } else if (t->kind == FML_KIND_REFERENCE || t->kind == FML_KIND_REFERENCE_SHORT) {
    t->ref_pos = first;
    if (make_reference_value(msg, p, t) < 0) return -1;
  }
  return 0;
}

int parse_stream(char* msg, C_FML_PARSER* p, char*** values, int32_t** lengths) {
  empty_values(p);
  for (int i = 0; i < p->tag_count; i++) {
    T_FML_TAG* t = &p->tags[i];
    const char *s = t->start, *e = t->end;
    int32_t s_len = t->start_len, e_len = t->end_len;
    if (p->mode == FML_MODE_STREAM_NEXT) {
      const T_FML_TAG* next = &p->tags[(i + 1) % p->tag_count];
      e = next->start;
      e_len = next->start_len;
    } else if (p->mode == FML_MODE_STREAM_UPTO) {
      s = "";
      s_len = 0;
      e = t->start;
      e_len = t->start_len;
    }
    int r = extract_field(msg, p, t, s, s_len, e, e_len);
    if (r < 0) return r;
    cut_to_limit(p, t);
  }
  if (!p->has_value) return 1;
  hand_out(p, values, lengths);
  return 0;
}

void close_source(C_FML_PARSER* p) {
  if (p->fd >= 0) close(p->fd);
  p->fd = -1;
}

// Clears the record state and sets the mode for a new source.
void reset_source(C_FML_PARSER* p, int32_t mode) {
  close_source(p);
  p->string = nullptr;
  p->string_len = 0;
  p->held = 0;
  p->read_at = 0;
  p->consumed = 0;
  p->exhausted = false;
  p->line_len = 0;
  p->pending_at = 0;
  p->line_pos = 0;
  p->pending = false;
  p->has_value = false;
  for (int i = 0; i < p->tag_count; i++)
    if (p->tags[i].end_len > 0) mode = FML_MODE_STREAM_PAIR;
  p->mode = mode;
}

// Keeps copies of the source's two names.
int set_names(char* msg, C_FML_PARSER* p, const char* path, const char* short_name) {
  if (!short_name) short_name = "";
  size_t a = strlen(path), b = strlen(short_name);
  char* names = (char*)sy_heap_alloc_at(p->heap, kApiTag, __LINE__, a + b + 2);
  if (!names) return sy_msg(msg, "insufficient working memory %d (C1729).", (int)(a + b + 2));
  memcpy(names, path, a + 1);
  memcpy(names + a + 1, short_name, b + 1);
  sy_heap_free(p->heap, p->name);
  p->name = names;
  p->short_name = names + a + 1;
  return 0;
}

void release(C_FML_PARSER* p) {
  close_source(p);
  if (p->tags)
    for (int i = 0; i < p->tag_count; i++) sy_mbl_finalize(&p->tags[i].mbl);
  sy_heap_free(p->heap, p->tags);
  sy_heap_free(p->heap, p->name);
  sy_heap_free(p->heap, p);
}

}  // namespace

FML_ENTRY int fml_create(char* msg, const int32_t* field_map, int32_t field_count,
                         const char* const* start_tags, const char* const* end_tags,
                         const int32_t* kinds, int32_t tag_count, int32_t value_limit,
                         C_PAGE_HEAP* heap, void** parser_out) {
  if (!parser_out || tag_count < 1 || field_count < 0 || !start_tags || !kinds ||
      (field_count > 0 && !field_map) || value_limit < 0)
    return sy_msg(msg, "invalid tag description (%d tags, %d fields).", tag_count, field_count);
  for (int i = 0; i < field_count; i++)
    if (field_map[i] < 0 || field_map[i] >= tag_count)
      return sy_msg(msg, "field %d names tag %d of %d.", i, field_map[i], tag_count);
  // A start tag is copied into the line buffer when it ends a field: none
  // may be longer than a line holds.
  for (int i = 0; i < tag_count; i++) {
    size_t s = start_tags[i] ? strlen(start_tags[i]) : 0, e = end_tags && end_tags[i] ? strlen(end_tags[i]) : 0;
    if (s > FML_MAX_TAG_LENGTH || e > FML_MAX_TAG_LENGTH)
      return sy_msg(msg, "tag %d longer than %d bytes.", i, FML_MAX_TAG_LENGTH);
  }
  C_FML_PARSER* p = (C_FML_PARSER*)sy_heap_alloc_at(heap, kApiTag, __LINE__, sizeof(C_FML_PARSER));
  if (!p) return sy_msg(msg, "insufficient working memory %d (C1729).", (int)sizeof(C_FML_PARSER));
  memset((void*)p, 0, sizeof *p);
  p->heap = heap;
  p->fd = -1;
  p->value_limit = value_limit;
  // One block: the tags, then the output pointers, the field map and the
  // output lengths.
  size_t bytes = sizeof(T_FML_TAG) * (size_t)tag_count + sizeof(char*) * (size_t)field_count +
                 2 * sizeof(int32_t) * (size_t)field_count;
  char* block = (char*)sy_heap_alloc_at(heap, kTopTag, __LINE__, bytes);
  if (!block) {
    release(p);
    return sy_msg(msg, "insufficient working memory (C280).");
  }
  memset(block, 0, bytes);
  p->tags = (T_FML_TAG*)block;
  p->out_values = (char**)(block + sizeof(T_FML_TAG) * (size_t)tag_count);
  p->field_map = (int32_t*)(p->out_values + field_count);
  p->out_lengths = p->field_map + field_count;
  memcpy(p->field_map, field_map, sizeof(int32_t) * (size_t)field_count);
  p->field_count = field_count;
  for (int i = 0; i < tag_count; i++) {
    T_FML_TAG* t = &p->tags[i];
    t->start = start_tags[i] ? start_tags[i] : "";
    t->end = end_tags && end_tags[i] ? end_tags[i] : "";
    t->start_len = (int32_t)strlen(t->start);
    t->end_len = (int32_t)strlen(t->end);
    t->kind = kinds[i];
    if (sy_mbl_init(&t->mbl, 1, kValueBlock, heap) < 0) {
      p->tag_count = i;
      release(p);
      return -8;
    }
    sy_growbuf_attach(&t->text, &t->mbl);
  }
  p->tag_count = tag_count;
  *parser_out = p;
  return 0;
}

FML_ENTRY void fml_destroy(void* parser) {
  if (parser) release((C_FML_PARSER*)parser);
}

FML_ENTRY int fml_open_file(char* msg, void* parser, const char* path, const char* short_name,
                            int32_t mode) {
  C_FML_PARSER* p = (C_FML_PARSER*)parser;
  reset_source(p, mode);
  char shown[SY_SHORT_NAME_SIZE];
  int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0)
    return sy_msg(msg, "cannot open file '%s' (C84153)",
                  sy_shorten_name(shown, sizeof shown, path ? path : ""));
  if (set_names(msg, p, path, short_name) < 0) {
    close(fd);
    return -1;
  }
  p->fd = fd;
  return 0;
}

FML_ENTRY int fml_open_string(char* msg, void* parser, const char* text, int32_t length,
                              int32_t mode) {
  (void)msg;
  C_FML_PARSER* p = (C_FML_PARSER*)parser;
  reset_source(p, mode);
  p->string = text ? text : "";
  p->string_len = text && length > 0 ? length : 0;
  return 0;
}

FML_ENTRY int fml_close(void* parser) {
  close_source((C_FML_PARSER*)parser);
  return 0;
}

FML_ENTRY int fml_parse(char* msg, void* parser, char*** values, int32_t** lengths) {
  C_FML_PARSER* p = (C_FML_PARSER*)parser;
  switch (p->mode) {
    case FML_MODE_LINE_START:
    case FML_MODE_LINE_END:
      return parse_lines(msg, p, values, lengths);
    case FML_MODE_STREAM_NEXT:
    case FML_MODE_STREAM_UPTO:
    case FML_MODE_STREAM_PAIR:
      return parse_stream(msg, p, values, lengths);
    default:
      return sy_msg(msg, "failed to read formatted documents.");
  }
}
