// The attachment parts: their file names and their contents as the
// message holds them (src-emf/emf.h).
#include <string.h>
#include <strings.h>

#include "src-emf/emf.h"
#include "websupport/sd-msg.h"

namespace {

// Collects the parts marked as attachments in two passes over c->parts. The first counts them, so
// that the three output arrays are allocated once at their full size; the second repeats the same
// test, decodes the file name and copies the content, still transfer-encoded, into the value pool.
// Both passes read through the one context, so each entity overwrites the header line before it.
bool attachment_header(const emf_context* c) {
  return strcasecmp(c->name, "Content-Disposition") == 0 && strcasecmp(c->value, "attachment") == 0;
}

}  // namespace

int emf_parse_attachments(emf_context* c, char* error, emf_fields* out) {
  out->attachment_count = 0;
  int count = 0;
  int n = 0;
  for (int i = 0; i < c->part_count; i++) {
    const char* at = c->parts[i];
    const char* end = at + c->part_lengths[i];
    // Stops at the part's first line that is no header, so a Content-Disposition line quoted in
    // its text does not count.
    while (emf_read_entity(c, error, &at, end, &n) == 0 && emf_header_line(c, error)) {
      if (attachment_header(c)) {
        count++;
        break;
      }
    }
  }
  // Leaves names, contents and lengths unset; attachment_count of 0 tells the caller not to read
  // them.
  if (count == 0) return 0;
  out->names = static_cast<const char**>(emf_array(c, error, count * static_cast<int>(sizeof(char*))));
  out->contents = static_cast<const char**>(emf_array(c, error, count * static_cast<int>(sizeof(char*))));
  out->lengths = static_cast<int*>(emf_array(c, error, count * static_cast<int>(sizeof(int))));
  if (out->names == nullptr || out->contents == nullptr || out->lengths == nullptr) return SD_TAG(error, -1);
  int k = 0;
  for (int i = 0; i < c->part_count && k < count; i++) {
    const char* at = c->parts[i];
    const char* end = at + c->part_lengths[i];
    const char* name = c->empty;
    // Stays at end for a part of headers alone, which gives a length of 0.
    const char* content = end;
    bool attachment = false;
    while (emf_read_entity(c, error, &at, end, &n) == 0) {
      if (!emf_header_line(c, error)) {
        // Points into the message itself, so the copy keeps the line ends that c->entity drops.
        content = c->entity_start;
        break;
      }
      if (!attachment_header(c)) continue;
      attachment = true;
      if (strcasecmp(c->param_name, "filename") == 0) {
        char* piece = static_cast<char*>(sd_pool_alloc(&c->values, EMF_FILENAME_SIZE));
        if (piece == nullptr) return sd_msg(error, "cannot allocate %d bytes", EMF_FILENAME_SIZE);
        if (emf_decode(c, error, c->param_value, piece, EMF_FILENAME_SIZE) != 0) return SD_TAG(error, -1);
        name = piece;
      }
    }
    if (!attachment) continue;
    int length = static_cast<int>(end - content);
    const char* copy = emf_copy(c, error, content, length);
    if (copy == nullptr) return SD_TAG(error, -1);
    out->names[k] = name;
    out->contents[k] = copy;
    out->lengths[k++] = length;
  }
  out->attachment_count = k;
  return 0;
}
