// The summarizer adapter.
#include "src-ts/ts-mod-summary.h"

#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"

// Produces a summary of a text around given keywords by calling one entry of a library loaded on
// first use. The export checks its arguments, makes a terminated copy of the text and passes it to
// mod_summarize_text, which loads the module if needed and calls the entry. The adapter state is
// the slot and one entry pointer, both written during the load and only read by later calls.
// mod_summary_init has to run before the first call.
void mod_summary_init(C_SUMMARY_MODULE* s, const char* data_location) {
  mod_slot_init(&s->slot, data_location, SUMMARY_MODULE_FILE);
  s->summarize_text_with_keyword_string = nullptr;
}

void mod_summary_free(C_SUMMARY_MODULE* s) { mod_slot_free(&s->slot); }

int mod_summary_load(char* msg, C_SUMMARY_MODULE* s) {
  static const T_MOD_TEXTS texts = {
      "automatic summarization module not installed.",
      "automatic summarization module corrupted.",
      "automatic summarization module not properly installed."};
  const T_MOD_ENTRY entries[] = {{"summarize_text_with_keyword_string",
                                  (void**)&s->summarize_text_with_keyword_string, true}};
  // There is no after-bind step, so the slot counts as loaded once the entry is bound, and its
  // instance stays null.
  return mod_slot_load(msg, &s->slot, entries, 1, &texts, nullptr, nullptr);
}

int mod_summarize_text(char* msg, C_SUMMARY_MODULE* s, const char* keywords, const char* text,
                       int text_length, const char* mark_before, const char* mark_after,
                       char* out, int out_size, int* out_length) {
  int r = mod_summary_load(msg, s);
  if (r != 0) return r;
  // The entry returns nothing, so a call that gets this far is reported as 0.
  s->summarize_text_with_keyword_string(keywords, text, text_length, mark_before, mark_after, out,
                                        out_size, out_length);
  return 0;
}

TS_EXPORT int ts_mod_summarize_text(char* msg, const char* keywords, const char* text,
                                    int text_length, const char* mark_before,
                                    const char* mark_after, char* out, int out_size,
                                    int* out_length) {
  C_WORKSPACE* w = wsp_current();
  if (!msg) msg = w->default_message;
  // A workspace without a module table has no adapter to call, so this comes before the summary is
  // reached through it.
  if (!w->modules) return sy_msg(msg, "kernel not initialized.");
  if (text == nullptr) return sy_msg(msg, "no text given.");
  if (text_length < 0) return sy_msg(msg, "text length %d out of range.", text_length);
  if (out == nullptr || out_size <= 0) return sy_msg(msg, "no place for the summary.");
  // The module reads its text up to the first NUL: it gets a copy that ends
  // at the caller's length, so that a text without its terminator is read
  // no further than it reaches.
  char* copy = (char*)malloc((size_t)text_length + 1);
  if (copy == nullptr) return sy_msg(msg, "insufficient working memory %d.", text_length + 1);
  // A length of 0 is allowed: nothing is copied and the module gets an empty string.
  memcpy(copy, text, (size_t)text_length);
  copy[text_length] = 0;
  int r = mod_summarize_text(msg, &w->modules->summary, keywords, copy, text_length, mark_before,
                             mark_after, out, out_size, out_length);
  // The copy is freed on success and on a failed load alike, so r is kept until afterwards.
  free(copy);
  return r;
}
