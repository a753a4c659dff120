// The verb actions (patterns that start with a verb or adjective stem):
// the stem stays whole with its endings as one term of type 4; a noun
// after the ending is added alone, and a one-syllable one also joined with
// the verb form. stop_kvv suppresses the rows that give only verb forms.
#include "keywords/mk-pattern.h"
#include "keywords/mk-recognizer.h"

namespace {

const int kVerbForm = 4;

void verb_form(mardok_recognizer* r, int s, int i, int j) { mardok_add_joined_term(r, s + i, s + j, kVerbForm, 18); }
void noun_term(mardok_recognizer* r, int s, int i) { mardok_add_term(r, s + i, 0, 18); }

}  // namespace

int mardok_verb_action(mardok_recognizer* r, int32_t p, int s) {
  int n = p < 64 ? 1 : p < 4096 ? 2 : p < 262144 ? 3 : 4;
  int c[4];
  for (int k = 0; k < n; k++) c[k] = mardok_pattern_part(p, n, k);
  if (c[0] < 9 || c[0] > 11 || n < 2) return 1;
  // Rows that give only verb forms.
  int only_verbs = 0;
  if (n == 2 && c[1] == 29) only_verbs = 1;
  else if (n == 3 && (c[1] == 28 || c[1] == 29) && c[2] == 29) only_verbs = 1;
  else if (n == 4 && c[1] == 28 && c[2] == 28 && c[3] == 29) only_verbs = 1;
  else if (n == 4 && c[1] == 29 && c[2] >= 9 && c[2] <= 11 && c[3] == 29) only_verbs = 1;
  if (only_verbs) {
    if (r->stop_kvv) return 0;
    if (n <= 3 || c[1] == 28) {
      verb_form(r, s, 0, n - 1);
    } else {
      verb_form(r, s, 0, 1);
      if (c[2] == 9) verb_form(r, s, 0, 3);
      else verb_form(r, s, 2, 3);
    }
    return 0;
  }
  if (n == 4 && c[0] == 9 && c[1] == 29 && c[2] == 1 && c[3] == 5) {
    mardok_add_joined_term(r, s, s + 2, 0, 18);
    noun_term(r, s, 3);
    return 0;
  }
  if (c[1] != 29) return 1;
  bool noun_after = n == 3 && (c[2] == 1 || c[2] == 2 || c[2] == 5 || c[2] == 6);
  bool personal_after = n == 4 && (c[2] == 2 || c[2] == 5) && c[3] == 27;
  if (!noun_after && !personal_after) return 1;
  verb_form(r, s, 0, 1);
  if (c[2] != 6) noun_term(r, s, 2);
  if (n == 3 && c[2] == 1) mardok_add_joined_term(r, s, s + 2, 0, 18);
  return 0;
}
