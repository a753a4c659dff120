// C_SELECTION: the table layer's selection over one index, one per indexed
// field of a table handle. This file gives its set-up, its binding to the
// index's open storage file and its key condition; the cursor and reading
// members belong to the table layer, which keeps its key cursor and post
// positions in them.
//
// Lifecycle: initialised when the handle is bound to an open table and
// finalised when it is unbound. Between the two the selection may be bound
// and unbound again (a reopened table); the key condition stays until it is
// set anew or the selection is finalised. Owned by its table handle; not to
// be copied (a copy would share the condition's owned buffer).
#ifndef SRC_TS_TS_FPST_SELECT_H
#define SRC_TS_TS_FPST_SELECT_H

#include <stdint.h>

#include "src-ts/ts-kcond.h"
#include "src-ts/ts-rpage.h"

struct C_STORAGE_FILE;

// A cursor entry of the table layer; the first word is -1 while unused.
struct T_SELECTION_ENTRY {
  int32_t key;
  int32_t data[3];
};

#define FPST_SELECTION_ENTRIES 3

struct C_SELECTION {
  uint16_t generation;     // the table layer's; cleared when bound
  int32_t session;         // whose message buffer the condition's errors go to
  C_STORAGE_FILE* file;    // the bound index file, null when unbound
  int32_t cursor[3];       // 0, 0 and -1 at set-up
  T_RECORD_ADDR post_pos[2];  // null at set-up
  T_SELECTION_ENTRY entries[FPST_SELECTION_ENTRIES];
  C_KEY_CONDITION cond;
};

// Binds the file, sets the cursor members to their initial values and
// zeroes the key condition. The generation and session are the table
// layer's and stay as they are. Always 0.
int fpst_selection_init(C_SELECTION* s, C_STORAGE_FILE* file);
// Unbinds the file and frees the key condition. Always 0; harmless twice.
int fpst_selection_finalize(C_SELECTION* s);
// Sets the key condition (the rules of kcond_set); an error's text goes to
// the message buffer of the selection's session. 0 or -1.
int fpst_selection_set_condition(C_SELECTION* s, int kind, const char* lower, int lower_kind,
                                 const char* key_a, const char* key_b, int count1, int count2,
                                 int upper_kind, const char* upper);
// Sets the file and clears the generation word.
void fpst_selection_bind(C_SELECTION* s, C_STORAGE_FILE* file);
// Clears the file; the condition stays.
void fpst_selection_unbind(C_SELECTION* s);

#endif
