// The text of the message's first body part (src-emf/emf.h).
#include <string.h>
#include <strings.h>

#include <string>

#include "src-da/cv-charset.h"
#include "src-da/cv-read.h"
#include "src-emf/emf.h"
#include "websupport/sd-msg.h"

namespace {

// The header block at *at (before end): Content-Type sets the kind (and a
// boundary of a type that is no text the nested boundary, when asked for),
// Content-Transfer-Encoding the encoding. *at is left at the first entity
// after the block, *text at its start (none when the block runs to end).
int header_block(emf_context* c, char* error, const char** at, const char* end, int* kind, int* encoding,
                 const char** nested, const char** text) {
  *text = nullptr;
  int n = 0;
  while (emf_read_entity(c, error, at, end, &n) == 0) {
    if (!emf_header_line(c, error)) {
      *text = c->entity_start;
      return 0;
    }
    if (strcasecmp(c->name, "Content-Type") == 0) {
      *kind = emf_kind_of(c->value);
      if (nested != nullptr && *kind == EMF_KIND_OTHER && strcasecmp(c->param_name, "boundary") == 0) {
        *nested = emf_copy(c, error, c->param_value, static_cast<int>(strcspn(c->param_value, "\r\n")));
        if (*nested == nullptr) return SD_TAG(error, -1);
      }
    } else if (strcasecmp(c->name, "Content-Transfer-Encoding") == 0) {
      *encoding = emf_encoding_of(c->value);
    }
  }
  return 0;
}

}  // namespace

int emf_html_text(emf_context* c, char* error, const char* bytes, int length, emf_fields* out) {
  std::string utf8, cp949;
  cv_html_text(bytes, static_cast<size_t>(length), nullptr, utf8, nullptr);
  cv_write_cp949(utf8.data(), utf8.size(), cp949, EMF_MESSAGE_MAX);
  char* text = emf_copy(c, error, cp949.data(), static_cast<int>(cp949.size()));
  if (text == nullptr) return -1;
  out->body_text = text;
  out->body_length = static_cast<int>(cp949.size());
  return 0;
}

int emf_parse_body(emf_context* c, char* error, emf_fields* out) {
  int kind = c->kind, encoding = c->encoding;
  const char* region = c->body;
  const char* end = c->body + c->body_length;
  const char* text = nullptr;
  const char* text_end = end;
  if (kind != EMF_KIND_OTHER) {
    // A message of one part: its body is the text.
    text = region;
  } else {
    const char* nested = nullptr;
    const char* at = region;
    if (header_block(c, error, &at, end, &kind, &encoding, &nested, &text) != 0) return SD_TAG(error, -1);
    if (kind == EMF_KIND_OTHER && nested == nullptr) return sd_msg(error, "cannot find body boundary");
    if (kind == EMF_KIND_OTHER) {
      // The first sub-part of the nested multipart: from the first "--"
      // line to the next line of the nested boundary.
      at = text != nullptr ? text : end;
      text = nullptr;
      const char* sub = nullptr;
      int n = 0;
      while (emf_read_entity(c, error, &at, end, &n) == 0) {
        if (sub == nullptr) {
          if (emf_begins_with_dashes(c)) sub = at;
          continue;
        }
        if (emf_is_boundary_line(c, nested)) {
          end = emf_part_end(sub, c->entity_start);
          break;
        }
      }
      if (sub == nullptr) return sd_msg(error, "cannot find body text");
      at = sub;
      if (header_block(c, error, &at, end, &kind, &encoding, nullptr, &text) != 0) return SD_TAG(error, -1);
      text_end = end;
    }
  }
  if (text == nullptr) return sd_msg(error, "cannot find body text");
  int length = static_cast<int>(text_end - text);
  char* decoded = static_cast<char*>(sd_pool_alloc(&c->work, length + 1));
  if (decoded == nullptr) return sd_msg(error, "cannot allocate %d bytes", length + 1);
  int n = encoding == EMF_ENCODING_QP       ? emf_decode_qp(text, length, decoded, length)
          : encoding == EMF_ENCODING_BASE64 ? emf_decode_base64(text, length, decoded, length)
                                            : (memcpy(decoded, text, static_cast<size_t>(length)), length);
  decoded[n] = '\0';
  if (kind == EMF_KIND_HTML) {
    if (emf_html_text(c, error, decoded, n, out) != 0) return SD_TAG(error, -1);
  } else {
    char* copy = emf_copy(c, error, decoded, n);
    if (copy == nullptr) return SD_TAG(error, -1);
    out->body_text = copy;
    out->body_length = n;
  }
  // Blank lines are no text.
  const char* b = out->body_text;
  while (*b == ' ' || *b == '\t' || *b == '\r' || *b == '\n') b++;
  if (out->body_length == 0 || *b == '\0') return sd_msg(error, "cannot find message in data");
  return 0;
}
