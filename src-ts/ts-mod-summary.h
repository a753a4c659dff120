// The summarizer adapter: the passage of a document around a query's
// keywords, through the summary module ("vrx010.mod").
//
// The module keeps no state and takes no instance index: its entry allows
// any number of calls at once, so a loaded summarizer is called with no
// lock held. It has no initialise or finalise entry; release only lets the
// library go.
#ifndef SRC_TS_TS_MOD_SUMMARY_H
#define SRC_TS_TS_MOD_SUMMARY_H

#include "src-ts/ts-mod.h"
#include "src-ts/ts-visibility.h"

#define SUMMARY_MODULE_FILE "vrx010.mod"

typedef void (*T_SUMMARIZE)(const char* keywords, const char* text, int text_length,
                            const char* mark_before, const char* mark_after, char* out,
                            int out_size, int* out_length);

struct C_SUMMARY_MODULE {
  C_MODULE_SLOT slot;
  T_SUMMARIZE summarize_text_with_keyword_string;
};

void mod_summary_init(C_SUMMARY_MODULE* s, const char* data_location);
void mod_summary_free(C_SUMMARY_MODULE* s);
int mod_summary_load(char* msg, C_SUMMARY_MODULE* s);
// Loads when needed (its failure is returned), then the summary: 0.
int mod_summarize_text(char* msg, C_SUMMARY_MODULE* s, const char* keywords, const char* text,
                       int text_length, const char* mark_before, const char* mark_after,
                       char* out, int out_size, int* out_length);

// Through the current workspace's table; a null msg is its default buffer.
TS_EXPORT int ts_mod_summarize_text(char* msg, const char* keywords, const char* text,
                                    int text_length, const char* mark_before,
                                    const char* mark_after, char* out, int out_size,
                                    int* out_length);

#endif
