// Dividing a message into its head, its body and its attachment parts
// (src-emf/emf.h).
#include <string.h>
#include <strings.h>

#include "src-emf/emf.h"
#include "websupport/sd-msg.h"

namespace {

// The second byte is looked at only when the first is a dash, so an empty entity is fine.
bool dashes(const emf_context* c) { return c->entity[0] == '-' && c->entity[1] == '-'; }

// "--" and the boundary (any case, over the boundary's length).
bool boundary_line(const emf_context* c, const char* boundary) {
  // Only a prefix is compared, so with the boundary "b1" the closing line "--b1--" matches as
  // well. emf_divide relies on this to end the last part.
  return boundary != nullptr && dashes(c) && strncasecmp(c->entity + 2, boundary, strlen(boundary)) == 0;
}

// Where a part that ends at the boundary line starting at line ends: the
// line break before the boundary belongs to the boundary.
const char* part_end(const char* start, const char* line) {
  // Takes off at most one line break: "text\r\n\r\n--b1" keeps "text\r\n". The checks against
  // start stop an empty part from getting a negative length.
  if (line > start && line[-1] == '\n') line--;
  if (line > start && line[-1] == '\r') line--;
  return line;
}

}  // namespace

int emf_kind_of(const char* type) {
  if (strcasecmp(type, "text/html") == 0) return EMF_KIND_HTML;
  if (strcasecmp(type, "text/plain") == 0) return EMF_KIND_PLAIN;
  return EMF_KIND_OTHER;
}

// Any other name, such as "7bit", means the bytes are taken as they stand.
int emf_encoding_of(const char* name) {
  if (strcasecmp(name, "base64") == 0) return EMF_ENCODING_BASE64;
  if (strcasecmp(name, "quoted-printable") == 0) return EMF_ENCODING_QP;
  return EMF_ENCODING_NONE;
}

int emf_is_boundary_line(const emf_context* c, const char* boundary) { return boundary_line(c, boundary) ? 1 : 0; }
int emf_begins_with_dashes(const emf_context* c) { return dashes(c) ? 1 : 0; }
const char* emf_part_end(const char* start, const char* line) { return part_end(start, line); }

// Works in two passes: the first finds the type, encoding and boundary, the second starts again
// and cuts the message. Head, body and parts are pointers into c->message, not copies, so they
// hold only as long as its bytes stay in place.
int emf_divide(emf_context* c, char* error) {
  c->kind = EMF_KIND_OTHER;
  c->encoding = EMF_ENCODING_NONE;
  c->boundary = nullptr;
  c->head = c->body = nullptr;
  c->head_length = c->body_length = c->part_count = 0;
  c->parts = nullptr;
  c->part_lengths = nullptr;
  const char* begin = c->message.data;
  const char* end = begin + c->message.length;
  const char* at = begin;
  int n = 0;
  // The type scan, over the header block.
  while (emf_read_entity(c, error, &at, end, &n) == 0 && !dashes(c) && !c->after_empty_line) {
    // A header that cannot be parsed is passed over and does not fail the message.
    if (emf_parse_params(c, error, c->entity) != 0) continue;
    if (strcasecmp(c->name, "Content-Type") == 0) {
      c->kind = emf_kind_of(c->value);
      if (strcasecmp(c->param_name, "boundary") == 0) {
        // Copied into the values pool because c->param_value is a work buffer, while the boundary
        // is needed through the whole second pass.
        c->boundary = emf_copy(c, error, c->param_value, static_cast<int>(strcspn(c->param_value, "\r\n")));
        if (c->boundary == nullptr) return SD_TAG(error, -1);
        break;
      }
    } else if (strcasecmp(c->name, "Content-Transfer-Encoding") == 0) {
      c->encoding = emf_encoding_of(c->value);
    }
  }
  // A text type can do without a boundary, since the rest of the message is then its body; other
  // types cannot be divided without one.
  if (c->kind == EMF_KIND_OTHER && c->boundary == nullptr) return sd_msg(error, "cannot find boundary");
  at = begin;
  if (c->kind != EMF_KIND_OTHER) {
    while (emf_read_entity(c, error, &at, end, &n) == 0) {
      // The first entity that is not a header line ends the head and begins the body.
      if (emf_header_line(c, error)) continue;
      c->head = begin;
      c->head_length = static_cast<int>(c->entity_start - begin);
      c->body = c->entity_start;
      c->body_length = static_cast<int>(end - c->entity_start);
      break;
    }
  } else {
    const char* region = nullptr;
    const char* region_end = nullptr;
    while (emf_read_entity(c, error, &at, end, &n) == 0) {
      if (c->head == nullptr) {
        // Whatever line first begins with two dashes ends the head; it is not compared with the
        // boundary.
        if (!dashes(c)) continue;
        c->head = begin;
        c->head_length = static_cast<int>(c->entity_start - begin);
        c->body = at;
        continue;
      }
      if (!boundary_line(c, c->boundary)) continue;
      // The first boundary line after the body's start ends the body and opens the region of
      // attachments; each later one closes a part. With --b, text, --b, one, --b, two, --b-- the
      // body is "text", part_count is 2 and region_end is the start of "--b--".
      if (region == nullptr) {
        c->body_length = static_cast<int>(part_end(c->body, c->entity_start) - c->body);
        region = at;
      } else {
        c->part_count++;
        region_end = c->entity_start;
      }
    }
    // No boundary line followed, so the body runs to the end of the message.
    if (c->body != nullptr && region == nullptr) c->body_length = static_cast<int>(end - c->body);
    if (c->part_count > 0) {
      c->parts = static_cast<const char**>(emf_array(c, error, c->part_count * static_cast<int>(sizeof(char*))));
      c->part_lengths = static_cast<int*>(emf_array(c, error, c->part_count * static_cast<int>(sizeof(int))));
      if (c->parts == nullptr || c->part_lengths == nullptr) return SD_TAG(error, -1);
      int k = 0;
      const char* start = region;
      at = region;
      // Looks for one boundary fewer than there are parts, because the last part ends at
      // region_end. For two parts, a single boundary line is sought.
      while (k < c->part_count - 1 && emf_read_entity(c, error, &at, region_end, &n) == 0) {
        if (!boundary_line(c, c->boundary)) continue;
        c->parts[k] = start;
        c->part_lengths[k++] = static_cast<int>(part_end(start, c->entity_start) - start);
        start = at;
      }
      c->parts[k] = start;
      c->part_lengths[k] = static_cast<int>(part_end(start, region_end) - start);
      // If this pass stopped early, the count drops to the entries really filled.
      c->part_count = k + 1;
    }
  }
  if (c->head == nullptr || c->head_length == 0) return sd_msg(error, "cannot find head");
  // An empty body is refused just like a missing one.
  if (c->body == nullptr || c->body_length <= 0) return sd_msg(error, "cannot find body");
  return 0;
}
