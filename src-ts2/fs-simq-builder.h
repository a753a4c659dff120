// C_SIMILAR_QUERY_BUILDER: turns one field value (of a stored record, or
// given by the caller) into the query of a similar-record search: the
// value's keywords by the language module, ranked so that distinctive words
// come first, the best SIMQ_WRITTEN joined by single blanks; for an IMAGE
// field the image module's key texts of the picture (ts-mod-image.h), in
// their order, joined the same way up to SIMQ_IMAGE_TEXT characters.
//
// Ranking: the keywords are sorted by class (4 first: a first byte of
// 0x7A or above, which takes in every double-byte Korean character; 3:
// 0x39..0x79; 2: '0'..'8'; 1: below '0'; 0: an 'A' or 'V' anywhere), then
// by occurrence count, higher first; the first SIMQ_KEPT are looked up in
// the field's index and sorted again, keywords without 'A' or 'V' first,
// then by document frequency, lower first (a keyword the index lacks
// counts 2147483647). Equal keys keep the language module's order.
//
// Invariants:
// - the keyword text lies in the last SIMQ_TEXT_SIZE bytes of the work
//   block and is always NUL-ended within them; a keyword that would not
//   fit ends the text, so the text is never cut inside a keyword;
// - a failure hands out no text (the out pointer stays null) and leaves
//   one line in the message buffer;
// - every count read from the language module is checked before it sizes
//   anything (64-bit arithmetic, a negative count refused).
#ifndef SRC_TS2_FS_SIMQ_BUILDER_H
#define SRC_TS2_FS_SIMQ_BUILDER_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "sys/sy-term-data.h"

#define SIMQ_WORK_SIZE 2176
#define SIMQ_TEXT_SIZE 2048
#define SIMQ_KEPT 40
#define SIMQ_WRITTEN 30
#define SIMQ_NO_FREQUENCY 2147483647
#define SIMQ_IMAGE_TEXT 1023

struct T_SEARCH_ENTRIES;

struct C_SIMILAR_QUERY_BUILDER {
  int32_t prepared;
  char* msg;
  C_TABLE_HANDLE* table;
  char* work;  // SIMQ_WORK_SIZE bytes once prepared
  char* text;  // the keyword text, inside work
  // Of the value being turned: its field and the selection's outcome.
  int32_t field_no;
  int status;
  C_POSTING_READER reader;
};

void simq_construct(C_SIMILAR_QUERY_BUILDER* b, char* msg, C_TABLE_HANDLE* h);
// Frees the work block; not prepared afterwards.
void simq_destruct(C_SIMILAR_QUERY_BUILDER* b);
// The work block on first use: "cannot allocate %d bytes (C94812)".
int simq_prepare(C_SIMILAR_QUERY_BUILDER* b);

int simq_keywords_of_record(C_SIMILAR_QUERY_BUILDER* b, const char** out, const char* field_name, int32_t record_no,
                            int language, int charset);
int simq_keywords_of_value(C_SIMILAR_QUERY_BUILDER* b, const char** out, const char* field_name, const char* value,
                           int32_t length, int language, int charset);
int simq_keywords_of_record_by_field_no(C_SIMILAR_QUERY_BUILDER* b, const char** out, int32_t field_no,
                                        int32_t record_no, int language, int charset);

// The keyword selection over the language module's records (the
// callback's user is the builder, whose field_no names the index).
void simq_select_keywords_cb(_term_data* terms, int count, void* user);
// The class of a keyword (0..4) as above.
int simq_keyword_class(const char* text);

// Fills the similar-record builder entries of the driver's table.
void simq_fill_entries(T_SEARCH_ENTRIES* t);

#endif
