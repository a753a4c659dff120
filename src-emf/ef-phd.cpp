// The message's header fields (src-emf/emf.h).
#include <string.h>
#include <strings.h>

#include "src-emf/emf.h"
#include "websupport/sd-msg.h"

// Walks the head that emf_divide found and points out's five header fields at decoded values in
// the value pool. Each field starts as the context's empty text, so a missing Date, Cc or Subject
// reads as "", while an empty From or To fails the parse.
int emf_parse_header(emf_context* c, char* error, emf_fields* out) {
  struct Field {
    const char* name;
    const char** to;
  } fields[] = {{"From", &out->from}, {"Date", &out->date}, {"To", &out->to}, {"Cc", &out->cc},
                {"Subject", &out->subject}};
  for (const Field& f : fields) *f.to = c->empty;
  const char* at = c->head;
  const char* end = c->head + c->head_length;
  int n = 0;
  while (emf_read_entity(c, error, &at, end, &n) == 0 && !emf_begins_with_dashes(c)) {
    // Unlike the scans of the parts, this one passes over a line that is no header and goes on.
    if (!emf_header_line(c, error)) continue;
    for (const Field& f : fields) {
      if (strcasecmp(c->name, f.name) != 0) continue;
      char* piece = static_cast<char*>(sd_pool_alloc(&c->values, n + 1));
      if (piece == nullptr) return sd_msg(error, "cannot allocate %d bytes", n + 1);
      if (emf_decode(c, error, c->value, piece, n + 1) != 0) return SD_TAG(error, -1);
      // A later header of the same name replaces the earlier one.
      *f.to = piece;
    }
  }
  if (*out->from == '\0') return sd_msg(error, "cannot find '%s' in data", "From");
  if (*out->to == '\0') return sd_msg(error, "cannot find '%s' in data", "To");
  return 0;
}
