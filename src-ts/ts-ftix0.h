// Index terms of a field: what one field value yields by its field's type,
// handed to one of five sinks, and the three sink sets that post those
// terms into the field's inverted file (insert for a new record, add and
// delete for a list of records).
//
//   type                 yields                             sink
//   TEXT                 words from the language seam       term
//   TEXT LINK            words of its most frequent texts   term
//   STRING LIST          each distinct list item            key
//   STRING PARA          the value compacted                key / unique key
//   STRING VERBATIM      the whole value                    key / unique key
//   IMAGE, AUDIO         what their modules find            image, audio
//   BLOB                 nothing
//   others               the key of the first word          key / unique key
//
// Words reach the indexer only through oplan_index_document_string and
// oplan_index_document_string_lines (ts-oplan.h), the adapters of the
// language modules; that is the whole seam. Tests may put a word cutter of
// their own in their place (ftix_set_word_cutters).
//
// Sinks return nothing: a sink set keeps its outcome (0, or the first
// negative result) in its own record, and once that is negative it posts
// nothing more. Every sink call first counts one step of the CPU yield:
// with 0 < RLIMIT_CPU < 10000 the thread sleeps 1 ms whenever a counter
// shared by the kernel reaches a multiple of RLIMIT_CPU; a value of 0 or
// below asks for no yield at all.
//
// Nothing outlives a call. A TEXT value is parsed for its inline markup
// (ts-rtm.h) in place before it is cut, so the caller hands a value it
// may have edited: the insert and add entries put the markup back after
// indexing (insert only with its restore flag), delete leaves it blanked.
#ifndef SRC_TS_TS_FTIX0_H
#define SRC_TS_TS_FTIX0_H

#include <stdint.h>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-sfile.h"
#include "sys/sy-term-data.h"

#define TOK_WORD_SIZE 2048
#define FTIX_MAX_LOCATIONS 127
#define FTIX_AUDIO_LOCATIONS 15
#define FTIX_IMAGE_KEY_LENGTH 6
#define FTIX_AUDIO_KEY_LENGTH 8
#define FTIX_AUDIO_KEY_SIZE (FTIX_AUDIO_KEY_LENGTH + 1)
#define FTIX_LINK_ENTRIES 1024
#define FTIX_LINK_TEXT 101
#define FTIX_LINK_JOINED 4096
#define FTIX_LINK_KEPT 10

// Case modes of the tokenizer.
enum { TOK_CASE_NONE = 0, TOK_CASE_UPPER = 1, TOK_CASE_LOWER = 2 };

// Lives on the caller's stack for one call.
struct C_WORD_TOKENIZER {
  const char* text;
  int32_t length;
  int32_t position;
  int32_t case_mode;
  char word[TOK_WORD_SIZE];  // at most 2047 bytes and a NUL
  char key[FVAL_KEY_SIZE];
};

void tok_init(C_WORD_TOKENIZER* t, const char* text, int length, int case_mode);
// The next word (in t->word, folded by the case mode, cut to 2047 bytes
// while the position moves past all of it); 1 at the end.
int tok_next_word(C_WORD_TOKENIZER* t, const char** word, int* length);
// The next item of a list value (separators: blank, tab, CR, LF, ",", ";",
// "|" and the CP949 pairs A1A1, A3AC, A3BB, A3FC in front of it; an item
// ends at an ASCII separator), with its start offset in the text; 1 at the
// end.
int tok_next_list_item(C_WORD_TOKENIZER* t, const char** item, int* length, int* start);

typedef void (*ftix_key_sink)(const char* key, int length, const char* source, void* user);
typedef void (*ftix_image_sink)(const uint8_t* a, int count_a, const uint8_t* b, int count_b, void* user);
typedef void (*ftix_audio_sink)(const uint32_t* codes, const int32_t* location_counts,
                                const uint16_t* const* locations, int count, void* user);

struct T_TERM_SINKS {
  term_callback term;
  ftix_key_sink key;
  ftix_key_sink unique_key;
  ftix_image_sink image;
  ftix_audio_sink audio;
  void* user;
};

// Hands what the value yields to the sinks: 0, 1 when it yields nothing
// (a null value), negative on failure with the message in the session's
// buffer.
int ftix_index_field(int session, const T_FIELD_INFO* field, const char* value, int length, int language,
                     int charset, const T_TERM_SINKS* sinks);

