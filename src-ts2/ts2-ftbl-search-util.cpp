// The driver's text helpers (keyword texts, the LIKE rewriting of a NOT
// LIKE condition, the term text writer) and the lookups the evaluators
// make through a table handle.
#include <string.h>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

// Builds the text of a LIKE condition, edits blank-separated keyword lists in place, collects term
// texts in a buffer, and answers questions about a table's fields, indexes and record counts. The
// writers work within a size given by the caller, but differ when room runs out: the condition
// fails with a message, appended keywords are cut off mid-word, and terms stop at a whole word.
// The lookups all begin with schema_of, which sets the message and ends them when the table is not
// open.
int ts2ftbl_like_condition_text(char* msg, char* out, int size, const char* index_name, const char* value) {
  int n = snprintf(out, (size_t)(size > 0 ? size : 0), "%s like '", index_name);
  if (n < 0 || n >= size) return sy_msg(msg, "select condition too long (C5662)");
  for (const char* p = value; *p != 0; p++) {
    char pair[2] = {*p, 0};
    int width = 1;
    if (*p == '\\') {
      // An escape stays an escape; a lone one at the end would escape the
      // closing quotation mark, so it is doubled.
      pair[1] = p[1] != 0 ? p[1] : '\\';
      width = 2;
      // Steps over the character just copied with its backslash, so an already escaped quotation
      // mark is not escaped again. After a lone backslash there is no such step, as it would carry
      // the loop past the NUL.
      if (p[1] != 0) p++;
    } else if (*p == '\'') {
      // A bare quotation mark would end the quoted value early: it's is written as it\'s.
      pair[0] = '\\';
      pair[1] = '\'';
      width = 2;
    }
    // The 2 leaves room after this character for the closing quotation mark and the NUL.
    if (n + width + 2 > size) return sy_msg(msg, "select condition too long (C5662)");
    memcpy(out + n, pair, (size_t)width);
    n += width;
  }
  out[n++] = '\'';
  out[n] = 0;
  return 0;
}

void ts2ftbl_append_keywords(char* text, int size, const char* keywords, int first_entry) {
  if (text == nullptr || size < 3 || keywords == nullptr) return;
  int n = (int)strlen(text);
  int room = size - 2;  // at most size - 2 characters
  // With size 8 room is 6: "abc" takes the blank and then only "de" of "defg", giving "abc de".
  if (!first_entry && n > 0 && n < room) text[n++] = ' ';
  for (const char* p = keywords; *p != 0 && n < room; p++) text[n++] = *p;
  text[n] = 0;
}

// Keeps the words not found in keywords, packed to the front with one blank between them: "red
// green red blue" less "red" becomes "green blue". Writing in place works because out does not
// overtake the word being read.
void ts2ftbl_subtract_keywords(char* text, const char* keywords) {
  if (text == nullptr || keywords == nullptr) return;
  char* out = text;
  const char* p = text;
  while (*p != 0) {
    while (*p == ' ') p++;
    const char* start = p;
    while (*p != 0 && *p != ' ') p++;
    size_t len = (size_t)(p - start);
    // An empty word turns up only after trailing blanks, at the end of the text.
    if (len == 0) break;
    bool drop = false;
    for (const char* k = keywords; *k != 0 && !drop;) {
      while (*k == ' ') k++;
      const char* ks = k;
      while (*k != 0 && *k != ' ') k++;
      // Lengths must agree as well as bytes, so "cart" does not remove "car".
      drop = (size_t)(k - ks) == len && len > 0 && memcmp(ks, start, len) == 0;
    }
    if (drop) continue;
    if (out != text) *out++ = ' ';
    memmove(out, start, len);
    out += len;
  }
  *out = 0;
}

