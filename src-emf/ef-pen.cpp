// A header line's name, value and first parameter (src-emf/emf.h).
#include <string.h>
#include <strings.h>

#include "src-emf/emf.h"
#include "websupport/sd-msg.h"

namespace {

// Splits one logical line into a name, a value and its first parameter, left in the context's
// buffers until the next split overwrites them. A name in this table ends its value at ';' and may
// carry a parameter; another name takes the rest of the line. emf_header_line turns the split into
// a yes or no for the entity emf_read_entity has just read.
const char* const kStructured[] = {"From", "To", "Subject", "Date", "Cc", "Bcc", "Content-Type", "Content-Disposition",
                                   "Content-Transfer-Encoding"};

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Copies [from, to) into out, cut to its size.
void take(const char* from, const char* to, char* out, int size) {
  int n = static_cast<int>(to - from);
  // With size 256, a 300-byte name keeps its first 255 bytes, leaving room for the NUL.
  if (n > size - 1) n = size - 1;
  memcpy(out, from, static_cast<size_t>(n));
  out[n] = '\0';
}

}  // namespace

int emf_is_structured_header(const char* name) {
  for (const char* s : kStructured) {
    if (strcasecmp(s, name) == 0) return 1;
  }
  return 0;
}

int emf_parse_params(emf_context* c, char* error, const char* entity) {
  // Cleared first, so that a line without a parameter does not show the one of the line before.
  c->name[0] = c->value[0] = c->param_name[0] = c->param_value[0] = '\0';
  const char* p = entity;
  while (space(*p)) p++;
  if (*p == '\0') return sd_msg(error, "empty data");
  const char* colon = strchr(p, ':');
  if (colon == nullptr) return sd_msg(error, "invalid format in data");
  if (colon == p) return sd_msg(error, "cannot get name in data");
  // Turns away ordinary text such as "Dear all: hello", which would otherwise pass as a header.
  if (memchr(p, ' ', static_cast<size_t>(colon - p)) != nullptr) return sd_msg(error, "invalid format in data");
  take(p, colon, c->name, EMF_NAME_SIZE);
  p = colon + 1;
  if (*p == ' ') p++;
  const char* v = p;
  if (!emf_is_structured_header(c->name)) {
    while (*p != '\0' && *p != '\r' && *p != '\n') p++;
    take(v, p, c->value, EMF_VALUE_SIZE);
    return 0;
  }
  while (*p != '\0' && *p != '\r' && *p != '\n' && *p != ';') p++;
  if (p == v) return sd_msg(error, "cannot get value in data");
  // Blanks before the ';' are no part of the value.
  const char* ve = p;
  while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t')) ve--;
  take(v, ve, c->value, EMF_VALUE_SIZE);
  if (*p != ';') return 0;
  // After the ';' the blanks before the parameter (a writer that puts none
  // loses no letter of the parameter's name).
  p++;
  while (space(*p)) p++;
  const char* n = p;
  while (*p != '\0' && *p != '=') p++;
  if (*p != '=') return sd_msg(error, "invalid format in data");
  if (p == n) return sd_msg(error, "cannot get entity's parameter in data");
  take(n, p, c->param_name, EMF_NAME_SIZE);
  p++;
  // A quoted "a;b.txt" keeps its ';', since only a quote or the line's end stops the value.
  if (*p == '"') p++;
  const char* pv = p;
  while (*p != '\0' && *p != '\r' && *p != '\n' && *p != '"') p++;
  if (p == pv) return sd_msg(error, "cannot get entity's parameter in data");
  take(pv, p, c->param_value, EMF_NAME_SIZE);
  return 0;
}

int emf_header_line(emf_context* c, char* error) {
  // After an empty line the split is not run, so c->name and the others still hold an earlier
  // line.
  return !c->after_empty_line && emf_parse_params(c, error, c->entity) == 0;
}
