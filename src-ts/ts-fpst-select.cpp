// The table layer's selection over one index; see ts-fpst-select.h.
#include "src-ts/ts-fpst-select.h"

#include "src-ts/ts-wsp-env.h"

int fpst_selection_init(C_SELECTION* s, C_STORAGE_FILE* file) {
  s->file = file;
  s->cursor[0] = 0;
  s->cursor[1] = 0;
  s->cursor[2] = -1;
  for (T_RECORD_ADDR& a : s->post_pos) a = {-1, -1};
  // Only the key word is reset; the data words keep whatever they held, so they mean nothing while
  // key is -1.
  for (T_SELECTION_ENTRY& e : s->entries) e.key = -1;
  kcond_zero(&s->cond);
  return 0;
}

int fpst_selection_finalize(C_SELECTION* s) {
  fpst_selection_unbind(s);
  kcond_free(&s->cond);
  return 0;
}

int fpst_selection_set_condition(C_SELECTION* s, int kind, const char* lower, int lower_kind,
                                 const char* key_a, const char* key_b, int count1, int count2,
                                 int upper_kind, const char* upper) {
  // The buffer is looked up on each call from the session number, which init does not set, so the
  // caller must store it first.
  return kcond_set(&s->cond, session_message_buffer(s->session), kind, lower, lower_kind, key_a, key_b,
                   count1, count2, upper_kind, upper);
}

void fpst_selection_bind(C_SELECTION* s, C_STORAGE_FILE* file) {
  s->file = file;
  // Init stores the file without this reset, and unbind leaves the old value standing.
  s->generation = 0;
}

void fpst_selection_unbind(C_SELECTION* s) { s->file = nullptr; }
