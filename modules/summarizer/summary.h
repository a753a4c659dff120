// The text summary module's inner pieces: keyword search, the window scan
// and the writers of a passage.
//
// All text is code page 949 bytes. The module keeps no state between calls
// and allocates nothing: keywords, intervals and the next-occurrence table
// live on the caller's stack, bounded by the constants below. Every offset
// stays inside [0, text length], the text length being cut to the text's
// NUL, so nothing is read past the text or written past out_size - 1 bytes
// and its NUL.
#ifndef MODULES_SUMMARIZER_SUMMARY_H
#define MODULES_SUMMARIZER_SUMMARY_H

#include <stdint.h>

#define SUM_ENTRY extern "C" __attribute__((visibility("default")))

#define SUM_MAX_KEYWORDS 32
#define SUM_KEYWORD_STORE 512
#define SUM_MAX_INTERVALS 256
#define SUM_MAX_WINDOWS 65
// No further match: compares after every real offset.
#define SUM_NONE INT32_MAX

SUM_ENTRY void summarize_text_with_keyword_string(const char* keywords, const char* text,
                                                  int text_length, const char* mark_before,
                                                  const char* mark_after, char* out, int out_size,
                                                  int* out_length);
SUM_ENTRY void summarize_text_with_keyword_list(const char** keywords, int keyword_count,
                                                const char* text, int text_length,
                                                const char* mark_before, const char* mark_after,
                                                char* out, int out_size, int* out_length);
SUM_ENTRY int match_part_of_keywords(const char** keywords, int keyword_count, int required,
                                     const char* text, int text_length, const char* mark_before,
                                     const char* mark_after, char* out, int out_size,
                                     int* out_length);

// A space, a tab or a newline.
bool sum_is_blank(unsigned char c);
// The first offset at or after from where the keyword matches, or SUM_NONE.
int32_t sum_find(const char* text, int32_t from, const char* keyword, int keyword_length);
// Each of the n keywords' first place in the text (SUM_NONE when it has
// none) into first; how many have one.
int sum_first_places(const char** keywords, const int* keyword_lengths, int n, const char* text, int32_t* first);
// match_part_of_keywords, with each keyword's first place already known
// (first_places from sum_first_places over the same keywords, or null).
int sum_match(const char** keywords, int keyword_count, int required, const char* text, int text_length,
              const char* mark_before, const char* mark_after, char* out, int out_size, int* out_length,
              const int32_t* first_places);
// The text length the module works with: at most the bytes before the NUL.
int sum_text_length(const char* text, int text_length);

// What a writer needs of one call.
struct T_SUM_OUT {
  char* out;
  int out_size;  // at least 1
  int* out_length;
};
// Copies n bytes of src plain, ends them, trims and stores the length.
void sum_write_plain(const T_SUM_OUT* o, const char* src, int n);
// The passage [base, base + length) with every keyword occurrence marked.
void sum_write_marked(const T_SUM_OUT* o, const char* text, int text_length, int base, int length,
                      const char** keywords, const int* keyword_lengths, int keyword_count,
                      const char* mark_before, const char* mark_after);

#endif
