// Entities: the logical lines of a message (src-emf/emf.h).
#include "src-emf/emf.h"
#include "websupport/sd-msg.h"

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

int emf_read_entity(emf_context* c, char* error, const char** cursor, const char* end, int* length) {
  const char* p = *cursor;
  // Blanks and line ends before the entity; two line ends with nothing
  // but blanks between them are an empty line.
  int line_ends = 0;
  bool blank_line = false;
  for (; p < end && space(*p); p++) {
    if (*p == '\n') {
      if (++line_ends >= 2) blank_line = true;
    }
  }
  *length = 0;
  c->entity[0] = '\0';
  if (p >= end) {
    *cursor = end;
    return sd_msg(error, "cannot get entity (empty data)");
  }
  c->entity_start = p;
  c->after_empty_line = blank_line ? 1 : 0;
  int n = 0;
  bool after_lf = false;
  const char* last_lf = nullptr;
  for (; p < end; p++) {
    char ch = *p;
    if (after_lf && !space(ch)) break;
    if (ch == '\n') {
      // An empty line ends the entity; the next one starts after it.
      if (after_lf) {
        p = last_lf;
        break;
      }
      after_lf = true;
      last_lf = p;
      continue;
    }
    if (ch == '\r') continue;
    // A blank or tab right after a line end folds the next line in.
    after_lf = false;
    if (n < EMF_ENTITY_SIZE - 1) c->entity[n++] = ch;
  }
  c->entity[n] = '\0';
  *length = n;
  *cursor = p;
  return 0;
}
