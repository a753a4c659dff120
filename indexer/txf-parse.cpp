/*
 * Splits a reply into name and value pairs in place, one pair per call, either from "name:
 * [value]" lines or from fields introduced by a tag. The caller keeps a cursor that each call
 * moves forward; 1 means a pair was found and 0 that the reading is over. Names and non-empty
 * values point into the reply, and ending a value may overwrite a byte of it, so the buffer must
 * be writable and outlive the results. Names are not terminated and need their length.
 */
#include "indexer/txf-parse.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {

const char kTag[] = ":_:_:";
constexpr int kTagLength = 5;

char* find_tag(char* from, char* end) {
  for (char* p = from; p + kTagLength <= end; p++) {
    if (memcmp(p, kTag, kTagLength) == 0) return p;
  }
  return nullptr;
}

bool name_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The rule shared by the tagged forms; last_cut: the last value of the
// text loses its final byte too.
int tagged(char** cursor, char* end, char** name, int* name_length, char** value, int* value_length,
           bool last_cut) {
  char* tag = find_tag(*cursor, end);
  if (tag == nullptr) {
    *cursor = end;
    return 0;
  }
  char* n = tag + kTagLength;
  char* p = n;
  while (p < end && !name_end(*p)) p++;
  char* name_stop = p;
  while (p < end && (*p == '\r' || *p == '\n')) p++;
  char* v = p;
  char* next = find_tag(v, end);
  // The byte before the next tag is the separator and is dropped: ":_:_:Title\nabc\n:_:_:" gives
  // "Title" and "abc", length 3.
  char* stop = next != nullptr ? next - 1 : end;
  if (next == nullptr && last_cut && stop > v) stop--;
  *name = n;
  *name_length = static_cast<int>(name_stop - n);
  if (stop <= v) {
    // An empty value: nothing of the reply is cut, least of all the next
    // tag.
    static char empty[1] = "";
    *value = empty;
    *value_length = 0;
  } else {
    // A value reaching the end of the text gets no NUL here, since that byte lies outside the
    // range; its length still holds.
    if (stop < end) *stop = '\0';
    *value = v;
    *value_length = static_cast<int>(stop - v);
  }
  *cursor = next != nullptr ? next : end;
  return 1;
}

}  // namespace

int parseTxfAnswerLine(char** cursor, char* end, char** name, int* name_length, char** value, int* value_length) {
  char* p = *cursor;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) p++;
  if (p >= end) {
    *cursor = end;
    return 0;
  }
  char* n = p;
  while (p < end && !name_end(*p) && *p != ':') p++;
  // A name with nothing after it on its line ends the whole reading, and later lines are not
  // looked at.
  if (p >= end || *p == '\n') {
    *cursor = end;
    return 0;
  }
  char* name_stop = p;
  while (p < end && (*p == ':' || *p == ' ' || *p == '\t')) p++;
  if (p >= end || *p == '\n') {
    *cursor = end;
    return 0;
  }
  if (*p == '[') p++;
  char* v = p;
  while (p < end && *p != '\r' && *p != '\n') p++;
  char* line_end = p;
  char* close = nullptr;
  // Searching backwards takes the last ']' of the line, so a value may contain brackets itself:
  // "[a]b]" gives "a]b", and "[]" gives an empty value.
  for (char* q = line_end; q > v; q--) {
    if (q[-1] == ']') {
      close = q - 1;
      break;
    }
  }
  *name = n;
  *name_length = static_cast<int>(name_stop - n);
  *value = v;
  if (close == nullptr) {
    // No ']': an empty value, and the reading goes on after the line.
    static char empty[1] = "";
    *value = empty;
    *value_length = 0;
    *cursor = line_end;
    return 1;
  }
  *close = '\0';
  *value_length = static_cast<int>(close - v);
  *cursor = close + 1;
  return 1;
}

int parseTxfInfoField(char** cursor, char* end, char** name, int* name_length, char** value, int* value_length) {
  return tagged(cursor, end, name, name_length, value, value_length, false);
}

int parseTxfTaggedField(char** cursor, char* end, char** name, int* name_length, char** value, int* value_length) {
  return tagged(cursor, end, name, name_length, value, value_length, true);
}

int parseTxfCountedField(char** cursor, char* end, char** name, int* name_length, char** value, int* value_length, int* counted) {
  // The count is carried from one call to the next and used once, so the caller starts it at 0 and
  // leaves it alone between calls.
  int n = *counted;
  *counted = 0;
  if (n <= 0) {
    int r = tagged(cursor, end, name, name_length, value, value_length, true);
    // The value is NUL-terminated in this form, as atoi needs. A count of zero or less makes the
    // next field an ordinary tagged one.
    if (r == 1 && *name_length == 12 && strncasecmp(*name, "AttachLength", 12) == 0) *counted = atoi(*value);
    return r;
  }
  char* tag = find_tag(*cursor, end);
  if (tag == nullptr) {
    *cursor = end;
    return 0;
  }
  char* p = tag + kTagLength;
  char* name_start = p;
  while (p < end && !name_end(*p)) p++;
  if (p >= end) return -1;
  // Just one separator is skipped, so data may begin with a line break or contain the tag. No NUL
  // is written after it; the length alone bounds the value.
  char* v = p + 1;
  // The count comes from the peer: it must fit in what is left.
  if (n > end - v) return -1;
  *name = name_start;
  *name_length = static_cast<int>(p - name_start);
  *value = v;
  *value_length = n;
  *cursor = v + n < end ? v + n + 1 : end;
  return 1;
}
