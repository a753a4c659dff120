// The lattice dump and the whole-word statistics line; see mk-lattice.h.
// Diagnostics only: the analysis never calls them.
#include <stdio.h>

#include "keywords/mk-class.h"
#include "keywords/mk-codes.h"
#include "keywords/mk-lattice.h"
#include "keywords/mk-tags.h"

namespace {

// "(name)=number" of a connection class.
const char* class_label(char* buf, size_t size, int cls) {
  // The class number is narrowed to a signed byte before the lookup, so 200 becomes -56 and gets
  // the name "?", as 0 does. The number printed is the one passed in, so an unnamed class can
  // still be identified.
  int8_t r = (int8_t)cls;
  const char* name = r > 0 && r < MARDOK_CLASS_ROWS ? mardok_class_table()[r].name : "?";
  snprintf(buf, size, "(%s)=%d", name, cls);
  return buf;
}

}  // namespace

// Prints the score with pieces and contractions in parentheses, then, in brackets, the morphemes
// between the left and right connection classes. A class of 0 is left out. The flushes put what is
// already printed into the file before the next part is formatted.
void mardok_trace_candidate(const mardok_candidate* c, FILE* out) {
  fprintf(out, "\t%d(%d,%d) [", c->score, c->pieces, c->contractions);
  fflush(out);
  char label[64];
  if (c->left != 0) fprintf(out, "L:%s ", class_label(label, sizeof label, c->left));
  for (int i = 0; i < c->morphemes.count; i++) {
    const mardok_lattice_morpheme* m = mardok_array_at<mardok_lattice_morpheme>(&c->morphemes, i);
    int n = m->text.length;
    if (i > 0) fputc(' ', out);
    for (int k = 0; k < n; k++) {
      // Room for a character of two bytes and the terminator that fputs needs.
      char b[3];
      mardok_code_to_bytes(b, m->text.codes[k]);
      fputs(b, out);
    }
    // The count is in character codes, not bytes, and at most three characters of the tag name are
    // printed.
    fprintf(out, "(%d)%.3s", n, mardok_fine_tag_name(m->tag));
    fflush(out);
  }
  if (c->right != 0) fprintf(out, " R:%s", class_label(label, sizeof label, c->right));
  fputs("]\n", out);
  fflush(out);
}

void mardok_trace_cell(const mardok_cell* c, FILE* out) {
  for (int k = 0; k < c->candidates.count; k++) {
    const mardok_candidate* x = mardok_array_at<mardok_candidate>(&c->candidates, k);
    // A candidate without morphemes is skipped, but k still counts it, so the number printed is
    // the candidate's index in the cell.
    if (x->morphemes.count == 0) continue;
    fprintf(out, "\t%2d : %lX ", k, (unsigned long)(uintptr_t)x);
    mardok_trace_candidate(x, out);
  }
}

void mardok_trace_lattice(const mardok_lattice* l, FILE* out) {
  fputs("################### \xB8\xAE\xBD\xBA\xC6\xAE \xBB\xFD\xBC\xBA \xC1\xDF\xB0\xA3\xB0\xE1\xB0\xFA "
        "#############################\n", out);
  fprintf(out, "m_dim=%d \n", l->ready ? l->m_dim : 0);
  fflush(out);
  // The cells form a triangle, as j runs only to m_dim - i: with m_dim 3, i = 0, 1 and 2 give 3, 2
  // and 1 cells. A lattice that is not ready prints dimension 0 and no cells, since the loop tests
  // ready before it reads m_dim.
  for (int i = 0; l->ready && i < l->m_dim; i++)
    for (int j = 1; j <= l->m_dim - i; j++) {
      const mardok_cell* c = mardok_cell_at(l, j, i);
      if (c->candidates.count == 0) continue;
      fprintf(out, "######## cell [%d, %d] (max_score=%d) #################\n", j, i, c->max_score);
      mardok_trace_cell(c, out);
    }
  fputs("end of printing cell table.\n", out);
  fflush(out);
}

void mardok_trace_stats(void) {
  mardok_analysis_stats s = mardok_read_stats();
  // Both divisions are guarded, so zero counts print as 0.00. With 200 analyses, 25 whole hits and
  // 60 hit characters the line reads "25/200 = 12.50 % (2.40)".
  double ratio = s.analyses ? s.whole_hits * 100.0 / s.analyses : 0.0;
  double mean = s.whole_hits ? (double)s.hit_characters / s.whole_hits : 0.0;
  printf("%d/%d = %.2f %% (%.2f)\n", s.whole_hits, s.analyses, ratio, mean);
  fflush(stdout);
}