// The terms of a value for one new record; restore 1 puts the inline
// markup back afterwards.
int ftix_insert_terms(int session, C_STORAGE_FILE* index, const T_FIELD_INFO* field, char* value, int length,
                      int restore, int language, int charset, int32_t rowid);
// Adds a value's terms for a list of records (the markup is put back).
int ftix_add_terms(int session, C_STORAGE_FILE* index, const T_FIELD_INFO* field, char* value, int length,
                   int language, int charset, const int32_t* rowids, int count);
// Removes a value's terms from a list of records (the markup stays blanked).
int ftix_delete_terms(int session, C_STORAGE_FILE* index, const T_FIELD_INFO* field, char* value, int length,
                      int language, int charset, const int32_t* rowids, int count);

// Posts one keyword of a field for one record ("rowid %d out of range.",
// "no location data." for a TEXT field without locations).
int ftix_insert_keyword(int session, C_STORAGE_FILE* index, uint32_t flags, const char* keyword, int32_t rowid,
                        const uint16_t* locations, int count);
// Removes one keyword's posts of a list of records.
int ftix_delete_keyword(int session, C_STORAGE_FILE* index, uint32_t flags, const char* keyword,
                        const int32_t* rowids, int count);

// The index key of a value's first word into out (size bytes): 0 with its
// length, 1 when it yields no key, -1 with a message (also when it does not
// fit).
int ftix_first_word_key(char* msg, const char* field, uint32_t flags, const char* value, int length, char* out,
                        int size, int* out_length);
// The first word of a value, checked and handled by DATA_VALIDATION_LEVEL:
// the word or the default that replaces it, into out (size bytes).
int ftix_check_first_word(char* msg, const char* field, uint32_t flags, const char* value, int length, char* out,
                          int size, int* out_length);

// The words of a TEXT value (not LINK) as the field's index cuts them,
// handed to the callback: the field's language (UNIVERSAL: code 5), its
// document compound level, mode by NAME and INITIAL, and for a LINE field
// the line-by-line call, whose places (line << 5 | word) the callback gets
// only as far as they ascend (a place names no line past the 1,024th, so
// after it they would start again, and a post holds ascending places).
// 0, or negative with the message.
int ftix_cut_text(char* msg, uint32_t flags, const char* text, int length, int language, int charset,
                  term_callback callback, void* user);

// The two language calls of the indexer, with the arguments of
// oplan_index_document_string: the whole text, and line by line.
typedef int (*ftix_word_cutter)(char* msg, term_callback callback, void* user, const char* text, int length,
                                int language, int charset, int level, int flags);
// Puts cutters in place of the language adapters; null puts the adapters
// back. For tests that cut words without language modules.
void ftix_set_word_cutters(ftix_word_cutter whole, ftix_word_cutter lines);

// The indexers of IMAGE and AUDIO values, which hand what they find to the
// image or the audio sink: 0, 1 for nothing, negative with the message.
typedef int (*ftix_media_indexer)(char* msg, const T_FIELD_INFO* field, const char* value, int length,
                                  const T_TERM_SINKS* sinks);
// Puts indexers in place of the missing image and audio modules (null:
// "image module not installed." and "audio module not installed." again).
void ftix_set_media_indexers(ftix_media_indexer image, ftix_media_indexer audio);
// Puts the audio indexer alone in place (null: "audio module not
// installed." again); the module table registers its adapter's with it.
void ftix_set_audio_indexer(ftix_media_indexer audio);

// Counts one step of the CPU yield.
void ftix_cpu_yield(void);
// The steps counted and the sleeps taken since the process started.
void ftix_cpu_yield_counts(int64_t* steps, int64_t* sleeps);

// The image keys of one byte array (digit 0 for array A, 1 for B): for
// element p with byte x, the keys digit, p as 2 digits, and d as 3 digits
// for d from x - 2 to x + 2 within 0..255, each FTIX_IMAGE_KEY_LENGTH
// bytes. Calls emit for each; for the image sinks and their tests.
void ftix_image_keys(int digit, const uint8_t* bytes, int count, void (*emit)(const char* key, void* ctx), void* ctx);
// The key of an audio code: 8 upper-case hexadecimal digits and a NUL.
void ftix_audio_key(uint32_t code, char* out);

#endif
