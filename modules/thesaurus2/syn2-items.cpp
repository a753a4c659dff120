// Items of a spelling-variant search.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "modules/thesaurus2/syn2.h"

// Makes, derives, marks and frees the items of a variant search. Each item owns a text and a
// parallel array of marks, one per text byte, telling whether that byte may still start a match.
// Errors pass through syn2_msg, whose constant -1 callers return directly; a null msg just drops
// the text.
int syn2_msg(char* msg, const char* format, ...) {
  if (msg) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, SYN2_MSG_SIZE, format, ap);
    va_end(ap);
  }
  return -1;
}

namespace {

// Overwrites both pointers without freeing them, so the item must own no buffers yet. The marks
// are left for the caller to fill.
int take(char* msg, T_SYN2_ITEM* item, int length) {
  item->text = static_cast<char*>(malloc((size_t)length + 1));
  item->marks = static_cast<unsigned char*>(malloc((size_t)length + 1));
  if (!item->text || !item->marks) {
    syn2_item_free(item);
    return syn2_msg(msg, "cannot allocate %d bytes", length + 1);
  }
  item->length = length;
  item->text[length] = 0;
  return 0;
}

}  // namespace

int syn2_item_make(char* msg, T_SYN2_ITEM* item, const char* text, int length) {
  if (length <= 0) return syn2_msg(msg, "malloc error (e0011)");
  if (!text || !text[0]) return syn2_msg(msg, "query error (e0012)");
  if (take(msg, item, length) < 0) return -1;
  memcpy(item->text, text, (size_t)length);
  memset(item->marks, SYN2_OPEN, (size_t)length);
  return 0;
}

// Builds target as a new item and leaves source unchanged, so the two must be distinct. With
// length 10, at 4, match 4 and variant 6, the tail is 2 and the new length 12: marks 0-3 and 10-11
// are copied, 4-9 are closed.
int syn2_item_replace(char* msg, T_SYN2_ITEM* target, const T_SYN2_ITEM* source, int at,
                      int match_length, const char* variant, int variant_length) {
  if (!target) return syn2_msg(msg, "target is NULL (e0021)");
  if (!source || !source->marks) return syn2_msg(msg, "source is NULL (e0024)");
  if (at < 0 || match_length < 0 || at + match_length > source->length)
    return syn2_msg(msg, "end greater than real (e0034)");
  int tail = source->length - at - match_length;
  if (take(msg, target, at + variant_length + tail) < 0) return -1;
  memcpy(target->text, source->text, (size_t)at);
  memcpy(target->text + at, variant, (size_t)variant_length);
  memcpy(target->text + at + variant_length, source->text + at + match_length, (size_t)tail);
  memcpy(target->marks, source->marks, (size_t)at);
  memset(target->marks + at, SYN2_DONE, (size_t)variant_length);
  memcpy(target->marks + at + variant_length, source->marks + at + match_length, (size_t)tail);
  return 0;
}

// Here end is exclusive, so start equal to end closes nothing, and 0 to length closes the whole
// item.
int syn2_item_mark(char* msg, T_SYN2_ITEM* item, int start, int end) {
  if (!item) return syn2_msg(msg, "struct is NULL (e0031)");
  if (!item->marks) return syn2_msg(msg, "struct is NULL (e0032)");
  if (start < 0 || start > item->length) return syn2_msg(msg, "start greater than real (e0033)");
  if (end < start || end > item->length) return syn2_msg(msg, "end greater than real (e0034)");
  memset(item->marks + start, SYN2_DONE, (size_t)(end - start));
  return 0;
}

// Resetting the fields makes a second call harmless, and zeroed slots never filled can be passed
// too; the item itself stays the caller's.
void syn2_item_free(T_SYN2_ITEM* item) {
  free(item->text);
  free(item->marks);
  item->text = nullptr;
  item->marks = nullptr;
  item->length = 0;
}
