// The text summary module ("vrx010.mod"): the passage of a text that holds
// the most of a query's keywords, with the keywords marked, or the head of
// the text when none occurs.
//
// An output of no bytes (a size of 0 or less, or no buffer) is refused: the
// length becomes 0 and nothing is written, where a size of 0 would have
// had the terminating NUL written in front of the buffer.
#include <string.h>

#include "modules/summarizer/summary.h"

SUM_ENTRY void summarize_text_with_keyword_list(const char** keywords, int keyword_count,
                                                const char* text, int text_length,
                                                const char* mark_before, const char* mark_after,
                                                char* out, int out_size, int* out_length) {
  if (!text || !out || out_size <= 0) {
    if (out_length) *out_length = 0;
    return;
  }
  if (!keywords || keyword_count < 0) keyword_count = 0;
  // The scan takes at most 32 keywords, so more required ones ask the same;
  // and no window holds more keywords than the text holds at all, so the
  // scans that ask for more are not made. Each scan starts from the
  // keywords' first places, found once.
  int top = keyword_count < SUM_MAX_KEYWORDS ? keyword_count : SUM_MAX_KEYWORDS;
  const char* kw[SUM_MAX_KEYWORDS];
  int kl[SUM_MAX_KEYWORDS];
  for (int k = 0; k < top; k++) {
    kw[k] = keywords[k] ? keywords[k] : "";
    kl[k] = (int)strlen(kw[k]);
  }
  int32_t first[SUM_MAX_KEYWORDS];
  int present = sum_first_places(kw, kl, top, text, first);
  for (int required = present; required >= 1; required--)
    if (sum_match(keywords, keyword_count, required, text, text_length, mark_before, mark_after, out, out_size,
                  out_length, first))
      return;
  int length = sum_text_length(text, text_length);
  T_SUM_OUT o = {out, out_size, out_length};
  sum_write_plain(&o, text, length < out_size - 1 ? length : out_size - 1);
}

SUM_ENTRY void summarize_text_with_keyword_string(const char* keywords, const char* text,
                                                  int text_length, const char* mark_before,
                                                  const char* mark_after, char* out, int out_size,
                                                  int* out_length) {
  if (!text) {
    if (out_length) *out_length = 0;
    return;
  }
  char store[SUM_KEYWORD_STORE];
  const char* list[SUM_MAX_KEYWORDS];
  int count = 0, used = 0;
  const char* p = keywords ? keywords : "";
  while (count < SUM_MAX_KEYWORDS) {
    while (*p && sum_is_blank((unsigned char)*p)) p++;
    if (!*p) break;
    const char* word = p;
    while (*p && !sum_is_blank((unsigned char)*p)) p++;
    int n = (int)(p - word);
    if (used + n + 1 > SUM_KEYWORD_STORE - 1) break;
    memcpy(store + used, word, (size_t)n);
    store[used + n] = 0;
    list[count++] = store + used;
    used += n + 1;
  }
  summarize_text_with_keyword_list(list, count, text, text_length, mark_before, mark_after, out,
                                   out_size, out_length);
}
