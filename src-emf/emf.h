// The filter daemon's own e-mail parser: a pointer-and-length scanner over
// one whole message held in memory. It works on entities, the logical
// lines of the message with folded continuation lines joined, and gives
// From, Date, To, Cc and Subject with their encoded words decoded, the
// text of the first body part, and each attachment's file name and its
// content as the message holds it (still transfer-encoded).
//
// Invariants:
// - Decoded values are the bytes the encoded words hold: no character set
//   is converted here (only an HTML body becomes code page 949 text,
//   through the converter library); a reader converts what it shows.
// - Every text an output names lives in the context's pools (or is its
//   one empty text) until the next parse with that context or emf_release.
// - The work buffers bound an entity (EMF_ENTITY_SIZE), a header name and
//   a parameter's name and value (EMF_NAME_SIZE each) and a header value
//   (EMF_VALUE_SIZE): longer ones are cut there. A message longer than
//   EMF_MESSAGE_MAX is refused.
// - Every message goes into the caller's error text (EMF_ERROR_SIZE
//   bytes); a failure passing up gets the location tag "(unit:line)" of
//   each unit it passes (sd-msg.h). Entities that are not header lines are
//   passed over by the scans; the messages written for them stay in the
//   error text only until a later one replaces them.
// - A header block ends at its first entity that is not a header line, or
//   at an empty line, whichever comes first, so that a first line of text
//   that looks like a header ("Note: ...") stays text.
// - One context belongs to one request on one thread.
#ifndef SRC_EMF_EMF_H
#define SRC_EMF_EMF_H

#include "websupport/sd-buffer.h"
#include "websupport/sd-pool.h"

#define EMF_ERROR_SIZE 1024
#define EMF_ENTITY_SIZE 1024
#define EMF_NAME_SIZE 256
#define EMF_VALUE_SIZE 5120
#define EMF_FILENAME_SIZE 256
#define EMF_LINE_SIZE 5120
#define EMF_MESSAGE_MAX 20971520

// The kind of a part's content and its transfer encoding.
enum EmfKind { EMF_KIND_OTHER = 0, EMF_KIND_HTML = 1, EMF_KIND_PLAIN = 2 };
enum EmfEncoding { EMF_ENCODING_NONE = 0, EMF_ENCODING_BASE64 = 1, EMF_ENCODING_QP = 2 };

// The outputs of a parse, in this order.
struct emf_fields {
  const char* from;
  const char* date;
  const char* to;
  const char* cc;
  const char* subject;
  const char* body_text;
  int body_length;
  int attachment_count;
  const char** names;
  const char** contents;
  int* lengths;
};

struct emf_context {
  char* error;
  char empty[1];
  sd_buffer message;  // the whole message and a NUL
  sd_pool values;     // decoded values, boundaries, the body text, the attachments
  sd_pool work;       // the work buffers and the decoded body bytes
  // The work buffers, taken at the start of every parse.
  char* entity;
  char* name;
  char* value;
  char* param_name;
  char* param_value;
  // The last entity read: where it starts in the message, and whether an
  // empty line came before it.
  const char* entity_start;
  int after_empty_line;
  // What emf_divide found.
  const char* head;
  int head_length;
  const char* body;
  int body_length;
  int part_count;
  const char** parts;
  int* part_lengths;
  int kind;
  int encoding;
  const char* boundary;
};

void emf_init(emf_context* c, char* error);
void emf_release(emf_context* c);

// 0 with out filled, or -1 with the message.
int emf_from_file(emf_context* c, char* error, emf_fields* out, const char* path);
int emf_from_memory(emf_context* c, char* error, emf_fields* out, const char* bytes, int length);

// The steps, each 0 or -1 with the message.
int emf_is_eml_name(emf_context* c, char* error, const char* path);
int emf_is_email_data(emf_context* c, char* error, const char* bytes, int length);
int emf_read_file(emf_context* c, char* error, const char* path);
int emf_load_bytes(emf_context* c, char* error, const char* bytes, int length);
int emf_divide(emf_context* c, char* error);
int emf_parse_header(emf_context* c, char* error, emf_fields* out);
int emf_parse_body(emf_context* c, char* error, emf_fields* out);
int emf_parse_attachments(emf_context* c, char* error, emf_fields* out);
// The text of HTML bytes in code page 949 into the body text; -1 without
// a message of its own when nothing could be made of them.
int emf_html_text(emf_context* c, char* error, const char* bytes, int length, emf_fields* out);

// The operations the steps use. emf_read_entity reads the entity at
// *cursor (before end) into c->entity (its length in *length), sets
// c->entity_start and c->after_empty_line, and moves *cursor past it.
int emf_read_entity(emf_context* c, char* error, const char** cursor, const char* end, int* length);
// Splits an entity into c->name, c->value, c->param_name, c->param_value.
int emf_parse_params(emf_context* c, char* error, const char* entity);
// 1 when the header name (any case) ends its value at ';' and may carry a
// parameter.
int emf_is_structured_header(const char* name);
// Copies value into out (capacity bytes with its NUL), decoding its
// encoded words.
int emf_decode(emf_context* c, char* error, const char* value, char* out, int capacity);
// The bytes decoded into out (at most capacity); their count.
int emf_decode_qp(const char* bytes, int length, char* out, int capacity);
int emf_decode_base64(const char* bytes, int length, char* out, int capacity);

// Whether the entity just read is a header line of the block it is in
// (emf_parse_params succeeds, and no empty line came before it).
int emf_header_line(emf_context* c, char* error);
// size bytes of the value pool aligned for pointers (the pool itself
// aligns to 4 only), or none with the message.
void* emf_array(emf_context* c, char* error, int size);
// A copy of n bytes and a NUL in the value pool, or none with the message.
char* emf_copy(emf_context* c, char* error, const char* bytes, int n);
// The kind of a Content-Type value and the encoding of a
// Content-Transfer-Encoding value.
int emf_kind_of(const char* type);
int emf_encoding_of(const char* name);
// Whether the entity just read begins with "--", and with "--" and the
// boundary (any case).
int emf_begins_with_dashes(const emf_context* c);
int emf_is_boundary_line(const emf_context* c, const char* boundary);
// The end of a part that runs from start to the boundary line at line: the
// line break before the line belongs to the boundary.
const char* emf_part_end(const char* start, const char* line);

#endif