void ts2ftbl_write_term_text(_term_data* terms, int count, void* user) {
  T_TERM_TEXT* t = (T_TERM_TEXT*)user;
  if (t == nullptr || t->buffer == nullptr || t->size <= 0) return;
  // The length carries over from call to call, so later terms follow earlier ones; a value outside
  // the buffer starts the text again.
  if (t->length < 0 || t->length >= t->size) t->length = 0;
  for (int i = 0; i < count; i++) {
    int n = terms[i].length;
    int blank = t->length > 0 ? 1 : 0;
    // A negative length, or a term that does not fit with its blank and NUL, ends the writing;
    // shorter terms after it are not tried.
    if (n < 0 || t->length + blank + n + 1 > t->size) break;
    if (blank) t->buffer[t->length++] = ' ';
    memcpy(t->buffer + t->length, terms[i].text, (size_t)n);
    t->length += n;
  }
  t->buffer[t->length] = 0;
}

namespace {

C_TABLE_SCHEMA* schema_of(C_TABLE_HANDLE* h, char* msg) {
  // The handle and its state are tested before h->table is read.
  C_TABLE_SCHEMA* s = h != nullptr && h->state != nullptr ? ftbl_schema(h->table) : nullptr;
  if (s == nullptr) sy_msg(msg, "table closed or not opened.");
  return s;
}

}  // namespace

int ts2ftbl_field_by_name(C_TABLE_HANDLE* h, char* msg, const char* name, int* field_no, uint32_t* flags,
                          uint32_t* second) {
  C_TABLE_SCHEMA* s = schema_of(h, msg);
  if (s == nullptr) return -1;
  T_FIELD_TYPE t = {};
  if (ftbl_find_field(s, name != nullptr ? name : "", field_no, &t) < 0) {
    char b[64];
    return sy_msg(msg, "unknown field name '%s'.", sy_shorten_name(b, sizeof b, name ? name : ""));
  }
  if (flags) *flags = t.flags;
  if (second) *second = t.second;
  return 0;
}

int ts2ftbl_field_type(C_TABLE_HANDLE* h, char* msg, int field_no, uint32_t* flags, uint32_t* second) {
  C_TABLE_SCHEMA* s = schema_of(h, msg);
  if (s == nullptr) return -1;
  // Checked before the array is indexed: with 5 fields, 0 to 4 pass.
  if (field_no < 0 || field_no >= s->field_count) return sy_msg(msg, "field number %d out of range.", field_no);
  if (flags) *flags = s->fields[field_no].type.flags;
  if (second) *second = s->fields[field_no].type.second;
  return 0;
}

int ts2ftbl_index_type(C_TABLE_HANDLE* h, char* msg, const char* index_name, uint32_t* flags, uint32_t* second) {
  C_TABLE_SCHEMA* s = schema_of(h, msg);
  if (s == nullptr) return -1;
  T_FIELD_TYPE t = {};
  int r = ftbl_get_index_type(s, index_name != nullptr ? index_name : "", &t);
  // Any nonzero answer goes to the caller unchanged, with flags and second left as they were.
  if (r != 0) return r;
  if (flags) *flags = t.flags;
  if (second) *second = t.second;
  return 0;
}

int ts2ftbl_record_count(C_TABLE_HANDLE* h, char* msg, int32_t* count) {
  // The schema itself is not used here; asking for it is the test that the table is open.
  if (schema_of(h, msg) == nullptr) return -1;
  return ftbl_get_info_int32(h, "RECORD COUNT", count);
}

int ts2ftbl_get_document_frequency(C_TABLE_HANDLE* h, char* msg, const char* index_name, const char* keyword,
                                   int32_t* posts, int32_t* occurrences) {
  if (schema_of(h, msg) == nullptr) return -1;
  if (keyword == nullptr) keyword = "";
  // 1 (both counters 0) for an absent keyword reaches the caller: it is
  // how a caller tells "no such word" from a word without records.
  return ftbl_get_record_set_size(h, index_name, keyword, (int)strlen(keyword), posts, occurrences);
}
