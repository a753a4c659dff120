// C_SYNONYM_TERM_LOOKUP: ALLWORDSYN and ALLWORDTHRUINDEXSYN without a word
// tree. A value becomes word groups, one per query word; a group lists
// alternatives (the word's own terms first, then each synonym's terms);
// an alternative is a list of terms that must all occur. Records: the
// terms of an alternative ANDed, alternatives ORed, groups ANDed, fields of
// the index ORed; ALLWORDTHRUINDEXSYN lets each group be met in any field,
// by a group mask per record.
//
// Invariants:
// - a group's first alternative is always the text it stands for, so a
//   search finds the records of a word as well as of its synonyms, whether
//   or not the dictionary lists the word among its own synonyms;
// - group masks are 64 bits wide: a query of more than FSYN_MAX_GROUPS
//   groups fails with a message instead of matching wrongly;
// - record-id lists are ascending; every size is checked in 64 bits before
//   it is allocated;
// - the terms text and the pool's blocks stay valid until the lookup's
//   next search; id and byte arrays handed out come from the search
//   layer's heap and belong to the caller (bytes null when no field of the
//   index is in the match-field list);
// - a term that has no key matches nothing; it is not a failure.
#ifndef SRC_TS2_FS_SYN_LOOKUP_H
#define SRC_TS2_FS_SYN_LOOKUP_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/fs-kwl-buffer.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "src-ts2/fs-syn-expand.h"
#include "src-ts2/ts2-mem-pool.h"

#define FSYN_MAX_FIELDS 32
#define FSYN_MAX_GROUPS 64
#define FSYN_SYNONYM_AREA 40960

struct T_FSYN_ALTERNATIVE {
  int32_t count;
  char** terms;
};
struct T_FSYN_GROUP {
  int32_t count;
  T_FSYN_ALTERNATIVE* alternatives;
};

struct C_SYNONYM_TERM_LOOKUP {
  char* msg;
  C_TABLE_HANDLE* table;
  C_SEARCH_MEMORY pool;
  C_KEYWORD_LIST_BUFFER keywords;
  C_SYNONYM_EXPANDER expander;
  C_POSTING_READER reader;
  int32_t field_count;
  int32_t fields[FSYN_MAX_FIELDS];
  int32_t group_count;
  T_FSYN_GROUP* groups;
  // The synonym area of one search (FSYN_SYNONYM_AREA bytes, in the pool).
  char* area;
  char** area_terms;
};

void fsyn_init(C_SYNONYM_TERM_LOOKUP* l, char* msg, C_TABLE_HANDLE* h);
void fsyn_reset(C_SYNONYM_TERM_LOOKUP* l);

// ALLWORDSYN / ALLWORDTHRUINDEXSYN: *terms the terms used, *count records
// in *ids with *bytes. 0 or -1.
int fsyn_all_words(C_SYNONYM_TERM_LOOKUP* l, char* msg, const char** terms, int32_t* count, int32_t** ids,
                   uint8_t** bytes, const char* index_name, const char* value, int language, int charset);
int fsyn_all_words_thru_index(C_SYNONYM_TERM_LOOKUP* l, char* msg, const char** terms, int32_t* count,
                              int32_t** ids, uint8_t** bytes, const char* index_name, const char* value,
                              int language, int charset);

// The word groups of a value into groups / group_count: the whole value's
// synonyms when it has any, else each word's (or compound's). 0 or -1.
int fsyn_groups_of(C_SYNONYM_TERM_LOOKUP* l, const char* value, int language, int charset);

struct C_INDEX_EVALUATOR;
// 1 for the two methods this lookup evaluates.
int fsyn_method(int method);
// The index evaluator's entry for the two methods: the records go into its
// accumulated result (rank one matched word each), the terms text into its
// keyword text. 0 or -1.
int fsyn_eval_index_entry(C_INDEX_EVALUATOR* e, const char** keywords, const char* index_name, const char* value,
                          int method, int language, int charset);

#endif
