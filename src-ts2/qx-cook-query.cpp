// cook_user_query and its term writer; see qx-cook-query.h.
#include "src-ts2/qx-cook-query.h"

#include <string.h>

#include "src-ts/ts-oplan.h"
#include "sys/sy-msg.h"

// Rebuilds the whole text on each call, with used counting the bytes written so far. The NUL goes
// in first, so a null term array leaves an empty text; a size below 1 returns with nothing
// written.
void cook_term_callback(_term_data* terms, int count, void* context) {
  T_COOK_TEXT* c = (T_COOK_TEXT*)context;
  if (c == nullptr || c->text == nullptr || c->size == nullptr) return;
  const int64_t size = *c->size;
  if (size < 1) return;
  char* out = c->text;
  int64_t used = 0;
  out[0] = '\0';
  if (terms == nullptr) return;
  for (int i = 0; i < count; i++) {
    const _term_data* t = &terms[i];
    if (t->text == nullptr || t->length <= 0) continue;
    const int64_t blank = used > 0 ? 1 : 0;
    // The test takes the stated length and keeps one byte beyond the NUL: with size 10 and 3 bytes
    // used, a 5-byte term gives 3 + 1 + 5 + 2 = 11 and ends the loop, while a 4-byte term gives 10
    // and is written.
    if (used + blank + (int64_t)t->length + 2 > size) break;
    // The module states the length; its text may still end earlier.
    const int64_t n = (int64_t)strnlen(t->text, (size_t)t->length);
    // Skipping ahead of the blank keeps an empty term from leaving a doubled or trailing one.
    if (n == 0) continue;
    if (blank) out[used++] = ' ';
    memcpy(out + used, t->text, (size_t)n);
    used += n;
  }
  out[used] = '\0';
}

int cook_user_query(char* msg, int session, char* keyword_text, int* keyword_length, const char* text,
                    int keyword_size, int mode, int language, int charset, int compound_level) {
  (void)session;
  // This return precedes the reset below, so *keyword_length keeps the caller's value.
  if (keyword_text == nullptr) return 0;
  if (keyword_length != nullptr) *keyword_length = 0;
  if (keyword_size < 1) return sy_msg(msg, "invalid keyword text size %d.", keyword_size);
  // Emptied before the extraction so that the final strlen is valid even if the callback never
  // runs.
  keyword_text[0] = '\0';
  if (text == nullptr) return sy_msg(msg, "invalid text for keyword extraction.");
  T_COOK_TEXT context = {keyword_text, &keyword_size};
  const int length = (int)strnlen(text, 0x7FFFFFFF);
  const int r = mode == COOK_MODE_QUERY_STRING
                    ? oplan_extract_keyword_from_query_string(msg, cook_term_callback, &context, text, length,
                                                              language, charset, compound_level, OPLAN_FLAG_PLAIN)
                    : oplan_extract_keyword_for_highlighting(msg, cook_term_callback, &context, text, length,
                                                             language, charset, compound_level, OPLAN_FLAG_PLAIN);
  if (r < 0) return r;
  if (keyword_length != nullptr) *keyword_length = (int)strlen(keyword_text);
  return 0;
}
