// The spelling-variant module's items: one spelling of the query, with a
// mark per byte telling whether that part is still open to replacement.
//
// An item owns its text (NUL-ended, of any length: the texts are sized to
// what they hold, so no query or variant built from it is cut) and its
// marks. The operations check their arguments and write the module's
// texts; with correct use none of those checks fails.
#ifndef MODULES_THESAURUS2_SYN2_H
#define MODULES_THESAURUS2_SYN2_H

#define SYN2_ENTRY extern "C" __attribute__((visibility("default")))

#define SYN2_MAX_ITEMS 128
#define SYN2_MSG_SIZE 256

#define SYN2_OPEN 0
#define SYN2_DONE 1

struct T_SYN2_ITEM {
  char* text;
  int length;
  unsigned char* marks;  // one per byte of text
};

int syn2_msg(char* msg, const char* format, ...) __attribute__((format(printf, 2, 3)));

// An item of the first length bytes of text, all open.
int syn2_item_make(char* msg, T_SYN2_ITEM* item, const char* text, int length);
// target = source with the match bytes [at, at + match_length) replaced by
// the variant; the variant's bytes are done, the others keep their marks.
int syn2_item_replace(char* msg, T_SYN2_ITEM* target, const T_SYN2_ITEM* source, int at,
                      int match_length, const char* variant, int variant_length);
// Marks [start, end) done.
int syn2_item_mark(char* msg, T_SYN2_ITEM* item, int start, int end);
void syn2_item_free(T_SYN2_ITEM* item);

SYN2_ENTRY int syn2_initialize(void);
SYN2_ENTRY int syn2_finalize(void);
SYN2_ENTRY int syn2_search(char* msg, const char* query, int query_length,
                           const char* charset_name, char* out, int out_size, char** words,
                           int* lengths, int max, int* count);

#endif
