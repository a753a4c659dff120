// Inside record update: what the single-record and the multi-record update
// share.
#ifndef SRC_TS_TS_TUPD_INT_H
#define SRC_TS_TS_TUPD_INT_H

#include <stdint.h>

#include "src-ts/ts-sfile.h"
#include "src-ts/ts-trec0.h"

// Record rowid's field field_no goes from the old value (its language and
// charset) to the new one: a TEXT or AUDIO field by the difference of the
// two term lists, any other by removing the old value's terms and adding
// the new one's.
int tupd_reindex_field(int session, C_STORAGE_FILE* table, int field_no, int32_t rowid, const char* old_value,
                       int32_t old_length, int old_language, int old_charset, const char* new_value,
                       int32_t new_length, int new_language, int new_charset);

// Writes the bound values of new_img into record rowid, through old_img (an
// initialised image of the table). With a composite primary key a member
// of which is bound, the hidden key field's terms move when the key text
// changes.
int tupd_rewrite_record(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* old_img, C_RECORD_IMAGE* new_img,
                        int32_t rowid);

// The hidden key field of a composite primary key, else -1.
int tupd_hidden_key_field(const C_TABLE_SCHEMA* s);

// A copy of a value on the kernel heap, NUL after it (for the indexer,
// which parses markup in place); null with "cannot allocate %d byte
// (C9383)." in msg.
char* tupd_copy_value(char* msg, const char* value, int32_t length);
void tupd_free_value(char* copy);

#endif
