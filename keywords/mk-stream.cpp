// The term stream, the keyword listing and the tree dump; see mk-stream.h.
#include "keywords/mk-stream.h"

#include <errno.h>
#include <string.h>

#include <new>
#include <vector>

#include "sys/sy-msg.h"

namespace {

// The stream's writer: an 8192-byte buffer in front of the file.
struct writer {
  FILE* f;
  char buffer[8192];
  size_t used;
  // Sticky: set by a short write in flush and looked at once at the end, so the put calls need no
  // result.
  bool failed;
};

// Empties the buffer even when the write falls short; the failure stays in failed.
void flush(writer* w) {
  if (w->used > 0 && fwrite(w->buffer, 1, w->used, w->f) != w->used) w->failed = true;
  w->used = 0;
}

// Flushes first when the bytes would not fit, then copies at most one bufferful per round. With
// 8190 bytes used, a 4-byte put writes out the 8190 and starts again at 0; 10000 bytes on an empty
// buffer go as 8192 and 1808.
void put(writer* w, const void* bytes, size_t n) {
  const char* p = (const char*)bytes;
  while (n > 0) {
    if (w->used + n > sizeof w->buffer) flush(w);
    size_t k = n < sizeof w->buffer ? n : sizeof w->buffer;
    memcpy(w->buffer + w->used, p, k);
    w->used += k;
    p += k;
    n -= k;
  }
}

// Shifted out byte by byte, so the file is little-endian on any host.
void put32(writer* w, int32_t v) {
  uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  put(w, b, 4);
}

void put16(writer* w, uint16_t v) {
  uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
  put(w, b, 2);
}

// memcmp orders the shared length as unsigned bytes; on a tie the difference of the lengths
// decides, so "ab" against "abc" gives -1.
int compare(const _term_data* a, const _term_data* b) {
  int n = a->length < b->length ? a->length : b->length;
  int c = memcmp(a->text, b->text, (size_t)n);
  return c != 0 ? c : a->length - b->length;
}

struct node {
  const _term_data* term;
  int32_t smaller, larger;
};

void dump(FILE* out, const std::vector<node>& nodes, int32_t at, int depth) {
  // Pre-order with an explicit stack, so that a tree grown as a list (texts
  // in order) cannot overflow the call stack.
  struct step {
    int32_t at;
    int depth;
    // The label is printed even for an absent child, so a leaf is followed by "R L ".
    const char* before;
  };
  std::vector<step> stack{{at, depth, ""}};
  while (!stack.empty()) {
    step s = stack.back();
    stack.pop_back();
    fputs(s.before, out);
    if (s.at < 0) continue;
    const node& n = nodes[(size_t)s.at];
    fprintf(out, "%03d %.*s\n", s.depth, (int)n.term->length, n.term->text);
    // Pushed larger first, so that the smaller side is popped, and printed, first.
    stack.push_back({n.larger, s.depth + 1, "L "});
    stack.push_back({n.smaller, s.depth + 1, "R "});
  }
}

}  // namespace

int mardok_write_term_stream(char* msg, const char* path, const _term_data* records, int32_t count) {
  writer* w = new (std::nothrow) writer;
  if (w == nullptr) {
    sy_msg(msg, "cannot allocate the term stream writer.");
    return -8;
  }
  w->f = path != nullptr ? fopen(path, "wb") : nullptr;
  if (w->f == nullptr) {
    sy_msg(msg, "cannot create the term stream '%s' (%s).", path != nullptr ? path : "(null)", strerror(errno));
    delete w;
    return -5;
  }
  w->used = 0;
  w->failed = false;
  for (int32_t i = 0; i < count; i++) {
    const _term_data* r = &records[i];
    put32(w, r->length);
    put(w, r->text, (size_t)r->length);
    put32(w, r->count);
    const uint16_t* positions = (const uint16_t*)r->positions;
    const int32_t* offsets = (const int32_t*)r->offsets;
    for (int32_t k = 0; k < r->count; k++) {
      put16(w, positions[k]);
      put32(w, offsets[k]);
    }
  }
  flush(w);
  bool failed = w->failed || fclose(w->f) != 0;
  delete w;
  if (failed) {
    sy_msg(msg, "cannot write the term stream '%s'.", path);
    return -5;
  }
  return 0;
}

void mardok_list_keywords(FILE* out, const _term_data* records, int32_t count) {
  printf("--------- Total %d unique entries ---------\n", count);
  for (int32_t i = 0; i < count; i++) {
    const _term_data* r = &records[i];
    fprintf(out, "[%.*s (%d) %d{", (int)r->length, r->text, r->length, r->count);
    const uint16_t* positions = (const uint16_t*)r->positions;
    const int32_t* offsets = (const int32_t*)r->offsets;
    for (int32_t k = 0; k < r->count; k++) fprintf(out, "%s(%d %d )", k > 0 ? "," : "", positions[k], offsets[k]);
    fprintf(out, "}]\n");
  }
  fprintf(out, "\n");
}

int mardok_dump_merge_tree(FILE* out, const _term_data* found, int32_t count) {
  std::vector<node> nodes;
  try {
    // Room for every record up front, so the push_back calls below neither reallocate nor run out
    // of memory.
    nodes.reserve((size_t)(count > 0 ? count : 0));
  } catch (...) {
    return -8;
  }
  for (int32_t i = 0; i < count; i++) {
    const _term_data* t = &found[i];
    if (t->length <= 0) continue;  // the root's own text: never a node
    // The child slot the new node will hang from; it stays null for the first node.
    int32_t* link = nullptr;
    int32_t at = nodes.empty() ? -1 : 0;
    bool equal = false;
    while (at >= 0) {
      int c = compare(nodes[(size_t)at].term, t);
      if (c == 0) {
        equal = true;
        break;
      }
      link = c < 0 ? &nodes[(size_t)at].larger : &nodes[(size_t)at].smaller;
      at = *link;
    }
    if (equal) continue;
    // The size before the push is the index the new node gets.
    if (link != nullptr) *link = (int32_t)nodes.size();
    nodes.push_back({t, -1, -1});
  }
  // The root holds the empty text; every keyword lies in its larger side.
  fprintf(out, "000 \nR L ");
  // A single text "a" gives "000 ", then "R L 001 a", then "R L " on the last line; without nodes
  // the -1 adds nothing after the root's labels.
  dump(out, nodes, nodes.empty() ? -1 : 0, 1);
  return 0;
}
