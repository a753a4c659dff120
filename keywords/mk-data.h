// The data object (mardok_dictionary) and the extractor (mardok_extractor).
//
// The data object owns everything its lookups read: the system dictionary
// with its syllable table and user dictionary, the analysis model, the tag
// table, the connection-class table and the stop-word list. Nothing of it is published
// process-wide, so any number of data objects may be loaded, used and
// unloaded in any order. Read-only during extraction; loading a stop-word
// list or a user dictionary into it must not overlap extraction calls.
//
// An extractor holds all per-call state and is used by one thread at a time.
// Both carry a validity word checked on every call.
#ifndef KEYWORDS_MK_DATA_H
#define KEYWORDS_MK_DATA_H

#include <stdint.h>

#include "keywords/mardok.h"
#include "keywords/mk-class.h"
#include "keywords/mk-merge.h"
#include "keywords/mk-model.h"
#include "keywords/mk-reader.h"
#include "keywords/mk-recognizer.h"
#include "keywords/mk-sysdic.h"
#include "keywords/mk-tags.h"
#include "sys/sy-heap.h"

#define MARDOK_DICTIONARY_MAGIC 0x4D4F4B20u  // "MOK "
#define MARDOK_EXTRACTOR_MAGIC 0x4D4F4B4Fu   // "MOKO"

struct mardok_language_data {
  mardok_system_dic sysdic;
  mardok_analysis_model model;
  const mardok_class_row* classes;
  mardok_tag_table tags;
};

struct mardok_dictionary {
  uint32_t magic;
  mardok_language_data lang;
  C_PAGE_HEAP heap;
  char** stop_words;
  int32_t stop_count;
};

struct mardok_options {
  int32_t query_compound_level;  // 0
  int32_t index_compound_level;  // 1
  uint8_t flag[14];              // 2-13 (8-bit options), by option number
  int32_t max_keyword_occurrence;  // 14
  int32_t initials;                // 15
  int32_t ner;                     // 16
  int32_t symbol_patterns;         // 17
};

struct mardok_extractor {
  uint32_t magic;
  mardok_dictionary* dic;
  mardok_recognizer rec;
  mardok_merge merge;
  mardok_reader reader;
  mardok_options opt;
  // The options (and the recognizer's case bits, which the letter-case
  // option sets there) the analyser's word cache was filled under; a call
  // that starts under others empties it.
  mardok_options cached_under;
  uint32_t cached_case;
};

// Loads the language data from a data path (heap of size_hint bytes in 4 MiB
// blocks; 0 passes through to the C run time). 0, or the first failure
// with nothing left loaded; -16 with "data path not specified." for none.
int mardok_dictionary_init(mardok_dictionary* d, char* msg, const char* data_path, int64_t size_hint);
int mardok_dictionary_free(mardok_dictionary* d);
// The heap's usable capacity in KiB.
int32_t mardok_heap_kbytes(const C_PAGE_HEAP* heap);

// Handle checks: 0, or -1 with "null handle." / "invalid handle.".
int mardok_check_dictionary(char* msg, const mardok_dictionary* d);
int mardok_check_extractor(char* msg, const mardok_extractor* x);

// The extraction driver behind the five extraction exports.
enum mardok_call_kind { MARDOK_CALL_INDEX, MARDOK_CALL_INDEX_LINES, MARDOK_CALL_QUERY, MARDOK_CALL_QUERY_DOC,
                        MARDOK_CALL_HIGHLIGHT };
int mardok_extract(mardok_call_kind kind, char* msg, mardok_extractor* x, mardok_term_callback cb, void* user,
                   const char* text, int length, int in_charset, int out_charset);

// The file-input facility, which no export reaches: the merged keyword
// records of the text in a file, read in document mode with the indexing
// options, valid until the next call on the extractor. 0; -5 with a
// message for a file that cannot be opened; -7 for no path; -1 for another
// charset; the run or merge failure otherwise.
int mardok_collect_file_terms(char* msg, mardok_extractor* x, const char* path, int in_charset, int out_charset,
                              _term_data** out, int32_t* n_out);
// The same records written as a term stream to out_path (mk-stream.h): 0,
// or -5 when the output file cannot be created.
int mardok_index_file_to_stream(char* msg, mardok_extractor* x, const char* path, int in_charset, int out_charset,
                                const char* out_path);

#endif
