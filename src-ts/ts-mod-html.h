// The HTML filter adapter: HTML to plain text through the HTML filter
// module ("vrx072.mod") for the text filters.
//
// The module keeps no per-caller state; the pool only lets an unload wait
// for the calls in progress (drain), which then finish in the old library.
#ifndef SRC_TS_TS_MOD_HTML_H
#define SRC_TS_TS_MOD_HTML_H

#include "src-ts/ts-mod.h"

#define HTML_FILTER_MODULE_FILE "vrx072.mod"

typedef const char* (*T_HTML_VERSION)(const char* data_location);
typedef int (*T_HTML_TO_TEXT)(char* out, int capacity, int* out_len, const char* html,
                              int html_len);

struct C_HTML_FILTER_MODULE {
  C_MODULE_SLOT slot;
  T_HTML_VERSION get_module_version;  // optional
  T_HTML_TO_TEXT filter_html_to_plain_text;
  C_SLOT_POOL pool;
};

void mod_html_init(C_HTML_FILTER_MODULE* h, const char* data_location, int instance_count);
void mod_html_free(C_HTML_FILTER_MODULE* h);
int mod_html_load(char* msg, C_HTML_FILTER_MODULE* h);
// Loads when needed (its failure is returned), then the filter's result.
int mod_html_to_text(char* msg, C_HTML_FILTER_MODULE* h, char* out, int capacity, int* out_len,
                     const char* html, int html_len);

#endif
