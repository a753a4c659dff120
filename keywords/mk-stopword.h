// The stop-word list: words that are never handed back as keywords.
//
// File: plain text, one word per line in the byte form the keywords have (no
// charset conversion). A line is read with at most 1022 bytes, a longer one
// goes on as the next line. Blanks, tabs, carriage returns and line feeds
// around a word are removed; empty lines are ignored; a repeated word is a
// second entry.
//
// In memory: one block of `count` word pointers followed by the words, each
// NUL-terminated; the pointers are sorted by the lookup comparison (bytes,
// with ASCII letters compared without case; a prefix sorts first). The file
// is read once: the words are gathered in a growing buffer and then packed
// into the block, so a file that changes while it is read cannot make the
// counts disagree with the words.
#ifndef KEYWORDS_MK_STOPWORD_H
#define KEYWORDS_MK_STOPWORD_H

#include <stdint.h>
#include <stdio.h>

// Loads the file. 0 with the block (free()) and count, or null and 0 for a
// file without words; -1 with "cannot open file '%s'." or "cannot allocate
// %d byte (C9192)." and no list.
int mardok_load_stop_words(char* msg, const char* path, char*** list, int32_t* count);
// The same from an open stream, read once from where it stands (a pipe
// will do).
int mardok_read_stop_words(char* msg, FILE* f, char*** list, int32_t* count);

// 1 when text is in the sorted list, else 0.
int mardok_find_stop_word(char* const* list, int32_t count, const char* text);

// The lookup comparison.
int mardok_stop_word_cmp(const char* a, const char* b);

#endif
